// settings_host: opens a settings pane from its bundle on an Edvira data store and shows its
// pages as text, driven by a script of steps or, on a terminal, by steps typed at a prompt.
//
// The program itself only answers --help and --version; everything else is the host's library,
// loaded after that, so asking for the usage maps none of the store, ICU or the object runtime.
#include "options.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// What the options ask for when that is help or the version, before any error among them; the host
// checks the rest.
hostkit::CommandLine::Asks asks_for(int argc, char** argv)
{
    const support::Result<hostkit::CommandLine> parsed
        = hostkit::parse_command_line({ argv, static_cast<std::size_t>(argc) }, settings_host::kOwnOptions,
            [](int, std::string_view) { return std::string(); });
    return parsed.ok() ? parsed->asks : hostkit::CommandLine::Asks::run;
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
    switch (asks_for(argc, argv)) {
    case hostkit::CommandLine::Asks::help:
        std::fputs(settings_host::kHelp, stdout);
        return 0;
    case hostkit::CommandLine::Asks::version:
        hostkit::print_version("settings_host");
        return 0;
    case hostkit::CommandLine::Asks::run:
        break;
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
