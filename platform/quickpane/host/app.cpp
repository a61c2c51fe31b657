/*
 * Carries one run of the program from its arguments to its exit status. The command line and the
 * steps are parsed first, then the host is built, the plug-in loaded and the steps performed; a
 * prompt, a written page or a server follows as the options ask. What is spoken during the run
 * passes through one caption sink, from which both the written and the served page take their
 * captions. The order matters: the clock is chosen before the host reads it, and the sink goes in
 * after the plug-in is loaded and comes out before the host is destroyed.
 */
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
#include "hostkit/html.h"
#include "hostkit/prompt.h"
#include "hostkit/serve.h"
#include "support/visible.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>

namespace quickpane {
namespace {

// How often a served panel on the real clock looks for changes its own timers made.
constexpr std::chrono::milliseconds kRefresh { 100 };
// How long a page's request for a caption's sound waits for the synthesiser to make it.
constexpr std::chrono::seconds kSoundWait { 10 };

// The plug-in in the plug-in folder, found from the program's own folder (built or installed).
std::string default_plugin()
{
    // The macro has to be a string literal, because it is joined to the file name at compile time.
    return hostkit::beside_program(HANDSET_PLUGIN_DIR "/KinoroModule.so");
}

// Hands each spoken text on to the host's sink and keeps the last few as captions with their times.
class CaptionSink final : public ax::SpeechSink {
public:
    // The host is held by reference, so it must outlive the sink; run declares it first for that
    // reason.
    CaptionSink(std::shared_ptr<ax::SpeechSink> next, const Host& host)
        : next_(std::move(next))
        , host_(host)
    {
    }
    void speak(std::string_view text) override
    {
        next_->speak(text);
        // The oldest caption goes before the new one is added, so the list never exceeds the
        // limit. With eight kept, the ninth text drops number 1 and leaves 2 to 9.
        if (captions_.size() == kept_utterances) {
            captions_.pop_front();
        }
        captions_.push_back({ host_.now_seconds(), std::string(text), {} });
        // Raised after the caption is stored and before the listener runs, so the listener can
        // take spoken() as the number of the caption it is given. The separate load and store
        // count correctly only while one thread at a time speaks.
        spoken_.store(spoken_.load() + 1);
        // No listener is set outside serve, and calling an empty std::function would throw.
        if (heard_) {
            heard_(captions_.back());
        }
    }
    // The last kept_utterances texts spoken, oldest first.
    const std::deque<hostkit::Caption>& captions() const { return captions_; }
    // Any thread: how many texts were spoken so far; the last of them is numbered that.
    std::size_t spoken() const { return spoken_.load(); }
    // Replaces the listener; nullptr removes it. A listener that refers to local objects must be
    // removed before they go.
    void on_caption(std::function<void(const hostkit::Caption&)> heard) { heard_ = std::move(heard); }

private:
    std::shared_ptr<ax::SpeechSink> next_;
    const Host& host_;
    // Has no lock, unlike the atomic count below, so it is to be read on the thread that speaks.
    std::deque<hostkit::Caption> captions_;
    std::atomic<std::size_t> spoken_ { 0 };
    std::function<void(const hostkit::Caption&)> heard_;
};

// Where the served page finds the sound of caption `number` (from 1).
std::string sound_address(std::size_t number)
{
    // Both the full page and the captions sent one by one use this, so a caption has the same
    // address either way: number 3 is at /speech/3.wav.
    return "/speech/" + std::to_string(number) + ".wav";
}

// Builds the whole page from the panel as it is now and the captions still kept. The written file
// passes live as false, the server passes true.
std::string page_html(const Host& host, const CaptionSink& captions, bool live, bool sound = false)
{
    std::vector<hostkit::Caption> listed(captions.captions().begin(), captions.captions().end());
    // The number of the oldest caption still listed. After 11 texts with 8 kept it is 11 - 8 + 1 =
    // 4; before anything is spoken it is 0 - 0 + 1 = 1, the number the first text will get.
    const std::size_t first = captions.spoken() - listed.size() + 1;
    // Without sound the loop does not run and the captions carry no address.
    for (std::size_t i = 0; sound && i < listed.size(); ++i) {
        listed[i].audio = sound_address(first + i);
    }
    hostkit::HtmlPage page { .title = "Quick Panel",
        .screen = write_html(host.screen()),
        .speaks = true,
        .captions = std::move(listed),
        .live = live,
        .sound = sound,
        .first_caption = first,
        .kept_captions = kept_utterances };
    return hostkit::html_document(page);
}

// Expects a file that run has already checked. A failure is printed here, so the caller only has
// to turn false into an exit status.
bool write_html_file(const Host& host, const CaptionSink& captions, hostkit::PageFile& file)
{
    if (const support::Status written = file.write(page_html(host, captions, false)); !written.ok()) {
        std::fprintf(stderr, "quickpane_host: %s\n", written.message().c_str());
        return false;
    }
    return true;
}

// Serves the panel until SIGINT or SIGTERM: each click is a step, run on the main thread and printed
// as a script's steps are; the page follows the panel and lists every spoken text as a caption.
int serve(Host& host, CaptionSink& captions, const HostOptions& options,
    const std::shared_ptr<const speech::SpokenClips>& clips)
{
    // Without clips there is nothing to play, so neither the page nor its captions offer sound.
    const bool sound = clips != nullptr;
    hostkit::ServeLoop loop(options.command_line.real_clock);
    // The server's step handler calls publish, so publish has to exist before the server does. The
    // pointer stays null until the server is built, and publish does nothing until then.
    hostkit::ScreenServer* server_ref = nullptr;
    const auto publish = [&] {
        if (server_ref != nullptr) {
            server_ref->publish_screen(write_html(host.screen()));
        }
    };
    // The callbacks answer, in order, a request for the whole page, a step, a caption's sound and
    // the current screen. The sound callback touches only the clips and the atomic count, not the
    // caption list.
    hostkit::ScreenServer server(
        { [&] { return page_html(host, captions, true, sound); },
            [&](std::string_view text) -> support::Status {
                auto parsed = parse_script(text, hostkit::ScriptForm::command_line);
                if (!parsed.ok()) {
                    return std::move(parsed).status();
                }
                const std::vector<Step>& steps = parsed.value();
                // Checked before anything runs, so "stop; wait 1" is refused as a whole rather
                // than half performed. A request with no step is refused too.
                if (steps.size() != 1) {
                    return { support::Code::invalid_input, "a request carries one step" };
                }
                support::Status problem = host.perform(steps.front());
                // Published even when the step failed; the failure itself goes back to whoever
                // sent the request.
                publish();
                return problem;
            },
            [&captions, clips](std::uint64_t number) -> std::optional<std::string> {
                // A number not spoken yet is answered at once instead of waiting for a sound
                // nobody has asked the synthesiser for.
                if (!clips || number > captions.spoken()) {
                    return std::nullopt;
                }
                return clips->wav(number, kSoundWait);
            },
            [&] { return write_html(host.screen()); } },
        loop);
    server_ref = &server;
    // Sends each text to the page while the step that caused it is still running, together with
    // the panel at that moment. The caption is copied because the stored one is const and
    // page_html adds the address itself.
    captions.on_caption([&](const hostkit::Caption& caption) {
        hostkit::Caption sent = caption;
        if (sound) {
            sent.audio = sound_address(captions.spoken());
        }
        server.publish_caption(hostkit::caption_html(sent));
        publish();
    });
    if (const support::Status started = server.start(*options.command_line.serve); !started.ok()) {
        std::fprintf(stderr, "quickpane_host: %s\n", support::visible(started.message()).c_str());
        // The listener refers to this function's server, while the sink lives on in run, so it
        // must be removed on this path as well.
        captions.on_caption(nullptr);
        return 1;
    }
    // On the real clock the module's own timers change the panel between steps.
    dispatch::TimerId next_refresh = 0;
    // Each call posts the next one, and next_refresh follows the newest timer so that the right
    // one can be cancelled. The function refers to itself and to other locals, so no timer may be
    // left pending when serve returns.
    std::function<void()> refresh = [&] {
        publish();
        next_refresh = dispatch::main_queue().post_after(kRefresh, refresh);
    };
    // On the virtual clock no refresh is posted; the page is then updated by steps and captions
    // alone.
    if (options.command_line.real_clock) {
        next_refresh = dispatch::main_queue().post_after(kRefresh, refresh);
    }
    // A warning only: the server has already started and keeps running.
    if (const std::string warning = hostkit::network_warning(*options.command_line.serve); !warning.empty()) {
        std::fprintf(stderr, "quickpane_host: %s\n", support::visible(warning).c_str());
    }
    publish();
    std::fprintf(stdout, "serving %s\n", server.url().c_str());
    std::fflush(stdout);
    loop.run();
    // Zero means that no refresh was ever posted.
    if (next_refresh != 0) {
        dispatch::main_queue().cancel(next_refresh);
    }
    // The server stops first, and the listener is removed while the server object it refers to
    // still exists.
    server.stop();
    captions.on_caption(nullptr);
    return 0;
}

constexpr const char* kStepsHelp = "  show                 what the screen reader finds\n"
                                   "  tap record           tap the record button\n"
                                   "  select N             tap the row show numbers N\n"
                                   "  stop                 stop recording\n"
                                   "  wait S               let S seconds pass\n"
                                   "  transition collapsed=BOOL recording=BOOL, counting-down BOOL\n"
                                   "                       call the module's own methods\n"
                                   "  validations          the checks the accessibility runtime recorded\n"
                                   "  help, quit\n"
                                   "Several steps on a line are separated by \";\".\n";

// Reads lines until quit or the end of input. A line that cannot be parsed or performed is
// reported and the prompt goes on, so mistakes typed here do not change the exit status.
void run_interactive(Host& host)
{
    hostkit::Prompt prompt("quickpane_host", "the quick panel's recording module");
    while (const std::optional<std::string> line = prompt.read_line()) {
        const hostkit::PromptWord word = hostkit::prompt_word(*line);
        if (word == hostkit::PromptWord::quit) {
            return;
        }
        if (word == hostkit::PromptWord::help) {
            std::fputs(kStepsHelp, stdout);
            continue;
        }
        // The whole line is parsed before any of it runs, so an error in its last step keeps the
        // first from running too.
        const auto parsed = parse_script(*line, hostkit::ScriptForm::command_line);
        if (!parsed.ok()) {
            std::fprintf(stderr, "quickpane_host: %s\n", support::visible(parsed.message()).c_str());
            continue;
        }
        // The first failure drops the rest of the line: if "select 9; stop" finds no ninth
        // element, stop is not performed.
        for (const Step& step : parsed.value()) {
            if (const support::Status problem = host.perform(step); !problem.ok()) {
                std::fprintf(stderr, "quickpane_host: %s: %s\n", support::visible(step.text).c_str(),
                    support::visible(problem.message()).c_str());
                break;
            }
        }
    }
}

int run(const HostOptions& options, const std::string& source, const std::vector<Step>& steps)
{
    // The target is checked before any step runs, so a page that may not be written is reported
    // early. The same object writes the page at the end.
    hostkit::PageFile html;
    if (!options.command_line.html_file.empty()) {
        if (const support::Status checked
            = html.check(options.command_line.html_file, options.command_line.force);
            !checked.ok()) {
            std::fprintf(stderr, "quickpane_host: %s\n", checked.message().c_str());
            return 1;
        }
    }
    auto speech = speech::HostSpeech::prepare(options.speech);
    if (!speech.ok()) {
        std::fprintf(stderr, "quickpane_host: %s\n", support::visible(speech.message()).c_str());
        return 1;
    }
    for (const std::string& note : speech->notes()) {
        std::fprintf(stderr, "quickpane_host: %s\n", support::visible(note).c_str());
    }
    // The platform's classes take their names before a plug-in can.
    for (support::Status (*registration)() : { &register_classes, &ax::register_classes }) {
        if (const support::Status registered = registration(); !registered) {
            std::fprintf(stderr, "quickpane_host: %s\n", support::visible(registered.message()).c_str());
            return 1;
        }
    }
    Host host(source, stdout);
    if (!options.without_plugin) {
        const std::string path = options.plugin.empty() ? default_plugin() : options.plugin;
        if (const support::Status loaded = host.load_plugin(path); !loaded.ok()) {
            std::fprintf(stderr, "quickpane_host: cannot load %s: %s\n", support::visible(path).c_str(),
                support::visible(loaded.message()).c_str());
            return 1;
        }
    }
    // Both count from here, so the steps' times and the spoken texts' times agree.
    const auto console = std::make_shared<ax::ConsoleSpeechSink>(stdout);
    // Restarting the count here leaves the time spent loading the plug-in out of the printed
    // times.
    host.start_clock();
    // What is spoken goes where the speech options say, and is kept as a caption for the page.
    const auto sink = std::make_shared<CaptionSink>(speech->start(console, host.origin()), host);
    // The previous sink is kept to be put back below, before the local host that this sink refers
    // to is destroyed.
    const auto previous_sink = ax::SetSpeechSink(sink);
    int status = host.run(steps);
    if (hostkit::takes_steps_at_prompt(options.command_line)) {
        run_interactive(host);
    }
    // The page is written, and the panel served, only if all went well so far. A failed write also
    // keeps the server from starting.
    if (status == 0 && !options.command_line.html_file.empty() && !write_html_file(host, *sink, html)) {
        status = 1;
    }
    if (status == 0 && options.command_line.serve) {
        status = serve(host, *sink, options, speech->clips());
    }
    ax::SetSpeechSink(previous_sink);
    // Runs even after a failed step, so the speech is finished either way. Its own failure gives 1
    // only if the status was still 0; a 2 from the steps stays 2.
    if (const support::Status ended = speech->finish(); !ended.ok()) {
        std::fprintf(stderr, "quickpane_host: %s\n", support::visible(ended.message()).c_str());
        status = status == 0 ? 1 : status;
    }
    return status;
}

} // namespace

// Answers 2 when the command line or the steps cannot be read, before a host exists; otherwise the
// status comes from run, or is 0 for help and version.
int run_program(std::span<char*> arguments)
{
    // Lines appear as they happen, and in order with the messages on stderr.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const support::Result<HostOptions> options = parse_host_options(arguments);
    if (!options.ok()) {
        hostkit::print_usage_error("quickpane_host", options.message());
        return 2;
    }
    const hostkit::CommandLine& command_line = options->command_line;
    if (command_line.asks == hostkit::CommandLine::Asks::help) {
        std::fputs(host_usage, stdout);
        std::fputs(host_help, stdout);
        return 0;
    }
    if (command_line.asks == hostkit::CommandLine::Asks::version) {
        hostkit::print_version("quickpane_host");
        return 0;
    }
    // Comes before run starts the speech and the server, because on POSIX a new thread inherits
    // the signal mask of the thread that creates it.
    if (command_line.serve) {
        hostkit::block_stop_signals();
    }
    const auto script = hostkit::read_steps(command_line);
    if (!script.ok()) {
        std::fprintf(stderr, "quickpane_host: %s\n", support::visible(script.message()).c_str());
        return 2;
    }
    std::vector<Step> steps;
    // Names the steps in error messages when no text with a source of its own was given.
    std::string source = "-c";
    // No text is not an error: the steps stay empty, and run may still open a prompt, write a page
    // or serve.
    if (const std::optional<hostkit::StepsText>& given = script.value()) {
        auto parsed = parse_script(given->text, given->form, given->source);
        if (!parsed.ok()) {
            std::fprintf(stderr, "quickpane_host: %s\n", support::visible(parsed.message()).c_str());
            return 2;
        }
        steps = std::move(parsed).value();
        source = given->source;
    }
    // Optional so that it is made only when wanted yet lives until the function returns. It must
    // be in place before run builds the host, whose constructor already reads the clock.
    std::optional<dispatch::VirtualTime> virtual_time;
    if (!command_line.real_clock) {
        virtual_time.emplace();
    }
    return run(*options, source, steps);
}

} // namespace quickpane
