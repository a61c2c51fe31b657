#include "host_options.h"

#include "hostkit/files.h"
#include "hostkit/options.h"
#include "hostkit/text.h"
#include "support/visible.h"

#include <getopt.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <map>

namespace quickpane {
namespace {

std::optional<int> parse_rate(std::string_view text)
{
    int rate = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (error != std::errc {} || end != text.data() + text.size() || rate < speech::Voice::min_rate
        || rate > speech::Voice::max_rate) {
        return std::nullopt;
    }
    return rate;
}

} // namespace

std::optional<HostOptions> parse_host_options(std::span<char*> argv)
{
    static const option long_options[] = {
        { "script", required_argument, nullptr, 's' },
        { "plugin", required_argument, nullptr, 'p' },
        { "real-time", no_argument, nullptr, 'r' },
        { "without-plugin", no_argument, nullptr, 'w' },
        { "serve", optional_argument, nullptr, 'E' },
        { "html", required_argument, nullptr, 'H' },
        { "speech", required_argument, nullptr, 'S' },
        { "speech-wav", required_argument, nullptr, 'W' },
        { "speech-voice", required_argument, nullptr, 'O' },
        { "speech-rate", required_argument, nullptr, 'R' },
        { "force", no_argument, nullptr, 'F' },
        { "help", no_argument, nullptr, 'h' },
        { "version", no_argument, nullptr, 'V' },
        { nullptr, 0, nullptr, 0 },
    };
    HostOptions options;
    hostkit::OptionSources sources;
    const auto refuse = [](const std::string& reason) {
        std::fprintf(stderr, "quickpane_host: %s\n", support::visible(reason).c_str());
        std::fputs(host_usage, stderr);
        hostkit::print_help_hint("quickpane_host");
        return std::nullopt;
    };
    std::optional<std::string> file;
    std::string_view speech_kind = "console";
    std::optional<std::string> steps;
    optind = 1;
    opterr = 0;
    int c = 0;
    // Options are read on the main thread before any other thread starts.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    while (
        (c = getopt_long(static_cast<int>(argv.size()), argv.data(), ":c:hV", long_options, nullptr)) != -1) {
        // NOLINTEND(concurrency-mt-unsafe)
        static const std::map<int, std::pair<const char*, const char*>> named
            = { { 's', { "--script", "steps" } }, { 'c', { "-c", "steps" } },
                  { 'p', { "--plugin", "plug-in" } }, { 'w', { "--without-plugin", "plug-in" } },
                  { 'E', { "--serve", "serve" } }, { 'H', { "--html", "html" } },
                  { 'S', { "--speech", "speech" } }, { 'W', { "--speech-wav", "speech track" } },
                  { 'O', { "--speech-voice", "voice" } }, { 'R', { "--speech-rate", "rate" } } };
        if (const auto found = named.find(c); found != named.end()) {
            if (std::string reason = sources.take(found->second.first, found->second.second);
                !reason.empty()) {
                return refuse(reason);
            }
        }
        switch (c) {
        case 's':
            file = optarg;
            break;
        case 'c':
            steps = optarg;
            break;
        case 'p':
            options.plugin = optarg;
            break;
        case 'r':
            options.real_time = true;
            break;
        case 'w':
            options.without_plugin = true;
            break;
        case 'E':
            options.serve = hostkit::take_serve_argument(argv);
            if (!options.serve) {
                return refuse("--serve takes [[ADDRESS:]PORT]");
            }
            break;
        case 'H':
            options.html_file = optarg;
            break;
        case 'S':
            speech_kind = optarg;
            if (speech_kind != "console" && speech_kind != "espeak" && speech_kind != "browser") {
                return refuse("--speech takes console, espeak or browser");
            }
            options.speech.audio = speech_kind == "espeak";
            break;
        case 'W':
            options.speech.track = optarg;
            break;
        case 'F':
            options.force = true;
            options.speech.force = true;
            break;
        case 'O':
            options.speech.voice.name = optarg;
            break;
        case 'R':
            if (const auto rate = parse_rate(optarg)) {
                options.speech.voice.rate = *rate;
                break;
            }
            std::fprintf(stderr, "quickpane_host: --speech-rate takes words a minute from %d to %d\n",
                speech::Voice::min_rate, speech::Voice::max_rate);
            return std::nullopt;
        case 'h':
            std::fputs(host_usage, stdout);
            std::fputs(host_help, stdout);
            // Still reading options: no other thread runs yet.
            // NOLINTNEXTLINE(concurrency-mt-unsafe)
            std::exit(0);
        case 'V':
            hostkit::print_version("quickpane_host");
            // Still reading options: no other thread runs yet.
            // NOLINTNEXTLINE(concurrency-mt-unsafe)
            std::exit(0);
        default:
            return refuse(hostkit::refused_option(c, argv));
        }
    }
    // A served panel may start with no steps: the page sends them.
    if (optind != static_cast<int>(argv.size())) {
        return refuse(
            "unexpected " + support::quoted(hostkit::clipped(argv[static_cast<std::size_t>(optind)])));
    }
    if (speech_kind == "browser" && !options.serve) {
        return refuse("--speech browser needs --serve");
    }
    if (options.serve && (speech_kind == "espeak" || speech_kind == "browser")) {
        options.speech.clips = kept_utterances;
    }
    options.interactive = !file && !steps && !options.serve && isatty(STDIN_FILENO) != 0;
    if (!file && !steps && !options.serve && !options.interactive) {
        return refuse("no steps: give --script FILE or -c STEPS");
    }
    if (!file && !steps) {
        options.form = hostkit::ScriptForm::command_line;
        options.source = "-c";
        return options;
    }
    if (steps) {
        options.script = std::move(*steps);
        options.form = hostkit::ScriptForm::command_line;
        options.source = "-c";
        return options;
    }
    auto text = hostkit::read_text_file(*file);
    if (!text) {
        std::fprintf(stderr, "quickpane_host: cannot read %s\n", support::visible(*file).c_str());
        return std::nullopt;
    }
    options.script = std::move(*text);
    options.source = std::move(*file);
    return options;
}

} // namespace quickpane
