#include "host_options.h"

#include "hostkit/files.h"

#include <getopt.h>

#include <cstdio>

namespace quickpane {

std::optional<HostOptions> parse_host_options(std::span<char*> argv)
{
    static const option long_options[] = {
        { "script", required_argument, nullptr, 's' },
        { "plugin", required_argument, nullptr, 'p' },
        { "real-time", no_argument, nullptr, 'r' },
        { "without-plugin", no_argument, nullptr, 'w' },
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
