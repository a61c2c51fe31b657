/*
 * Turns a host's argument words into one CommandLine, or a refusal that says what was wrong. The
 * common options and the host's own go into a single getopt_long table; common ones are stored
 * here, while the host's own are handed to its callback as they are met. The parsed result then
 * decides where steps come from: the -c text, a script file, standard input, or a prompt. The scan
 * runs on getopt's globals, which the refusal text also reads, so it must be built before another
 * scan.
 */
#include "hostkit/options.h"

#include "hostkit/files.h"
#include "hostkit/text.h"
#include "support/visible.h"

#include <getopt.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <vector>

namespace hostkit {
namespace {

// The options every host takes, keyed above any host's own.
enum CommonKey : int {
    // Starting past 255 keeps these keys apart from the characters getopt_long answers with, such
    // as 'c', 'h', '?' and ':'.
    key_script = 256,
    key_serve,
    key_html,
    key_real_time,
    key_virtual_clock,
    key_force,
};

// The last field names what the option sets. Two options with the same name there exclude each
// other, as --script and -c do with "steps"; nullptr lets an option be repeated freely.
constexpr HostOption kCommonOptions[] = {
    { "script", true, key_script, "steps" },
    { "serve", false, key_serve, "serve" }, // an optional value, or the next word: "--serve 8080"
    { "html", true, key_html, "html" },
    { "real-time", false, key_real_time, nullptr },
    { "virtual-clock", false, key_virtual_clock, nullptr },
    { "force", false, key_force, nullptr },
    { "help", false, 'h', nullptr },
    { "version", false, 'V', nullptr },
};

// -c STEPS, the one short option with a value.
constexpr HostOption kStepsOption = { "c", true, 'c', "steps" };

// Why getopt_long refused the word it stopped at, after it answered ':' (a value is missing) or
// '?' (an option it does not know), with the option shown safely.
std::string refused_option(int answer, std::span<char* const> argv)
{
    // A long option is the word getopt stopped at; for a short one optopt tells which letter.
    std::string option;
    // optind has already moved past the refused word, hence the - 1; the range check keeps the
    // index inside argv.
    const std::string_view word = optind >= 1 && static_cast<std::size_t>(optind) <= argv.size()
        ? std::string_view(argv[static_cast<std::size_t>(optind) - 1])
        : std::string_view();
    if (word.starts_with("--")) {
        // The value is cut off, so "--bogus=1" is reported as "--bogus".
        option = std::string(word.substr(0, word.find('=')));
    } else if (optopt != 0) {
        option = std::string("-") + static_cast<char>(optopt);
    }
    if (answer == ':') {
        return option + " needs a value";
    }
    return "unknown option " + support::quoted(clipped(option));
}

support::Status refusal(std::string why)
{
    return { support::Code::invalid_input, std::move(why) };
}

// Returns nullptr for a key that is not in the list, which is how '?' and ':' fall through to a
// refusal. A host must therefore not use those two as keys.
const HostOption* find_option(std::span<const HostOption> options, int key)
{
    for (const HostOption& option : options) {
        if (option.key == key) {
            return &option;
        }
    }
    return nullptr;
}

} // namespace

// Empty text gives the default ServeAddress, and a bare port such as "8080" changes only the port.
// An address in front must not be empty, so ":8080" is refused.
std::optional<ServeAddress> parse_serve_address(std::string_view text)
{
    ServeAddress where;
    if (text.empty()) {
        return where;
    }
    // The last colon splits off the port, so "[::1]:8080" gives "[::1]" and "8080"; the brackets
    // are then dropped to leave "::1".
    const std::size_t colon = text.rfind(':');
    std::string_view port = text;
    if (colon != std::string_view::npos) {
        std::string_view address = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
            address = address.substr(1, address.size() - 2);
        }
        if (address.empty()) {
            return std::nullopt;
        }
        where.address = std::string(address);
    }
    // from_chars stops at the first character that is no digit, so the end must be compared too:
    // "80x" parses as 80 but is refused. 70000 fails the range check, while port 0 passes.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), where.port);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || where.port < 0
        || where.port > 65535) {
        return std::nullopt;
    }
    return where;
}

// An empty answer means the option is accepted. emplace leaves an existing entry alone, so the
// first option given stays on record: -c followed by --script yields "-c and --script cannot be
// used together", and a second -c yields "-c given twice".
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

support::Result<CommandLine> parse_command_line(
    std::span<char* const> argv, std::span<const HostOption> own, const TakeOption& take)
{
    std::vector<option> table;
    for (const std::span<const HostOption> options : { std::span<const HostOption>(kCommonOptions), own }) {
        for (const HostOption& each : options) {
            // getopt_long accepts an optional value only in the form "--serve=8080"; the separate
            // word is picked up in the key_serve case below.
            const int value = each.key == key_serve ? optional_argument
                : each.takes_value                  ? required_argument
                                                    : no_argument;
            table.push_back({ each.name, value, nullptr, each.key });
        }
    }
    // getopt_long finds the end of the table by this all-zero entry.
    table.push_back({ nullptr, 0, nullptr, 0 });

    CommandLine line;
    OptionSources sources;
    bool real_time = false;
    bool virtual_clock = false;
    const int argc = static_cast<int>(argv.size());
    // "+": options in order, so that a word after --serve is still there to be its value; ':': a
    // missing value is answered as ':'. A whole new scan (0), and getopt prints nothing (opterr).
    optind = 0;
    opterr = 0;
    // Options are read on the main thread before any other thread starts.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    for (int c = 0; (c = getopt_long(argc, argv.data(), "+:c:hV", table.data(), nullptr)) != -1;) {
        // NOLINTEND(concurrency-mt-unsafe)
        const HostOption* common = c == 'c' ? &kStepsOption : find_option(kCommonOptions, c);
        // Common options are looked up first, so a host option whose key equals a common one would
        // never reach the host.
        const HostOption* host = common == nullptr ? find_option(own, c) : nullptr;
        if (const HostOption* known = common != nullptr ? common : host;
            known != nullptr && known->names != nullptr) {
            // The name comes from the table and not from argv, so an abbreviation such as "--scr"
            // is still reported as "--script".
            const std::string option = (c == 'c' ? "-" : "--") + std::string(known->name);
            if (std::string reason = sources.take(option, known->names); !reason.empty()) {
                return refusal(std::move(reason));
            }
        }
        switch (c) {
        case 'c':
            line.steps = optarg;
            break;
        case key_script:
            line.script_file = optarg;
            break;
        case key_serve: {
            std::string_view where;
            // A following word counts as the value unless it starts with '-', so "--serve --force"
            // serves at the default address. Advancing optind consumes the word; otherwise the
            // scan would stop there and refuse it as unexpected.
            if (optarg != nullptr) {
                where = optarg;
            } else if (optind < argc && argv[static_cast<std::size_t>(optind)][0] != '-') {
                where = argv[static_cast<std::size_t>(optind++)];
            }
            line.serve = parse_serve_address(where);
            if (!line.serve) {
                return refusal("--serve takes [[ADDRESS:]PORT], not " + support::quoted(clipped(where)));
            }
            break;
        }
        case key_html:
            line.html_file = optarg;
            break;
        case key_real_time:
            real_time = true;
            break;
        case key_virtual_clock:
            virtual_clock = true;
            break;
        case key_force:
            line.force = true;
            break;
        case 'h':
            // Returns at once, so words after --help are not checked, but a bad option before it
            // is still refused.
            line.asks = CommandLine::Asks::help;
            return line;
        case 'V':
            line.asks = CommandLine::Asks::version;
            return line;
        default:
            if (host == nullptr) {
                return refusal(refused_option(c, argv));
            }
            // The host gets "" when there is no value, and a non-empty answer from it refuses the
            // command line. Options taken before a later refusal have already had their effect on
            // the host.
            if (std::string reason = take(c, optarg != nullptr ? optarg : ""); !reason.empty()) {
                return refusal(std::move(reason));
            }
        }
    }
    // The scan stops at the first word that is not an option, so anything left over is refused,
    // even if options follow it.
    if (optind != argc) {
        return refusal("unexpected " + support::quoted(clipped(argv[static_cast<std::size_t>(optind)])));
    }
    if (real_time && virtual_clock) {
        return refusal("--real-time and --virtual-clock cannot be used together");
    }
    // Serving implies the real clock unless --virtual-clock is given; without --serve, only
    // --real-time turns it on.
    line.real_clock = real_time || (line.serve && !virtual_clock);
    return line;
}

// An error means the script could not be read; an empty optional means there are no steps to run
// up front. The last field names the source of the text.
support::Result<std::optional<StepsText>> read_steps(const CommandLine& command_line)
{
    if (command_line.steps) {
        return std::optional<StepsText>({ *command_line.steps, ScriptForm::command_line, "-c" });
    }
    if (command_line.script_file) {
        std::optional<std::string> text = read_text_file(*command_line.script_file);
        if (!text) {
            return support::Status(support::Code::io, *command_line.script_file + ": cannot be read");
        }
        return std::optional<StepsText>({ std::move(*text), ScriptForm::file, *command_line.script_file });
    }
    // With --serve, or at a terminal, reading standard input here could block waiting for someone
    // to type.
    if (command_line.serve || isatty(STDIN_FILENO) != 0) {
        return std::optional<StepsText>();
    }
    return std::optional<StepsText>({ read_standard_input(), ScriptForm::file, "stdin" });
}

// Matches the case where read_steps returns nothing because standard input is a terminal, so the
// two conditions must change together.
bool takes_steps_at_prompt(const CommandLine& command_line)
{
    return !command_line.steps && !command_line.script_file && !command_line.serve
        && isatty(STDIN_FILENO) != 0;
}

void print_version(std::string_view program)
{
    // The precision bounds the print, since a string_view need not end in a null character.
    std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(), HANDSET_VERSION);
}

void print_usage_error(std::string_view program, std::string_view message)
{
    const std::string name(program);
    std::fprintf(stderr, "%s: %s\n", name.c_str(), support::visible(message).c_str());
    std::fprintf(stderr, "Try '%s --help' for more information.\n", name.c_str());
}

} // namespace hostkit
