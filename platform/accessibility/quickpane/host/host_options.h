// quickpane_host's command line.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace quickpane {

struct HostOptions {
    std::string script; // the steps' text
    char separator = '\n'; // '\n' for --script FILE, ';' for -c
    std::string source; // the file's name, or "-c"
    bool real_time = false;
    bool without_plugin = false;
};

inline constexpr const char* host_usage
    = "usage: quickpane_host [--real-time] [--without-plugin] (--script FILE | -c STEPS)\n"
      "steps: show, tap record, select N, stop, wait SECONDS,\n"
      "       transition collapsed=BOOL recording=BOOL, counting-down BOOL, validations\n";

// Answers the options, or writes what is wrong (or the usage) to stderr and answers none.
std::optional<HostOptions> parse_host_options(std::span<char*> argv);

} // namespace quickpane
