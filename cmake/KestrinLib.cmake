# When a glob picks up a new header, the moc step must run again: it follows a file that lists
# the target's sources and changes only when that list changes.
function(kestrin_autogen_follows_sources target srcs)
  list(SORT srcs)
  string(REPLACE ";" "\n" content "${srcs}")
  set(list_file ${CMAKE_BINARY_DIR}/autogen_lists/${target}.txt)
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL "${content}\n")
    # The moc step's own stamp would keep it from looking at the new files: drop it.
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    file(WRITE ${list_file} "${content}\n")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${list_file})
endfunction()

# kestrin_library(<target> <folder> <deps...>)
# One shared library per folder, made of every source below it. A folder without
# sources yet makes an empty interface target so that later layers still link.
set(KESTRIN_LIBRARIES "" CACHE INTERNAL "")
function(kestrin_library target folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  if(srcs)
    add_library(${target} ${srcs})
    kestrin_autogen_follows_sources(${target} "${srcs}")
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARGN})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
  set(KESTRIN_LIBRARIES ${KESTRIN_LIBRARIES} ${target} CACHE INTERNAL "")
endfunction()

# Precompiled headers: the standard, Qt and test framework headers most sources include are
# parsed once per kind of target instead of once per source. Shared libraries reuse one header
# (same flags), test programs another; a target compiled with other flags gets its own.
option(KESTRIN_PCH "Precompile the standard, Qt and test framework headers" ON)
set(KESTRIN_PCH_HEADER ${CMAKE_SOURCE_DIR}/cmake/pch/kestrin_pch.h CACHE INTERNAL "")
set(KESTRIN_TEST_PCH_HEADER ${CMAKE_SOURCE_DIR}/cmake/pch/kestrin_test_pch.h CACHE INTERNAL "")

# kestrin_precompile(<target> <header> [<target whose precompiled header to reuse>])
function(kestrin_precompile target header)
  if(NOT KESTRIN_PCH)
    return()
  endif()
  # A shared library defines <target>_EXPORTS, which nothing here reads; the compiler refuses a
  # header precompiled under another target's macro, so no target defines one.
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
  set(owner "${ARGV2}")
  if(owner AND NOT owner STREQUAL target AND TARGET "${owner}")
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endif()
endfunction()
