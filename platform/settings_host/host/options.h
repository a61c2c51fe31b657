// The program's options and usage text, in plain C terms: main answers --help from them before it
// loads the host, and the host parses the same table.
#pragma once

#include <getopt.h>

namespace settings_host {

// A leading ':' makes getopt answer ':' for a missing value, so the host can say which.
inline constexpr char kShortOptions[] = ":c:hV";
inline constexpr option kLongOptions[] = {
    { "world", required_argument, nullptr, 'w' },
    { "store", required_argument, nullptr, 's' },
    { "bundle", required_argument, nullptr, 'b' },
    { "lang", required_argument, nullptr, 'l' },
    { "script", required_argument, nullptr, 'f' },
    { "real-time", no_argument, nullptr, 'r' },
    { "serve", optional_argument, nullptr, 'S' },
    { "html", required_argument, nullptr, 'H' },
    { "force", no_argument, nullptr, 'F' },
    { "help", no_argument, nullptr, 'h' },
    { "version", no_argument, nullptr, 'V' },
    { nullptr, 0, nullptr, 0 },
};

#define SETTINGS_HOST_USAGE                                                                                  \
    "usage: settings_host [--world FILE] [--store FILE] [--bundle DIR] [--lang LANG]\n"                      \
    "                     [--script FILE | -c STEPS] [--real-time] [--html FILE [--force]]\n"                \
    "                     [--serve [[ADDRESS:]PORT]]\n"                                                      \
    "steps: show, tap N, toggle N, link, done, back, reload, wait SECONDS\n"

inline constexpr char kUsage[] = SETTINGS_HOST_USAGE;

// -h, --help: the usage and what each option does.
inline constexpr char kHelp[] = SETTINGS_HOST_USAGE
    "\n"
    "Opens the settings pane of a bundle on an Edvira data store and runs steps on it.\n"
    "  --world FILE      import a world file (a new store in memory, or into a new --store file)\n"
    "  --store FILE      open a store file\n"
    "  --bundle DIR      the pane's bundle (default: the built EdviraSettings.bundle)\n"
    "  --lang LANG       show the pane in this language (en, de)\n"
    "  --script FILE     read the steps from a file, one a line; -c STEPS takes them separated by ';'\n"
    "  --real-time       run on the real clock (default: virtual time, a wait takes none)\n"
    "  --html FILE       write the screen after the steps as an HTML page\n"
    "  --force           replace a --html FILE that is not an HTML page\n"
    "  --serve [[ADDRESS:]PORT]  serve the screen to a browser (loopback unless ADDRESS is given)\n"
    "  -h, --help        show this help\n"
    "  -V, --version     show the version\n"
    "Without steps, on a terminal, steps are typed at a prompt; otherwise they are read from standard\n"
    "input.\n";

// The exported entry of the host's library, which main loads unless it only has to print the usage.
inline constexpr char kRunProgramSymbol[] = "settings_host_run_program";
using RunProgramFunction = int (*)(int argc, char** argv);

} // namespace settings_host
