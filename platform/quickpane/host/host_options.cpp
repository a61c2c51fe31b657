#include "host_options.h"

#include <hostkit/files.h>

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
        { "serve", optional_argument, nullptr, 'S' },
        { "html", required_argument, nullptr, 'H' },
        { nullptr, 0, nullptr, 0 },
    };
    HostOptions options;
    std::optional<std::string> file;
    std::optional<std::string> steps;
    optind = 1;
    int c = 0;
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
        case 'S': {
            // "--serve 8080" as well as "--serve=8080": a word after it that is no option is its port.
            const char* where = optarg;
            if (where == nullptr && optind < static_cast<int>(argv.size())
                && argv[static_cast<std::size_t>(optind)][0] != '-') {
                where = argv[static_cast<std::size_t>(optind++)];
            }
            options.serve = hostkit::parse_serve_address(where != nullptr ? where : "");
            if (!options.serve) {
                std::fputs(host_usage, stderr);
                return std::nullopt;
            }
            break;
        }
        case 'H':
            options.html_file = optarg;
            break;
        default:
            std::fputs(host_usage, stderr);
            return std::nullopt;
        }
    }
    // A served panel may start with no steps: the page sends them.
    if ((file.has_value() == steps.has_value() && !(options.serve && !file && !steps))
        || optind != static_cast<int>(argv.size()) || (options.without_plugin && !options.plugin.empty())) {
        std::fputs(host_usage, stderr);
        return std::nullopt;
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
        std::fprintf(stderr, "quickpane_host: cannot read %s\n", file->c_str());
        return std::nullopt;
    }
    options.script = std::move(*text);
    options.source = std::move(*file);
    return options;
}

} // namespace quickpane
