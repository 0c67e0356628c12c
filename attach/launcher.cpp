// kestrin-attach PROGRAM [ARGS...]: starts PROGRAM with the inspector's probe preloaded. The
// probe is found beside this launcher; PROGRAM is started directly (no shell) and replaces the
// launcher, so that its exit code and signals are the program's own.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef KESTRIN_PROBE_FILE
#error "KESTRIN_PROBE_FILE (the probe library's file name) is needed"
#endif

namespace {

std::string OwnFolder()
{
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return std::string();
    path.resize(size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(argc < 2 ? stderr : stdout,
                     "usage: kestrin-attach PROGRAM [ARGS...]\n"
                     "Starts a Qt 6 Widgets program with the Kestrin inspector inside it.\n"
                     "Ctrl+Shift+K in any of its windows opens the inspector; KESTRIN_OPEN=1 opens it at start.\n");
        return argc < 2 ? 2 : 0;
    }
    const std::string folder = OwnFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "kestrin-attach: cannot find the launcher's own folder\n");
        return 127;
    }
    const std::string probe = folder + '/' + KESTRIN_PROBE_FILE;
    if (access(probe.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "kestrin-attach: the probe %s is missing\n", probe.c_str());
        return 127;
    }
    // LD_PRELOAD separates its entries with colons and spaces: a probe path holding one would
    // be read as other files to load.
    if (probe.find_first_of(": \t\n") != std::string::npos) {
        std::fprintf(stderr, "kestrin-attach: the probe's path %s holds a colon or a space, which LD_PRELOAD cannot carry\n",
                     probe.c_str());
        return 127;
    }
    std::string preload = probe;
    if (const char* earlier = std::getenv("LD_PRELOAD"); earlier && *earlier)
        preload = std::string(earlier) + ':' + probe;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    execvp(argv[1], argv + 1);
    const int error = errno;
    std::fprintf(stderr, "kestrin-attach: cannot start %s: %s\n", argv[1], std::strerror(error));
    return error == ENOENT ? 127 : 126;
}
