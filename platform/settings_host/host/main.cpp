// settings_host: opens a settings pane from its bundle on an Edvira data store and shows its
// pages as text, driven by a script of steps or, on a terminal, by steps typed at a prompt.
//
// The program itself only answers --help; everything else is the host's library, loaded after that,
// so asking for the usage maps none of the store, ICU or the object runtime.
#include "options.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// True when the options ask for the usage before any error among them; the host reports errors.
bool asks_for_help(int argc, char** argv)
{
    opterr = 0;
    bool help = false;
    // Options are read on the main thread before any other thread starts.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    for (int c = 0; !help
         && (c = getopt_long(argc, argv, settings_host::kShortOptions, settings_host::kLongOptions, nullptr))
             != -1;) {
        if (c == '?' || c == ':')
            break;
        help = c == 'h';
    }
    // NOLINTEND(concurrency-mt-unsafe)
    opterr = 1;
    optind = 0;
    return help;
}

// The host's library where the build puts it relative to this program, or else by its name alone
// (the program's run path and the system's folders).
void* open_host_library()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        char* slash = std::strrchr(path, '/');
        const std::size_t room = sizeof path - static_cast<std::size_t>(slash + 1 - path);
        if (slash != nullptr
            && std::snprintf(slash + 1, room, "%s", SETTINGS_HOST_LIBRARY_FROM_PROGRAM)
                < static_cast<int>(room)
            && access(path, F_OK) == 0) {
            return dlopen(path, RTLD_LAZY | RTLD_LOCAL);
        }
    }
    return dlopen(SETTINGS_HOST_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
}

} // namespace

int main(int argc, char** argv)
{
    if (asks_for_help(argc, argv)) {
        std::fputs(settings_host::kHelp, stdout);
        return 0;
    }
    void* host = open_host_library();
    void* entry = host != nullptr ? dlsym(host, settings_host::kRunProgramSymbol) : nullptr;
    if (entry == nullptr) {
        const char* reason = dlerror();
        std::fprintf(stderr, "settings_host: cannot load %s: %s\n", SETTINGS_HOST_LIBRARY,
            reason != nullptr ? reason : "no entry");
        return 1;
    }
    settings_host::RunProgramFunction run_program = nullptr;
    static_assert(sizeof run_program == sizeof entry);
    __builtin_memcpy(&run_program, &entry, sizeof entry);
    return run_program(argc, argv);
}
