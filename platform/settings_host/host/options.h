// The program's own options and usage text: main answers --help and --version from them before it
// loads the host, and the host parses the same table (with the options every host takes,
// hostkit/options.h).
#pragma once

#include "hostkit/options.h"

namespace settings_host {

inline constexpr hostkit::HostOption kOwnOptions[] = {
    { "world", true, 'w', "world" },
    { "store", true, 's', "store" },
    { "bundle", true, 'b', "bundle" },
    { "lang", true, 'l', "language" },
};

// -h, --help: the usage and what each option does.
inline constexpr char kHelp[]
    = "usage: settings_host [--world FILE] [--store FILE] [--bundle DIR] [--lang LANG]\n"
      "                     [--script FILE | -c STEPS] [--real-time | --virtual-clock]\n"
      "                     [--html FILE [--force]] [--serve [[ADDRESS:]PORT]]\n"
      "steps: show, tap N, toggle N, link, done, back, reload, wait SECONDS\n"
      "\n"
      "Opens the settings pane of a bundle on an Edvira data store and runs steps on it.\n"
      "  --world FILE      import a world file (a new store in memory, or into a new --store file)\n"
      "  --store FILE      open a store file\n"
      "  --bundle DIR      the pane's bundle (default: the built EdviraSettings.bundle)\n"
      "  --lang LANG       show the pane in this language (en, de)\n"
      "  --script FILE     read the steps from a file, one a line; -c STEPS takes them separated by ';'\n"
      "  --real-time       run on the real clock (default: virtual time, a wait takes none)\n"
      "  --virtual-clock   stay on the virtual clock while serving\n"
      "  --html FILE       write the screen after the steps as an HTML page\n"
      "  --force           replace a --html FILE that is not an HTML page\n"
      "  --serve [[ADDRESS:]PORT]  serve the screen to a browser (loopback unless ADDRESS is given), on\n"
      "                    the real clock\n"
      "  -h, --help        show this help\n"
      "  -V, --version     show the version\n"
      "Without steps, on a terminal, steps are typed at a prompt; otherwise they are read from standard\n"
      "input.\n";

// The exported entry of the host's library, which main loads unless it only has to print the usage.
inline constexpr char kRunProgramSymbol[] = "settings_host_run_program";
using RunProgramFunction = int (*)(int argc, char** argv);

} // namespace settings_host
