// Command-line conventions both hosts keep: an option that names where something comes from (the
// steps, the world, the plug-in) is given once, and two options that name the same thing are not
// given together; either is refused with a reason rather than one silently winning.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace hostkit {

class OptionSources {
public:
    // Records option as naming what; answers why it cannot be taken with what it was given with
    // ("-c given twice", "-c and --script cannot be used together"), or "".
    std::string take(std::string_view option, std::string_view what);

private:
    std::map<std::string, std::string, std::less<>> given_; // what -> the option that named it
};

// -V, --version: "PROGRAM VERSION" on standard output.
void print_version(std::string_view program);

// The last line of a usage error on standard error: "Try 'PROGRAM --help' for more information."
void print_help_hint(std::string_view program);

// Why getopt_long refused an argument, after it answered ':' (a value is missing; the short options
// start with ':') or '?' (an option it does not know), with the option shown safely. Set opterr to 0,
// so that getopt prints nothing of its own.
std::string refused_option(int answer, std::span<char* const> argv);

} // namespace hostkit
