#include "app.h"

#include "host.h"
#include "options.h"
#include "script.h"
#include "words.h"

#include "dispatch/dispatch.h"
#include "edvira/classes.h"
#include "edvira/data_store.h"
#include "edvira/world.h"
#include "foundation/classes.h"
#include "foundation/locale.h"
#include "hostkit/files.h"
#include "hostkit/html.h"
#include "hostkit/options.h"
#include "hostkit/prompt.h"
#include "hostkit/serve.h"
#include "hostkit/text.h"
#include "settings_host/bundle.h"
#include "settings_host/classes.h"
#include "support/visible.h"

#include <malloc.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>

namespace settings_host {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;
// The rows of each long list on a served screen as it is sent: more than a phone's screen holds, so
// the page has rows to show before it asks for the ones around them.
constexpr std::size_t kServedWindow = 60;

struct Options {
    hostkit::CommandLine command_line;
    std::string world;
    std::string store;
    std::string bundle;
    std::string language;
};

constexpr const char* kStepsHelp = "  show        show the page\n"
                                   "  tap N       tap row N (a link opens its page, a switch flips)\n"
                                   "  toggle N    flip the switch in row N\n"
                                   "  link        follow the link under the rows\n"
                                   "  done        close the sheet that is shown\n"
                                   "  back        go back to the page before\n"
                                   "  reload      have the page make its rows again\n"
                                   "  wait S      let S seconds pass\n"
                                   "  help, quit\n"
                                   "Several steps on a line are separated by \";\".\n";

// One line on standard error, whatever the message holds.
void report(std::string_view message)
{
    std::fprintf(stderr, "settings_host: %s\n", support::visible(message).c_str());
}

// The options, or why they cannot be taken.
support::Result<Options> parse_options(std::span<char* const> arguments)
{
    Options options;
    auto parsed = hostkit::parse_command_line(arguments, kOwnOptions, [&](int key, std::string_view value) {
        switch (key) {
        case 'w':
            options.world = value;
            break;
        case 's':
            options.store = value;
            break;
        case 'b':
            options.bundle = value;
            break;
        case 'l':
            options.language = value;
            break;
        default:
            break;
        }
        return std::string();
    });
    if (!parsed.ok()) {
        return std::move(parsed).status();
    }
    options.command_line = std::move(parsed.value());
    return options;
}

// The store: a file, or memory; a world replaces its content (and may make the file).
// Removes a store file this run made, and the journal's files beside it.
void remove_store_file(const std::string& file)
{
    std::error_code ignored;
    for (const char* suffix : { "", "-wal", "-shm", "-journal" }) {
        std::filesystem::remove(file + suffix, ignored);
    }
}

std::shared_ptr<edvira::Store> open_store(const Options& options, int& status)
{
    // A world makes a new store file; it never replaces the data of one that holds a store already.
    // A file that is no store at all is the store's to refuse, first.
    std::error_code ignored;
    const bool held
        = !options.store.empty() && std::filesystem::file_size(options.store, ignored) > 0 && !ignored;
    // A file made for a world that cannot be imported is not left behind.
    const bool made_here = !options.store.empty() && !options.world.empty()
        && !std::filesystem::exists(std::filesystem::symlink_status(options.store, ignored));
    support::Result<std::unique_ptr<edvira::Store>> opened
        = edvira::Store::open(options.store, edvira::OpenOptions { .create = !options.world.empty() });
    if (!opened.ok()) {
        // The new store of a world's import is the import's store: its failure reads as one.
        const std::string unmade = options.store + ": cannot become a store: ";
        if (made_here && opened.message().starts_with(unmade)) {
            report(
                options.world + ": store: " + options.store + ": " + opened.message().substr(unmade.size()));
        } else {
            report(opened.message());
        }
        if (made_here) {
            remove_store_file(options.store);
        }
        status = kExitFailure;
        return nullptr;
    }
    if (held && !options.world.empty()) {
        report("--world and --store: " + options.store
            + " holds data already, which the world would replace (open it without --world, or name a new "
              "file)");
        status = kExitBadInput;
        return nullptr;
    }
    std::shared_ptr<edvira::Store> storage = std::move(*opened);
    if (!options.world.empty()) {
        if (const support::Status imported = edvira::import_world_file(*storage, options.world);
            !imported.ok()) {
            report(imported.message());
            // The store keeps the failures of its file (a full disk): those are not the world's.
            status = storage->take_failures().empty() ? kExitBadInput : kExitFailure;
            if (made_here) {
                storage.reset();
                remove_store_file(options.store);
            }
            return nullptr;
        }
    }
    return storage;
}

struct Script {
    std::string source; // "-c", "stdin" or the file, for messages
    std::vector<Step> steps;
};

// The script, checked whole before anything runs; none after a message on a read or parse error.
std::optional<Script> read_script(const hostkit::CommandLine& command_line)
{
    const auto text = hostkit::read_steps(command_line);
    if (!text.ok()) {
        report(text.message());
        return std::nullopt;
    }
    Script script;
    if (const std::optional<hostkit::StepsText>& given = text.value()) {
        script.source = given->source;
        auto parsed = parse_script(given->text, given->form, given->source);
        if (!parsed.ok()) {
            report(parsed.message());
            return std::nullopt;
        }
        script.steps = std::move(parsed).value();
    }
    return script;
}

// The bundle in the plug-in folder, found from the program's own folder (built or installed).
std::string default_bundle()
{
    return hostkit::beside_program(HANDSET_PLUGIN_DIR "/EdviraSettings.bundle");
}

// Loads the pane's bundle and answers its principal class, a list page; null after a message.
const rt::Class* open_principal(const Options& options)
{
    // The platform's classes take their names before a plug-in can.
    for (support::Status (*registration)() :
        { &settings_host::register_classes, &edvira::register_classes, &foundation::register_classes }) {
        if (const support::Status registered = registration(); !registered) {
            report(registered.message());
            return nullptr;
        }
    }
    const std::string bundle_dir = options.bundle.empty() ? default_bundle() : options.bundle;
    const support::Result<std::shared_ptr<Bundle>> bundle = Bundle::open(bundle_dir);
    const support::Status loaded = bundle.ok() ? (*bundle)->load() : bundle.status();
    if (!loaded.ok()) {
        report(loaded.message());
        return nullptr;
    }
    const rt::Class* principal = rt::Class::named((*bundle)->principalClassName());
    if (principal == nullptr || !principal->is_subclass_of(ListController::runtime_class())) {
        report(bundle_dir + ": no list page class "
            + support::quoted(hostkit::clipped((*bundle)->principalClassName())));
        return nullptr;
    }
    return principal;
}

// The open pane, the store it reads, and the clock its steps run on.
class Session {
public:
    Session(const rt::Class& principal, edvira::Store& storage, const EDVDataStore& store, bool real_time,
        const HostWords& words)
        : storage_(storage)
        , store_(store)
        , real_time_(real_time)
        , words_(words)
        , host_(std::make_shared<Host>(stdout))
    {
        host_->open(principal.create());
    }
    ~Session()
    {
        if (!closed_) {
            close();
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Lets the work already queued finish, reports what the store failed at or did not save, and
    // closes the pane; false when a write the user made was not saved.
    bool close()
    {
        closed_ = true;
        const std::string unsaved = finish_queued_work(main_queue_, store_, real_time_);
        report_store_failures();
        if (!unsaved.empty()) {
            std::fflush(stdout);
            report(unsaved);
        }
        host_->close_at_exit();
        settle();
        return unsaved.empty();
    }

    // Performs one step and lets the work it made due run; a failure says why the step cannot be
    // done, and a pane that cannot go on sets failed().
    support::Status perform(const Step& step)
    {
        support::Status problem;
        try {
            problem = host_->perform(step);
        } catch (const rt::MessageError& failure) {
            // A page that names a method its target lacks: the pane cannot go on.
            report(hostkit::clipped(failure.what(), 400));
            failed_ = true;
            return {};
        }
        if (step.kind == Step::Kind::wait) {
            main_queue_.run_for(
                std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(step.seconds)));
        }
        settle();
        report_store_failures();
        return problem;
    }
    bool failed() const { return failed_; }

    // Served, a long list holds a window of its rows and the page asks for the others as it
    // scrolls; a file has no server to ask, and holds them all.
    std::string screen_html(bool live)
    {
        SettingsScreen screen = live ? host_->screen(kServedWindow) : host_->screen();
        screen.language = words_.language;
        return write_html(screen);
    }
    std::string page_html(bool live)
    {
        hostkit::HtmlPage page { words_.settings, screen_html(live), false, {}, live };
        page.language = words_.language;
        return hostkit::html_document(page);
    }
    std::optional<std::string> rows_html(const hostkit::RowRange& range)
    {
        const std::optional<ScreenGroup> rows = host_->rows(range.list, range.from, range.count);
        return rows ? std::optional<std::string>(write_list_html(*rows)) : std::nullopt;
    }
    // Called on the main thread when a page reloads its rows by itself.
    void on_change(std::function<void()> changed) { host_->set_change_handler(std::move(changed)); }

private:
    // Each distinct error of the store file is reported once, after the output of the step it
    // happened in.
    void report_store_failures()
    {
        for (const std::string& failure : storage_.take_failures()) {
            if (reported_.insert(failure).second) {
                std::fflush(stdout);
                report("store: " + failure);
            }
        }
    }

    // Lets the work that falls due now run (the store's answers, the tasks they post) before the
    // next step; on the virtual clock that takes the smallest step of time.
    void settle() { main_queue_.run_for(dispatch::Duration(1)); }

    edvira::Store& storage_;
    const EDVDataStore& store_;
    const bool real_time_;
    const HostWords& words_;
    dispatch::Queue& main_queue_ = dispatch::main_queue();
    std::shared_ptr<Host> host_;
    bool failed_ = false;
    bool closed_ = false;
    std::set<std::string> reported_;
};

int run_script(Session& session, const Script& script)
{
    for (const Step& step : script.steps) {
        std::fprintf(stdout, "> %s\n", support::visible(step.text).c_str());
        // What each step printed is out before anything it does can end the program.
        std::fflush(stdout);
        const support::Status problem = session.perform(step);
        std::fflush(stdout);
        if (session.failed()) {
            problem.ignore();
            return kExitFailure;
        }
        if (!problem.ok()) {
            report(script.source + ":" + std::to_string(step.line) + ": " + step.text + ": "
                + problem.message());
            return kExitBadInput;
        }
    }
    return 0;
}

bool write_html_file(Session& session, hostkit::PageFile& file)
{
    if (const support::Status written = file.write(session.page_html(false)); !written.ok()) {
        std::fprintf(stderr, "settings_host: %s\n", written.message().c_str());
        return false;
    }
    return true;
}

// Serves the pane until SIGINT or SIGTERM: each click is a step, run on the main thread as a
// script's steps are and echoed the same way; the page follows every change of the screen.
int serve(Session& session, const hostkit::ServeAddress& where, bool real_clock)
{
    hostkit::ServeLoop loop(real_clock);
    hostkit::ScreenServer* server_ref = nullptr;
    bool failed = false;
    const auto publish = [&] {
        if (server_ref != nullptr) {
            server_ref->publish_screen(session.screen_html(true));
        }
    };
    hostkit::ScreenServer server(
        { [&] { return session.page_html(true); },
            [&](std::string_view text) -> support::Status {
                auto parsed = parse_script(text, hostkit::ScriptForm::command_line);
                if (!parsed.ok()) {
                    return std::move(parsed).status();
                }
                if (parsed.value().size() != 1) {
                    return { support::Code::invalid_input, "a request carries one step" };
                }
                const Step& step = parsed.value().front();
                std::fprintf(stdout, "> %s\n", support::visible(step.text).c_str());
                std::fflush(stdout);
                support::Status problem = session.perform(step);
                if (session.failed()) {
                    failed = true;
                    loop.stop();
                }
                publish();
                return problem;
            },
            {}, [&] { return session.screen_html(true); },
            [&](const hostkit::RowRange& range) { return session.rows_html(range); } },
        loop);
    server_ref = &server;
    bool change_pending = false;
    session.on_change([&] {
        if (!change_pending) {
            change_pending = true;
            loop.post([&] {
                change_pending = false;
                publish();
            });
        }
    });
    if (const support::Status started = server.start(where); !started.ok()) {
        report(started.message());
        session.on_change(nullptr);
        return kExitFailure;
    }
    if (const std::string warning = hostkit::network_warning(where); !warning.empty()) {
        report(warning);
    }
    publish();
    std::fprintf(stdout, "serving %s\n", server.url().c_str());
    std::fflush(stdout);
    loop.run();
    server.stop();
    session.on_change(nullptr);
    return failed ? kExitFailure : 0;
}

int run_interactive(Session& session)
{
    hostkit::Prompt prompt("settings_host", "the settings pane");
    while (const std::optional<std::string> line = prompt.read_line()) {
        const hostkit::PromptWord word = hostkit::prompt_word(*line);
        if (word == hostkit::PromptWord::quit) {
            return 0;
        }
        if (word == hostkit::PromptWord::help) {
            std::fputs(kStepsHelp, stdout);
            continue;
        }
        const auto typed = parse_script(*line, hostkit::ScriptForm::command_line);
        if (!typed.ok()) {
            report(typed.message());
            continue;
        }
        for (const Step& step : typed.value()) {
            const support::Status problem = session.perform(step);
            std::fflush(stdout);
            if (session.failed()) {
                problem.ignore();
                return kExitFailure;
            }
            if (!problem.ok()) {
                report(step.text + ": " + problem.message());
                break;
            }
        }
    }
    return 0;
}

// Everything that needs the clock, so that it ends before the clock does.
int run(const Options& options, dispatch::Clock& clock)
{
    int status = 0;
    const hostkit::CommandLine& command_line = options.command_line;
    hostkit::PageFile html;
    if (!command_line.html_file.empty()) {
        if (const support::Status checked = html.check(command_line.html_file, command_line.force);
            !checked.ok()) {
            std::fprintf(stderr, "settings_host: %s\n", checked.message().c_str());
            return kExitFailure;
        }
    }
    std::shared_ptr<edvira::Store> storage = open_store(options, status);
    if (!storage) {
        return status;
    }
    // A served pane takes its steps from the page; a script, if given, runs first.
    const bool interactive = hostkit::takes_steps_at_prompt(command_line);
    std::optional<Script> script;
    if (!interactive && !(script = read_script(command_line))) {
        return kExitBadInput;
    }
    const rt::Class* principal = open_principal(options);
    if (principal == nullptr) {
        return kExitFailure;
    }
    const std::shared_ptr<EDVDataStore> store = EDVDataStore::install(storage, clock);
    {
        Session session(
            *principal, *storage, *store, command_line.real_clock, host_words(Bundle::preferredLanguage()));
        status = interactive ? run_interactive(session) : run_script(session, *script);
        if (status == 0 && !command_line.html_file.empty() && !write_html_file(session, html)) {
            status = kExitFailure;
        }
        if (status == 0 && command_line.serve) {
            status = serve(session, *command_line.serve, command_line.real_clock);
        }
        if (!session.close() && status == 0) {
            status = kExitFailure;
        }
    }
    EDVDataStore::uninstall();
    // The data store is left as the storage's last owner, so that the file closes while its worker
    // stops.
    storage.reset();
    return status;
}

} // namespace

std::string finish_queued_work(dispatch::Queue& queue, const EDVDataStore& store, bool real_time)
{
    const dispatch::Duration step = std::chrono::milliseconds(100);
    const dispatch::TimePoint deadline
        = queue.clock().now() + (real_time ? dispatch::Duration(kRealTimeExitWait) : std::chrono::hours(24));
    while (queue.clock().now() < deadline) {
        const bool idle = real_time ? store.pendingWrites() == 0
                                    : (store.pendingAnswers() == 0 && queue.run_pending() == 0);
        if (idle) {
            break;
        }
        queue.run_for(step);
    }
    std::string unsaved;
    for (const std::string& subject : store.pendingWriteSubjects()) {
        unsaved += (unsaved.empty() ? "" : ", ") + subject;
    }
    if (unsaved.empty()) {
        return {};
    }
    return unsaved + " was not saved: the store did not answer within "
        + (real_time ? std::to_string(kRealTimeExitWait.count()) + " seconds" : "a day");
}

int run_program(std::span<char*> arguments)
{
    // The host's few threads (the store's worker, the import's reader, the served screen's) share one
    // heap: each would otherwise reserve and set up a heap of its own on its first allocation, inside
    // the round trip the pane waits for, and take it down at exit.
    (void)mallopt(M_ARENA_MAX, 1); // NOLINT(concurrency-mt-unsafe): before the host starts any thread
    const support::Result<Options> options = parse_options(arguments);
    if (!options.ok()) {
        hostkit::print_usage_error("settings_host", options.message());
        return kExitBadInput;
    }
    const hostkit::CommandLine& command_line = options->command_line;
    if (command_line.asks == hostkit::CommandLine::Asks::help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (command_line.asks == hostkit::CommandLine::Asks::version) {
        hostkit::print_version("settings_host");
        return 0;
    }
    if (command_line.serve) {
        hostkit::block_stop_signals();
    }
    if (!options->language.empty()) {
        // A language the host has no words in is shown in English, and the pane with it.
        const std::string_view shown = host_words(options->language).language;
        if (shown != primary_language(options->language)) {
            report("--lang " + support::quoted(hostkit::clipped(options->language))
                + ": no such language here (en, de); English is shown");
        }
        Bundle::setPreferredLanguage(shown);
        foundation::set_current_locale(shown);
    }
    if (command_line.real_clock) {
        return run(*options, dispatch::clock());
    }
    dispatch::VirtualTime time;
    return run(*options, time.clock());
}

} // namespace settings_host
