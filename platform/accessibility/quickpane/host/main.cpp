// quickpane_host: runs the screen-recording module with the KinoroModule accessibility
// plug-in loaded (or, with --without-plugin, without it), drives it with a script of
// steps, and prints what the screen reader finds and hears.
//
// Time is virtual unless --real-time is given: a wait takes no time, and what is spoken
// is printed with the moment it would be heard.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "accessibility/accessibility.h"
#include "dispatch/dispatch.h"
#include "host.h"
#include "host_options.h"
#include "script.h"

namespace {

// The plug-in in the plug-in folder, found from the program's own folder (built or installed).
std::string default_plugin()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return (exe.parent_path() / HANDSET_PLUGIN_DIR / "KinoroModule.so").lexically_normal().string();
}

int run(const quickpane::HostOptions& options, const std::vector<quickpane::Step>& steps)
{
    quickpane::Host host(options.source, stdout);
    if (!options.without_plugin) {
        const std::string path = default_plugin();
        if (const std::string error = host.load_plugin(path); !error.empty()) {
            std::fprintf(stderr, "quickpane_host: cannot load %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    // Both count from here, so the steps' times and the spoken texts' times agree.
    const auto previous_sink = ax::SetSpeechSink(std::make_shared<ax::ConsoleSpeechSink>(stdout));
    host.start_clock();
    const int status = host.run(steps);
    ax::SetSpeechSink(previous_sink);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Lines appear as they happen, and in order with the messages on stderr.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto options = quickpane::parse_host_options({ argv, static_cast<std::size_t>(argc) });
    if (!options) {
        return 2;
    }
    auto parsed = quickpane::parse_script(options->script, options->separator);
    if (const auto* error = std::get_if<quickpane::ScriptError>(&parsed)) {
        std::fprintf(stderr, "quickpane_host: %s:%d: %s\n", options->source.c_str(), error->line,
            error->message.c_str());
        return 2;
    }
    std::optional<dispatch::VirtualTime> virtual_time;
    if (!options->real_time) {
        virtual_time.emplace();
    }
    return run(*options, std::get<std::vector<quickpane::Step>>(parsed));
}
