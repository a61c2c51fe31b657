// The command line both hosts share: one parser for the options every host takes (the steps, the
// clock, the page, the server, help and version) and the host's own ones, which it names in a table.
// An option that names where something comes from (the steps, the world, the plug-in) is given once,
// and two options that name the same thing are not given together; either is refused with a reason
// rather than one silently winning. The parser prints nothing and ends nothing: it answers what was
// asked or why it cannot be, and the host's main prints that.
#pragma once

#include "hostkit/steps.h"
#include "support/status.h"

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hostkit {

struct ServeAddress {
    std::string address = "127.0.0.1";
    int port = 0; // 0: any free port
};

// --serve's argument: "", "PORT", or "ADDRESS:PORT" (an IPv6 address in brackets); none when malformed.
std::optional<ServeAddress> parse_serve_address(std::string_view text);

class OptionSources {
public:
    // Records option as naming what; answers why it cannot be taken with what it was given with
    // ("-c given twice", "-c and --script cannot be used together"), or "".
    std::string take(std::string_view option, std::string_view what);

private:
    std::map<std::string, std::string, std::less<>> given_; // what -> the option that named it
};

// One of a host's own options, besides those every host takes.
struct HostOption {
    const char* name; // the long option, without "--"
    bool takes_value;
    int key; // what the host is handed with it; below 256
    const char* names; // what it names, given once (see OptionSources); null: a flag
};

struct CommandLine {
    enum class Asks { run, help, version };
    Asks asks = Asks::run;
    std::optional<std::string> steps; // -c STEPS
    std::optional<std::string> script_file; // --script FILE
    std::optional<ServeAddress> serve; // --serve [[ADDRESS:]PORT]
    std::string html_file; // --html FILE
    bool force = false; // --force: replace a file the host writes even when it is not one it wrote
    // The real clock with --real-time, and when serving (a person watches the page) unless
    // --virtual-clock keeps time to the steps, as a test of the page does.
    bool real_clock = false;
};

// Hands one of the host's own options (its key, and its value or "") to the host; answers why the
// host refuses it, or "".
using TakeOption = std::function<std::string(int key, std::string_view value)>;

// Reads argv (argv[0] the program) with getopt_long, in order: the first problem is the answer, and
// -h or -V before any problem asks for help or the version. A refusal is invalid input. --serve's value is
// "--serve=PORT" or the next word when that is no option ("--serve 8080"), wherever --serve stands. A word
// that is no option's value is refused.
support::Result<CommandLine> parse_command_line(
    std::span<char* const> argv, std::span<const HostOption> own, const TakeOption& take);

// The steps to run before anything else and where they came from, for messages: -c, --script, or
// standard input when it is no terminal. A host that serves and was given no script, or one whose
// standard input is a terminal, has none here: the page or the prompt gives them.
struct StepsText {
    std::string text;
    ScriptForm form = ScriptForm::file;
    std::string source; // "-c", the file, or "stdin"
};
support::Result<std::optional<StepsText>> read_steps(const CommandLine& command_line);

// Whether the steps are typed at a prompt: no script, not serving, and standard input a terminal.
bool takes_steps_at_prompt(const CommandLine& command_line);

// -V, --version: "PROGRAM VERSION" on standard output.
void print_version(std::string_view program);

// A usage error on standard error, for main to print before it exits with 2: "PROGRAM: MESSAGE"
// (outside text made visible), then "Try 'PROGRAM --help' for more information."
void print_usage_error(std::string_view program, std::string_view message);

} // namespace hostkit
