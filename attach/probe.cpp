// The library kestrin-attach preloads into the program it starts. It links no Qt of its own:
// it looks at what the program has loaded and loads the inspector's agent (beside it) only into
// a Qt Widgets program of the Qt version the inspector is built for. Anything else gets one
// message on standard error and runs unchanged.

#include <dlfcn.h>
#include <errno.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef KESTRIN_QT_VERSION
#error "KESTRIN_QT_VERSION (major.minor.patch of the Qt the agent is built with) is needed"
#endif
#ifndef KESTRIN_AGENT_FILE
#error "KESTRIN_AGENT_FILE (the agent library's file name) is needed"
#endif

namespace {

struct LoadedQt {
    bool Core5 = false;
    bool Core6 = false;
    bool Widgets6 = false;
};

bool HasSoname(const char* APath, const char* ASoname)
{
    const char* slash = std::strrchr(APath, '/');
    const char* base = slash ? slash + 1 : APath;
    return std::strcmp(base, ASoname) == 0;
}

int NoteObject(dl_phdr_info* AInfo, size_t, void* AData)
{
    auto* loaded = static_cast<LoadedQt*>(AData);
    const char* name = AInfo->dlpi_name ? AInfo->dlpi_name : "";
    loaded->Core5 = loaded->Core5 || HasSoname(name, "libQt5Core.so.5");
    loaded->Core6 = loaded->Core6 || HasSoname(name, "libQt6Core.so.6");
    loaded->Widgets6 = loaded->Widgets6 || HasSoname(name, "libQt6Widgets.so.6");
    return 0;
}

// "6.4" of "6.4.2".
std::string MajorMinor(const std::string& AVersion)
{
    const size_t first = AVersion.find('.');
    if (first == std::string::npos)
        return AVersion;
    const size_t second = AVersion.find('.', first + 1);
    return second == std::string::npos ? AVersion : AVersion.substr(0, second);
}

// The version of the Qt library of the given name that the program has loaded ("" if unknown).
std::string LoadedQtVersion(const char* ASoname)
{
    void* lib = dlopen(ASoname, RTLD_LAZY | RTLD_NOLOAD);
    if (!lib)
        return std::string();
    std::string version;
    if (auto qVersionFn = reinterpret_cast<const char* (*)()>(dlsym(lib, "qVersion")))
        if (const char* v = qVersionFn())
            version = v;
    dlclose(lib);
    return version;
}

void Say(const std::string& AText)
{
    std::fprintf(stderr, "kestrin-attach: %s: %s\n", program_invocation_short_name, AText.c_str());
    std::fflush(stderr);
}

// Only the program kestrin-attach started is inspected, never the programs it starts in turn:
// the probe takes itself out of LD_PRELOAD (the other entries stay, in their order).
void LeaveChildrenAlone(const std::string& AOwnPath)
{
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload)
        return;
    std::string rest;
    std::string entry;
    auto flush = [&] {
        if (!entry.empty() && entry != AOwnPath) {
            if (!rest.empty())
                rest += ':';
            rest += entry;
        }
        entry.clear();
    };
    for (const char* c = preload; *c; ++c) {
        if (*c == ':' || *c == ' ')
            flush();
        else
            entry += *c;
    }
    flush();
    if (rest.empty())
        unsetenv("LD_PRELOAD");
    else
        setenv("LD_PRELOAD", rest.c_str(), 1);
}

__attribute__((constructor)) void KestrinProbeLoaded()
{
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&KestrinProbeLoaded), &self) || !self.dli_fname) {
        Say("the probe cannot find its own file; the program runs without the inspector");
        return;
    }
    const std::string ownPath = self.dli_fname;
    LeaveChildrenAlone(ownPath);

    LoadedQt loaded;
    dl_iterate_phdr(NoteObject, &loaded);
    const std::string wanted = MajorMinor(KESTRIN_QT_VERSION);
    if (!loaded.Core6) {
        if (loaded.Core5) {
            const std::string version = LoadedQtVersion("libQt5Core.so.5");
            Say("uses Qt " + (version.empty() ? std::string("5") : version) + ", the inspector is built for Qt "
                + wanted + "; it runs without the inspector");
        } else {
            Say("is not a Qt program; it runs without the inspector");
        }
        return;
    }
    const std::string version = LoadedQtVersion("libQt6Core.so.6");
    if (MajorMinor(version) != wanted) {
        Say("uses Qt " + (version.empty() ? std::string("6 (version unknown)") : version)
            + ", the inspector is built for Qt " + wanted + "; it runs without the inspector");
        return;
    }
    if (!loaded.Widgets6) {
        Say("is not a Qt Widgets program; it runs without the inspector");
        return;
    }
    // The agent lies beside the probe; its own run path finds the inspector's libraries.
    const size_t slash = ownPath.rfind('/');
    const std::string agent = (slash == std::string::npos ? std::string(".") : ownPath.substr(0, slash)) + '/'
                              + KESTRIN_AGENT_FILE;
    void* handle = dlopen(agent.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        Say(std::string("the inspector could not be loaded (") + (error ? error : "unknown error")
            + "); it runs without the inspector");
        return;
    }
    // Linked into a program, the agent waits for the program's own call; preloaded, it starts
    // with the application object.
    if (auto arm = reinterpret_cast<void (*)()>(dlsym(handle, "KestrinAttachAtStart")))
        arm();
    else
        Say("the inspector's agent is not the probe's own; it runs without the inspector");
}

}  // namespace
