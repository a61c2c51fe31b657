// quickpane_host from the outside, without KinoroModule: scripts in, the transcript, the messages and
// the exit status out, bare and with a probe plug-in found by its manifest.
#include "support/testing/program.h"
#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using support::testing::ProgramRun;
using support::testing::TempDir;

// Runs a shell command; stderr joins stdout.
ProgramRun run_shell(const std::string& shell_command)
{
    return support::testing::run_shell(shell_command, { .err_to_out = true });
}

// Runs the host with args (already quoted for the shell).
ProgramRun run_host(const std::string& args)
{
    return run_shell(std::string(QUICKPANE_HOST) + " " + args);
}

TEST(QuickpaneHost, Transcripts)
{
    struct Case {
        const char* args;
        int status;
        const char* out;
    };
    const Case cases[] = {
        { "--without-plugin -c 'tap record; wait 4; show'", 0,
            "0.000 tap record\n"
            "0.000 wait 4\n"
            "4.000 show\n"
            "  1. label \"Stop Recording\"; traits static text; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits none; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n" },
        { "--without-plugin -c validations", 0, "0.000 validations\n  0 checks, 0 failed\n" },
        { "-c 'show; tap recrod'", 2, "quickpane_host: -c:2: \"tap\" takes one argument, \"record\"\n" },
        // select N takes the numbers show gives: 2 to 4 are the rows, 1 the record button.
        { "--without-plugin -c 'select 5'", 2,
            "0.000 select 5\nquickpane_host: -c:1: no element 5, show lists 4\n" },
        { "--without-plugin -c 'select 4; select 1'", 2,
            "0.000 select 4\n0.000 select 1\n"
            "quickpane_host: -c:2: element 1 is no row (tap record taps it)\n" },
        { "--script /nonexistent.qp", 2, "quickpane_host: /nonexistent.qp: cannot be read\n" },
        { "--script " QUICKPANE_SAMPLES, 2, "quickpane_host: " QUICKPANE_SAMPLES ": cannot be read\n" },
        { "--plugin " PROBE_PLUGIN " -c show", 0,
            "probe: accessibilityInitializeBundle\n"
            "0.000 show\n"
            "  1. label \"Start Recording\"; traits static text; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits none; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = run_host(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
    }
}

// A plug-in whose manifest is missing, is not one, or names a class the library lacks or one that is no
// entry is not entered: the host says why and exits with 1 before any step runs.
TEST(QuickpaneHost, RefusesAPluginItsManifestDoesNotDescribe)
{
    const TempDir made("quickpane_host_plugins");
    const std::filesystem::path dir = made.path() / "plugin";
    struct Case {
        const char* name;
        const char* manifest; // null: none beside the library
        std::string reason;
    };
    const std::string json = (dir / "probe.json").string();
    const Case cases[] = {
        { "no manifest", nullptr, json + ": cannot be read" },
        { "not JSON", "{entryClass",
            json + ": not a manifest (an object with \"entryClass\", a class name)" },
        { "no entry class", "{\"entry\": \"QPProbeEntry\"}",
            json + ": not a manifest (an object with \"entryClass\", a class name)" },
        { "an empty class name", "{\"entryClass\": \"\"}",
            json + ": not a manifest (an object with \"entryClass\", a class name)" },
        { "a class the library lacks", "{\"entryClass\": \"QPAbsent\"}",
            (dir / "probe.so").string() + ": no class \"QPAbsent\"" },
        { "a class that is not an entry", "{\"entryClass\": \"QPProbeSilent\"}",
            (dir / "probe.so").string()
                + ": class \"QPProbeSilent\" does not answer accessibilityInitializeBundle" },
        { "an entry message of other types", "{\"entryClass\": \"QPProbeCounting\"}",
            (dir / "probe.so").string()
                + ": QPProbeCounting (class)::accessibilityInitializeBundle: signature is \"q\", sent as "
                  "\"v\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(PROBE_PLUGIN, dir / "probe.so");
        if (c.manifest != nullptr) {
            std::ofstream(dir / "probe.json") << c.manifest;
        }
        const ProgramRun run = run_host("--plugin " + (dir / "probe.so").string() + " -c show");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(
            run.out, "quickpane_host: cannot load " + (dir / "probe.so").string() + ": " + c.reason + "\n");
    }
}

// Text from a script or a file name reaches the terminal with its control characters shown as escapes,
// and a NUL does not end it.
TEST(QuickpaneHost, ShowsOutsideTextWithItsControlCharactersVisible)
{
    const TempDir dir("quickpane_host_visible");
    const std::filesystem::path script = dir.write("steps.qp", std::string("show\n\x1b[2Jshow\0\n", 15));
    const ProgramRun refused = run_host("--without-plugin --script " + script.string());
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(
        refused.out, "quickpane_host: " + script.string() + ":2: unknown step \"\\u001B[2Jshow\\u0000\"\n");

    const ProgramRun unreadable
        = run_host("--without-plugin --script \"$(printf '/nonexistent/a\\nb\\033')\"");
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_EQ(unreadable.out, "quickpane_host: /nonexistent/a\\nb\\u001B: cannot be read\n");
}

// Two options that name where the same thing comes from are refused with the reason.
TEST(QuickpaneHost, RefusesRepeatedOrConflictingSources)
{
    struct Case {
        const char* args;
        const char* reason; // the first line of the output
    };
    const Case cases[] = {
        { "--without-plugin -c show -c 'tap record'", "quickpane_host: -c given twice" },
        { "--without-plugin -c show --script x.qp",
            "quickpane_host: -c and --script cannot be used together" },
        { "--script a.qp --script b.qp", "quickpane_host: --script given twice" },
        { "--plugin a.so --plugin b.so -c show", "quickpane_host: --plugin given twice" },
        { "--plugin a.so --without-plugin -c show",
            "quickpane_host: --plugin and --without-plugin cannot be used together" },
        { "--real-time --virtual-clock -c show",
            "quickpane_host: --real-time and --virtual-clock cannot be used together" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = run_host(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.reason) << run.out;
    }
}

// A usage error is one line saying what is wrong and the pointer to the help, with status 2.
TEST(QuickpaneHost, UsageErrors)
{
    struct Case {
        const char* args;
        const char* reason;
    };
    const Case cases[] = {
        { "--bogus -c show", "unknown option \"--bogus\"" },
        { "-c show extra", "unexpected \"extra\"" },
        { "-c", "-c needs a value" },
        { "--serve 1.2.3 -c show", "--serve takes [[ADDRESS:]PORT], not \"1.2.3\"" },
        { "--speech loud -c show", "--speech takes console, espeak or browser" },
        { "--speech-rate 5 -c show", "--speech-rate takes words a minute from 80 to 450" },
        { "--speech browser -c show", "--speech browser needs --serve" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = run_host(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out,
            "quickpane_host: " + std::string(c.reason)
                + "\nTry 'quickpane_host --help' for more information.\n");
    }
}

// Without steps, on a terminal (here the one script(1) makes), steps are typed at a prompt: a banner
// says how to get help and leave, "help" lists the steps, a bad step is reported and the next one
// still runs, and the end of input ends the prompt's line.
TEST(QuickpaneHost, TakesStepsTypedAtAPrompt)
{
    const ProgramRun run = support::testing::run_on_terminal(
        QUICKPANE_HOST " --without-plugin", "help\nselect 9\nselect 2; show\n", { .err_to_out = true });
    EXPECT_EQ(run.status, 0);
    const std::string& out = run.out;
    EXPECT_NE(
        out.find("quickpane_host: the quick panel's recording module. Type steps, \"help\" for the list, "
                 "\"quit\" or Ctrl-D to leave.\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("\n  select N             tap the row show numbers N\n"), std::string::npos) << out;
    EXPECT_NE(out.find("quickpane_host: select 9: no element 9, show lists 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("0.000 show\n  1. label \"Start Recording\"; traits static text; value none\n"),
        std::string::npos)
        << out;
    EXPECT_TRUE(out.ends_with("\n")) << out;
}

// The libraries a run opens only when it needs them: speech synthesis, the audio output, line editing
// at a prompt and the served screen's HTTP side. A run that needs none of them maps none of them. The
// host carries the platform itself, so no run maps the platform's library, with a plug-in either: the
// plug-in takes the runtime from the host.
TEST(QuickpaneHost, MapsOnlyTheLibrariesTheRunNeeds)
{
    const TempDir dir("quickpane_host_libraries");
    const std::string track = (dir / "track.wav").string();
    const std::string espeak = "libespeak-ng.so", alsa = "libasound.so", edit = "libedit.so",
                      server = "libhandset_screen_server.so", platform = "libhandset_platform.so";
    struct Case {
        std::string command;
        std::vector<std::string> loaded;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        { std::string(QUICKPANE_HOST) + " --without-plugin -c ''", {},
            { espeak, alsa, edit, server, platform } },
        { std::string(QUICKPANE_HOST) + " --plugin " PROBE_PLUGIN " -c show", { "quickpane_probe_plugin.so" },
            { espeak, alsa, edit, server, platform } },
        // espeak-ng brings ALSA along.
        { std::string(QUICKPANE_HOST) + " --without-plugin --speech-wav " + track + " -c ''", { espeak },
            { edit, server } },
        { "printf 'quit\\n' | LD_DEBUG=libs script -qec '" QUICKPANE_HOST " --without-plugin' /dev/null",
            { edit }, { espeak, alsa, server } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The dynamic loader names every object it starts (here, of the first command of a pipe; the
        // prompt's case names the host behind the pipe itself).
        const ProgramRun run = run_shell("LD_DEBUG=libs " + c.command);
        const auto started = [&run](const std::string& name) {
            for (std::size_t at = run.out.find("calling init: "); at != std::string::npos;
                 at = run.out.find("calling init: ", at + 1)) {
                const std::string line = run.out.substr(at, run.out.find_first_of("\r\n", at) - at);
                if (line.find("/" + name) != std::string::npos) {
                    return true;
                }
            }
            return false;
        };
        for (const std::string& name : c.loaded) {
            EXPECT_TRUE(started(name)) << name;
        }
        for (const std::string& name : c.absent) {
            EXPECT_FALSE(started(name)) << name;
        }
    }
}

// Steps come from a pipe when standard input is no terminal and neither -c nor --script is given, and
// are parsed as a script file is.
TEST(QuickpaneHost, ReadsStepsFromAPipe)
{
    struct Case {
        const char* command;
        int status;
        const char* out;
    };
    const Case cases[] = {
        { "echo show | " QUICKPANE_HOST " --without-plugin", 0,
            "0.000 show\n"
            "  1. label \"Start Recording\"; traits static text; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits none; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n" },
        { "printf 'validations # none yet\\nfly\\n' | " QUICKPANE_HOST " --without-plugin", 2,
            "quickpane_host: stdin:2: unknown step \"fly\"\n" },
        // -c wins over the pipe, which is left unread.
        { "echo show | " QUICKPANE_HOST " --without-plugin -c validations", 0,
            "0.000 validations\n  0 checks, 0 failed\n" },
        { QUICKPANE_HOST " --without-plugin </dev/null", 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ProgramRun run = run_shell(c.command);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
    }
}

// Runs the host with args (each a word of its own) until it says where it serves, then stops it with
// SIGTERM; answers what it wrote on either output and its exit status. A host that does not serve
// ends by itself.
ProgramRun serve_and_stop(const std::vector<std::string>& args)
{
    return support::testing::run_until_said(
        { .file = QUICKPANE_HOST, .args = args }, "serving http://127.0.0.1:");
}

// --serve takes no value, a value after "=", or the next word, wherever it stands among the other
// options, as settings_host does; serving is on the loopback address.
TEST(QuickpaneHost, TakesServeWhereverItStands)
{
    const std::vector<std::vector<std::string>> cases = {
        { "--serve", "--without-plugin" },
        { "--serve=127.0.0.1:0", "--without-plugin" },
        { "--serve", "127.0.0.1:0", "--without-plugin", "-c", "show" },
        { "--without-plugin", "--serve", "0", "--virtual-clock" },
        { "--without-plugin", "--serve" },
    };
    for (const auto& args : cases) {
        std::string named;
        for (const std::string& arg : args) {
            named += " " + arg;
        }
        SCOPED_TRACE(named);
        const ProgramRun run = serve_and_stop(args);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("serving http://127.0.0.1:"), std::string::npos) << run.out;
    }
    const ProgramRun refused = serve_and_stop({ "--serve", "nowhere", "--without-plugin" });
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out.substr(0, refused.out.find('\n')),
        "quickpane_host: --serve takes [[ADDRESS:]PORT], not \"nowhere\"");
}

// Help and the version go to standard output and end the program well.
TEST(QuickpaneHost, HelpAndVersion)
{
    for (const char* args : { "-h", "--help" }) {
        SCOPED_TRACE(args);
        const ProgramRun run = support::testing::run_shell(std::string(QUICKPANE_HOST) + " " + args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("usage: quickpane_host", 0), 0U) << run.out;
        EXPECT_NE(run.out.find("  --plugin FILE"), std::string::npos) << run.out;
    }
    for (const char* args : { "-V", "--version" }) {
        SCOPED_TRACE(args);
        const ProgramRun run = support::testing::run_shell(std::string(QUICKPANE_HOST) + " " + args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("quickpane_host ", 0), 0U) << run.out;
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    }
}

} // namespace
