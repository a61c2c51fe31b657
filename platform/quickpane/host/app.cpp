#include "app.h"

#include "accessibility/accessibility.h"
#include "accessibility/classes.h"
#include "dispatch/dispatch.h"
#include "host.h"
#include "host_options.h"
#include "quickpane/classes.h"
#include "script.h"
#include "speech/host_speech.h"

#include "hostkit/files.h"

#include <cstdio>
#include <optional>

namespace quickpane {
namespace {

// The plug-in in the plug-in folder, found from the program's own folder (built or installed).
std::string default_plugin()
{
    return (hostkit::program_directory() / HANDSET_PLUGIN_DIR / "KinoroModule.so")
        .lexically_normal()
        .string();
}

int run(const HostOptions& options, const std::vector<Step>& steps)
{
    auto speech = speech::HostSpeech::prepare(options.speech);
    if (!speech.ok()) {
        std::fprintf(stderr, "quickpane_host: %s\n", speech.error.c_str());
        return 1;
    }
    for (const std::string& note : speech.value->notes()) {
        std::fprintf(stderr, "quickpane_host: %s\n", note.c_str());
    }
    // The platform's classes take their names before a plug-in can.
    for (rt::Status (*registration)() : { &register_classes, &ax::register_classes }) {
        if (const rt::Status registered = registration(); !registered) {
            std::fprintf(stderr, "quickpane_host: %s\n", registered.message().c_str());
            return 1;
        }
    }
    Host host(options.source, stdout);
    if (!options.without_plugin) {
        const std::string path = options.plugin.empty() ? default_plugin() : options.plugin;
        if (const std::string error = host.load_plugin(path); !error.empty()) {
            std::fprintf(stderr, "quickpane_host: cannot load %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    // Both count from here, so the steps' times and the spoken texts' times agree.
    const auto console = std::make_shared<ax::ConsoleSpeechSink>(stdout);
    host.start_clock();
    const auto previous_sink = ax::SetSpeechSink(speech.value->start(console, host.origin()));
    const int status = host.run(steps);
    ax::SetSpeechSink(previous_sink);
    if (const speech::Status ended = speech.value->finish(); !ended.ok()) {
        std::fprintf(stderr, "quickpane_host: %s\n", ended.error.c_str());
    }
    return status;
}

} // namespace

int run_program(std::span<char*> arguments)
{
    // Lines appear as they happen, and in order with the messages on stderr.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto options = parse_host_options(arguments);
    if (!options) {
        return 2;
    }
    auto parsed = parse_script(options->script, options->form);
    if (const auto* error = std::get_if<ScriptError>(&parsed)) {
        std::fprintf(stderr, "quickpane_host: %s:%d: %s\n", options->source.c_str(), error->line,
            error->message.c_str());
        return 2;
    }
    std::optional<dispatch::VirtualTime> virtual_time;
    if (!options->real_time) {
        virtual_time.emplace();
    }
    return run(*options, std::get<std::vector<Step>>(parsed));
}

} // namespace quickpane
