#include "app.h"

#include "host.h"
#include "options.h"
#include "script.h"

#include "dispatch/dispatch.h"
#include "edvira/classes.h"
#include "edvira/data_store.h"
#include "edvira/world.h"
#include "foundation/classes.h"
#include "foundation/locale.h"
#include "hostkit/files.h"
#include "settings_host/bundle.h"
#include "settings_host/classes.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <string>

namespace settings_host {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

struct Options {
    std::string world;
    std::string store;
    std::string bundle;
    std::string language;
    std::string script_file;
    std::optional<std::string> steps;
    bool real_time = false;
};

void print_usage(std::FILE* to)
{
    std::fputs(kUsage, to);
}

std::optional<Options> parse_options(std::span<char*> arguments)
{
    Options options;
    const int argc = static_cast<int>(arguments.size());
    optind = 0; // a whole new scan, whatever a scan before this one left behind
    int c = 0;
    // Options are read on the main thread before any other thread starts.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    while ((c = getopt_long(argc, arguments.data(), kShortOptions, kLongOptions, nullptr)) != -1) {
        switch (c) {
        case 'w':
            options.world = optarg;
            break;
        case 's':
            options.store = optarg;
            break;
        case 'b':
            options.bundle = optarg;
            break;
        case 'l':
            options.language = optarg;
            break;
        case 'f':
            options.script_file = optarg;
            break;
        case 'c':
            options.steps = optarg;
            break;
        case 'r':
            options.real_time = true;
            break;
        case 'h':
            print_usage(stdout);
            // Still reading options: no other thread runs yet.
            // NOLINTNEXTLINE(concurrency-mt-unsafe)
            std::exit(0);
        default:
            return std::nullopt;
        }
    }
    if (optind != argc || (options.steps && !options.script_file.empty())) {
        return std::nullopt;
    }
    return options;
}

// The store: a file, or memory; a world replaces its content (and may make the file).
std::shared_ptr<edvira::Store> open_store(const Options& options, int& status)
{
    edvira::Result<std::unique_ptr<edvira::Store>> opened
        = edvira::Store::open(options.store, edvira::OpenOptions { .create = !options.world.empty() });
    if (!opened.ok()) {
        std::fprintf(stderr, "settings_host: %s\n", opened.error.c_str());
        status = kExitFailure;
        return nullptr;
    }
    std::shared_ptr<edvira::Store> storage = std::move(*opened.value);
    if (!options.world.empty()) {
        const std::string error = edvira::import_world_file(*storage, options.world);
        if (!error.empty()) {
            std::fprintf(stderr, "settings_host: %s\n", error.c_str());
            status = kExitBadInput;
            return nullptr;
        }
    }
    return storage;
}

struct Script {
    std::string source; // "-c", "stdin" or the file, for messages
    ParsedScript parsed;
};

// The script, checked whole before anything runs; none on a read or parse error.
std::optional<Script> read_script(const Options& options)
{
    Script script;
    if (options.steps) {
        script.source = "-c";
        script.parsed = parse_script(*options.steps, hostkit::ScriptForm::command_line);
    } else {
        script.source = options.script_file.empty() ? "stdin" : options.script_file;
        const std::optional<std::string> text = options.script_file.empty()
            ? hostkit::read_standard_input()
            : hostkit::read_text_file(options.script_file);
        if (!text) {
            std::fprintf(stderr, "settings_host: %s: cannot be read\n", script.source.c_str());
            return std::nullopt;
        }
        script.parsed = parse_script(*text, hostkit::ScriptForm::file);
    }
    if (!script.parsed.error.empty()) {
        std::fprintf(stderr, "settings_host: %s:%s\n", script.source.c_str(), script.parsed.error.c_str());
        return std::nullopt;
    }
    return script;
}

// The bundle in the plug-in folder, found from the program's own folder (built or installed).
std::string default_bundle()
{
    return (hostkit::program_directory() / HANDSET_PLUGIN_DIR / "EdviraSettings.bundle")
        .lexically_normal()
        .string();
}

// Loads the pane's bundle and answers its principal class, a list page; null after a message.
const rt::Class* open_principal(const Options& options)
{
    // The platform's classes take their names before a plug-in can.
    for (rt::Status (*registration)() :
        { &settings_host::register_classes, &edvira::register_classes, &foundation::register_classes }) {
        if (const rt::Status registered = registration(); !registered) {
            std::fprintf(stderr, "settings_host: %s\n", registered.message().c_str());
            return nullptr;
        }
    }
    std::string error;
    const std::string bundle_dir = options.bundle.empty() ? default_bundle() : options.bundle;
    const std::shared_ptr<Bundle> bundle = Bundle::open(bundle_dir, error);
    if (bundle) {
        error = bundle->load();
    }
    const rt::Class* principal
        = bundle && error.empty() ? rt::Class::named(bundle->principalClassName()) : nullptr;
    if (principal == nullptr || !principal->is_subclass_of(ListController::runtime_class())) {
        std::fprintf(stderr, "settings_host: %s\n",
            !error.empty() ? error.c_str()
                           : (bundle_dir + ": no list page class \""
                               + (bundle ? bundle->principalClassName() : std::string()) + "\"")
                                 .c_str());
        return nullptr;
    }
    return principal;
}

// The open pane, the store it reads, and the clock its steps run on.
class Session {
public:
    Session(const rt::Class& principal, edvira::Store& storage, const EDVDataStore& store, bool real_time)
        : storage_(storage)
        , store_(store)
        , real_time_(real_time)
        , host_(std::make_shared<Host>(stdout))
    {
        host_->open(principal.create());
    }
    ~Session()
    {
        finish_queued_work();
        report_store_failures();
        host_->close();
        settle();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Performs one step and lets the work it made due run. Answers why the step cannot be done,
    // or the empty text; a pane that cannot go on sets failed().
    std::string perform(const Step& step)
    {
        std::string problem;
        try {
            problem = host_->perform(step);
        } catch (const rt::MessageError& failure) {
            // A page that names a method its target lacks: the pane cannot go on.
            std::fprintf(stderr, "settings_host: %s\n", failure.what());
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

private:
    // Each distinct error of the store file is reported once, after the output of the step it
    // happened in.
    void report_store_failures()
    {
        for (const std::string& failure : storage_.take_failures()) {
            if (reported_.insert(failure).second) {
                std::fflush(stdout);
                std::fprintf(stderr, "settings_host: store: %s\n", failure.c_str());
            }
        }
    }

    // Lets the work already queued finish before the program exits, so that a write the user made
    // is not dropped: on the virtual clock everything the store and the main queue hold runs (time
    // moves on to each answer's moment, a day at most); on the real clock the writes in flight are
    // waited for, two seconds at most.
    void finish_queued_work()
    {
        const dispatch::Duration step = std::chrono::milliseconds(100);
        if (real_time_) {
            const dispatch::TimePoint deadline = main_queue_.clock().now() + std::chrono::seconds(2);
            while (store_.pendingWrites() > 0 && main_queue_.clock().now() < deadline) {
                main_queue_.run_for(step);
            }
            return;
        }
        const dispatch::TimePoint deadline = main_queue_.clock().now() + std::chrono::hours(24);
        while (main_queue_.clock().now() < deadline) {
            if (store_.pendingAnswers() == 0 && main_queue_.run_pending() == 0) {
                return;
            }
            main_queue_.run_for(step);
        }
    }

    // Lets the work that falls due now run (the store's answers, the tasks they post) before the
    // next step; on the virtual clock that takes the smallest step of time.
    void settle() { main_queue_.run_for(dispatch::Duration(1)); }

    edvira::Store& storage_;
    const EDVDataStore& store_;
    const bool real_time_;
    dispatch::Queue& main_queue_ = dispatch::main_queue();
    std::shared_ptr<Host> host_;
    bool failed_ = false;
    std::set<std::string> reported_;
};

int run_script(Session& session, const Script& script)
{
    for (const Step& step : script.parsed.steps) {
        std::fprintf(stdout, "> %s\n", step.text.c_str());
        const std::string problem = session.perform(step);
        if (session.failed()) {
            return kExitFailure;
        }
        if (!problem.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "settings_host: %s:%d: %s: %s\n", script.source.c_str(), step.line,
                step.text.c_str(), problem.c_str());
            return kExitBadInput;
        }
    }
    return 0;
}

int run_interactive(Session& session)
{
    std::string line;
    for (std::fputs("> ", stdout), std::fflush(stdout); std::getline(std::cin, line);
         std::fputs("> ", stdout), std::fflush(stdout)) {
        const ParsedScript typed = parse_script(line, hostkit::ScriptForm::command_line);
        if (!typed.error.empty()) {
            std::fprintf(
                stderr, "settings_host: %s\n", typed.error.substr(typed.error.find(": ") + 2).c_str());
            continue;
        }
        for (const Step& step : typed.steps) {
            const std::string problem = session.perform(step);
            if (session.failed()) {
                return kExitFailure;
            }
            if (!problem.empty()) {
                std::fprintf(stderr, "settings_host: %s: %s\n", step.text.c_str(), problem.c_str());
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
    const std::shared_ptr<edvira::Store> storage = open_store(options, status);
    if (!storage) {
        return status;
    }
    const bool interactive = !options.steps && options.script_file.empty() && isatty(STDIN_FILENO) != 0;
    std::optional<Script> script;
    if (!interactive && !(script = read_script(options))) {
        return kExitBadInput;
    }
    const rt::Class* principal = open_principal(options);
    if (principal == nullptr) {
        return kExitFailure;
    }
    const std::shared_ptr<EDVDataStore> store = EDVDataStore::install(storage, clock);
    {
        Session session(*principal, *storage, *store, options.real_time);
        status = interactive ? run_interactive(session) : run_script(session, *script);
    }
    EDVDataStore::uninstall();
    return status;
}

} // namespace

int run_program(std::span<char*> arguments)
{
    const std::optional<Options> options = parse_options(arguments);
    if (!options) {
        print_usage(stderr);
        return kExitBadInput;
    }
    if (!options->language.empty()) {
        Bundle::setPreferredLanguage(options->language);
        foundation::set_current_locale(options->language);
    }
    if (options->real_time) {
        return run(*options, dispatch::clock());
    }
    dispatch::VirtualTime time;
    return run(*options, time.clock());
}

} // namespace settings_host
