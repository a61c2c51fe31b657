#include "hostkit/options.h"

#include "hostkit/text.h"
#include "support/visible.h"

#include <getopt.h>

#include <cstdio>

namespace hostkit {

std::string OptionSources::take(std::string_view option, std::string_view what)
{
    const auto [at, taken] = given_.emplace(std::string(what), std::string(option));
    if (taken) {
        return {};
    }
    if (at->second == option) {
        return std::string(option) + " given twice";
    }
    return at->second + " and " + std::string(option) + " cannot be used together";
}

void print_version(std::string_view program)
{
    std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(), HANDSET_VERSION);
}

void print_help_hint(std::string_view program)
{
    std::fprintf(stderr, "Try '%.*s --help' for more information.\n", static_cast<int>(program.size()),
        program.data());
}

std::string refused_option(int answer, std::span<char* const> argv)
{
    // A long option is the word getopt stopped at; for a short one optopt tells which letter.
    std::string option;
    const std::string_view word = optind >= 1 && static_cast<std::size_t>(optind) <= argv.size()
        ? std::string_view(argv[static_cast<std::size_t>(optind) - 1])
        : std::string_view();
    if (word.starts_with("--")) {
        option = std::string(word.substr(0, word.find('=')));
    } else if (optopt != 0) {
        option = std::string("-") + static_cast<char>(optopt);
    }
    if (answer == ':') {
        return option + " needs a value";
    }
    return "unknown option " + support::quoted(clipped(option));
}

} // namespace hostkit
