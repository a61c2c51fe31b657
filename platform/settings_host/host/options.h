// The program's options and usage text, in plain C terms: main answers --help from them before it
// loads the host, and the host parses the same table.
#pragma once

#include <getopt.h>

namespace settings_host {

inline constexpr char kShortOptions[] = "c:h";
inline constexpr option kLongOptions[] = {
    { "world", required_argument, nullptr, 'w' },
    { "store", required_argument, nullptr, 's' },
    { "bundle", required_argument, nullptr, 'b' },
    { "lang", required_argument, nullptr, 'l' },
    { "script", required_argument, nullptr, 'f' },
    { "real-time", no_argument, nullptr, 'r' },
    { "help", no_argument, nullptr, 'h' },
    { nullptr, 0, nullptr, 0 },
};

inline constexpr char kUsage[]
    = "usage: settings_host [--world FILE | --store FILE] [--bundle DIR] [--lang LANG]\n"
      "                     [--script FILE | -c STEPS] [--real-time]\n"
      "steps: show, tap N, toggle N, link, done, back, reload, wait SECONDS\n";

// The exported entry of the host's library, which main loads unless it only has to print the usage.
inline constexpr char kRunProgramSymbol[] = "settings_host_run_program";
using RunProgramFunction = int (*)(int argc, char** argv);

} // namespace settings_host
