#include "host_options.h"

#include "hostkit/files.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>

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
        { "speech", required_argument, nullptr, 'S' },
        { "speech-wav", required_argument, nullptr, 'W' },
        { "speech-voice", required_argument, nullptr, 'V' },
        { "speech-rate", required_argument, nullptr, 'R' },
        { nullptr, 0, nullptr, 0 },
    };
    HostOptions options;
    std::optional<std::string> file;
    std::optional<std::string> steps;
    optind = 1;
    int c = 0;
    // Options are read on the main thread before any other thread starts.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    while ((c = getopt_long(static_cast<int>(argv.size()), argv.data(), "c:", long_options, nullptr)) != -1) {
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
        case 'S':
            if (std::string_view(optarg) != "console" && std::string_view(optarg) != "espeak") {
                std::fputs(host_usage, stderr);
                return std::nullopt;
            }
            options.speech.audio = std::string_view(optarg) == "espeak";
            break;
        case 'W':
            options.speech.track = optarg;
            break;
        case 'V':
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
        default:
            std::fputs(host_usage, stderr);
            return std::nullopt;
        }
    }
    if (file.has_value() == steps.has_value() || optind != static_cast<int>(argv.size())
        || (options.without_plugin && !options.plugin.empty())) {
        std::fputs(host_usage, stderr);
        return std::nullopt;
    }
    if (steps) {
        options.script = std::move(*steps);
        options.form = hostkit::ScriptForm::command_line;
        options.source = "-c";
        return options;
    }
    auto text = hostkit::read_text_file(*file);
    if (!text) {
        std::fprintf(stderr, "quickpane_host: cannot read %s\n", file->c_str());
        return std::nullopt;
    }
    options.script = std::move(*text);
    options.source = std::move(*file);
    return options;
}

} // namespace quickpane
