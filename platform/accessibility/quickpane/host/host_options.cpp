/*
 * Turns the command line into a HostOptions that already holds the steps' text. Flags and the two
 * possible step sources are collected first, and a script file is opened only once the whole line
 * has been accepted. Each failure writes to stderr and answers none.
 */
#include "host_options.h"

#include <getopt.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quickpane {
namespace {

std::optional<std::string> read_file(const std::string& path)
{
    // A directory opens as a stream that reads nothing, which would pass for an empty script.
    std::error_code ignored;
    std::ifstream in(path, std::ios::binary);
    // With an error code passed, a failed directory test answers false instead of throwing.
    if (!in || std::filesystem::is_directory(path, ignored)) {
        return std::nullopt;
    }
    std::ostringstream text;
    // An empty file inserts nothing and sets failbit on text, yet str() still gives "", so it
    // counts as read.
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::optional<HostOptions> parse_host_options(std::span<char*> argv)
{
    static const option long_options[] = {
        { "script", required_argument, nullptr, 's' },
        { "real-time", no_argument, nullptr, 'r' },
        { "without-plugin", no_argument, nullptr, 'w' },
        { nullptr, 0, nullptr, 0 },
    };
    HostOptions options;
    std::optional<std::string> file;
    std::optional<std::string> steps;
    // getopt keeps its position in this global; resetting it lets a repeated call start at the
    // first argument again.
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
    // Equal means both sources or neither. Leftover words also fail: "quickpane_host -c show
    // extra" has size 4 but optind 3.
    if (file.has_value() == steps.has_value() || optind != static_cast<int>(argv.size())) {
        std::fputs(host_usage, stderr);
        return std::nullopt;
    }
    if (steps) {
        options.script = std::move(*steps);
        options.separator = ';';
        options.source = "-c";
        return options;
    }
    auto text = read_file(*file);
    if (!text) {
        std::fprintf(stderr, "quickpane_host: cannot read %s\n", file->c_str());
        return std::nullopt;
    }
    options.script = std::move(*text);
    options.source = std::move(*file);
    return options;
}

} // namespace quickpane
