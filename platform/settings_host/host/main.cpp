// settings_host: opens a settings pane from its bundle on an Edvira data store and shows its
// pages as text, driven by a script of steps or, on a terminal, by steps typed at a prompt.
#include "host.h"
#include "script.h"

#include <edvira/data_store.h>
#include <edvira/world.h>
#include <foundation/locale.h>
#include <settings_host/bundle.h>

#include <dispatch/dispatch.h>

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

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
    std::fprintf(to,
        "usage: settings_host [--world FILE | --store FILE] [--bundle DIR] [--lang LANG]\n"
        "                     [--script FILE | -c STEPS] [--real-time]\n"
        "steps: show, tap N, toggle N, link, done, back, reload, wait SECONDS\n");
}

std::optional<Options> parse_options(int argc, char** argv)
{
    static const option long_options[] = {
        { "world", required_argument, nullptr, 'w' },
        { "store", required_argument, nullptr, 's' },
        { "bundle", required_argument, nullptr, 'b' },
        { "lang", required_argument, nullptr, 'l' },
        { "script", required_argument, nullptr, 'f' },
        { "real-time", no_argument, nullptr, 'r' },
        { "help", no_argument, nullptr, 'h' },
        { nullptr, 0, nullptr, 0 },
    };
    Options options;
    int c = 0;
    // Options are read on the main thread before any other thread starts.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    while ((c = getopt_long(argc, argv, "c:h", long_options, nullptr)) != -1) {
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

// The bundle in the plug-in folder, found from the program's own folder (built or installed).
std::string default_bundle()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return (exe.parent_path() / HANDSET_PLUGIN_DIR / "EdviraSettings.bundle").lexically_normal().string();
}

std::optional<std::string> read_text(const std::string& file)
{
    // A directory opens as a stream that reads nothing, which would pass for an empty script.
    std::error_code ignored;
    std::ifstream in(file, std::ios::binary);
    if (!in || std::filesystem::is_directory(file, ignored)) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything that needs the clock, so that it ends before the clock does.
int run(const Options& options, dispatch::Clock& clock)
{
    dispatch::Queue& main_queue = dispatch::main_queue();
    // Lets the work that falls due now run (the store's answers, the tasks they post) before
    // the next step; on the virtual clock that takes the smallest step of time.
    const auto settle = [&] { main_queue.run_for(dispatch::Duration(1)); };

    // The store: a file, or memory; a world replaces its content (and may make the file).
    edvira::Result<std::unique_ptr<edvira::Store>> opened
        = edvira::Store::open(options.store, !options.world.empty());
    if (!opened.ok()) {
        std::fprintf(stderr, "settings_host: %s\n", opened.error.c_str());
        return kExitFailure;
    }
    std::shared_ptr<edvira::Store> storage = std::move(*opened.value);
    if (!options.world.empty()) {
        const std::string error = edvira::import_world_file(*storage, options.world);
        if (!error.empty()) {
            std::fprintf(stderr, "settings_host: %s\n", error.c_str());
            return kExitBadInput;
        }
    }

    // The script, checked whole before anything runs.
    settings_host::ParsedScript script;
    std::string source;
    const bool interactive = !options.steps && options.script_file.empty() && isatty(STDIN_FILENO) != 0;
    if (options.steps) {
        source = "-c";
        script = settings_host::parse_script(*options.steps, true);
    } else if (!interactive) {
        source = options.script_file.empty() ? "stdin" : options.script_file;
        std::optional<std::string> text;
        if (options.script_file.empty()) {
            std::ostringstream in;
            in << std::cin.rdbuf();
            text = in.str();
        } else {
            text = read_text(options.script_file);
        }
        if (!text) {
            std::fprintf(stderr, "settings_host: %s: cannot be read\n", source.c_str());
            return kExitBadInput;
        }
        script = settings_host::parse_script(*text, false);
    }
    if (!script.error.empty()) {
        std::fprintf(stderr, "settings_host: %s:%s\n", source.c_str(), script.error.c_str());
        return kExitBadInput;
    }

    std::string error;
    const std::string bundle_dir = options.bundle.empty() ? default_bundle() : options.bundle;
    const std::shared_ptr<settings_host::Bundle> bundle = settings_host::Bundle::open(bundle_dir, error);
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
        return kExitFailure;
    }

    EDVDataStore::install(storage, clock);
    auto host = std::make_shared<settings_host::Host>(stdout);
    host->open(principal->create());

    int status = 0;
    const auto perform = [&](const settings_host::Step& step) -> std::string {
        std::string problem;
        try {
            problem = host->perform(step);
        } catch (const rt::MessageError& failure) {
            // A page that names a method its target lacks: the pane cannot go on.
            std::fprintf(stderr, "settings_host: %s\n", failure.what());
            status = kExitFailure;
            return {};
        }
        if (step.kind == settings_host::Step::Kind::wait) {
            main_queue.run_for(
                std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(step.seconds)));
        }
        settle();
        return problem;
    };
    if (interactive) {
        std::string line;
        for (std::fputs("> ", stdout), std::fflush(stdout); std::getline(std::cin, line);
             std::fputs("> ", stdout), std::fflush(stdout)) {
            const settings_host::ParsedScript typed = settings_host::parse_script(line, true);
            if (!typed.error.empty()) {
                std::fprintf(
                    stderr, "settings_host: %s\n", typed.error.substr(typed.error.find(": ") + 2).c_str());
                continue;
            }
            for (const settings_host::Step& step : typed.steps) {
                if (const std::string problem = perform(step); !problem.empty() || status != 0) {
                    if (status == 0) {
                        std::fprintf(stderr, "settings_host: %s: %s\n", step.text.c_str(), problem.c_str());
                    }
                    break;
                }
            }
            if (status != 0) {
                break;
            }
        }
    } else {
        for (const settings_host::Step& step : script.steps) {
            std::fprintf(stdout, "> %s\n", step.text.c_str());
            const std::string problem = perform(step);
            if (status != 0) {
                break;
            }
            if (!problem.empty()) {
                std::fflush(stdout);
                std::fprintf(stderr, "settings_host: %s:%d: %s: %s\n", source.c_str(), step.line,
                    step.text.c_str(), problem.c_str());
                status = kExitBadInput;
                break;
            }
        }
    }
    host->close();
    settle();
    EDVDataStore::uninstall();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        print_usage(stderr);
        return kExitBadInput;
    }
    if (!options->language.empty()) {
        settings_host::Bundle::setPreferredLanguage(options->language);
        foundation::set_current_locale(options->language);
    }
    if (options->real_time) {
        return run(*options, dispatch::clock());
    }
    dispatch::VirtualTime time;
    return run(*options, time.clock());
}
