// quickpane_host with KinoroModule: the real program loads the plug-in through the runtime's loader, by its
// manifest, and prints what the screen reader finds and hears; compared with the same steps bare.
// What it hears is also written as a WAV track spoken by espeak-ng, and measured from its samples.
#include "support/testing/program.h"
#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

#include "track_reader.h"

namespace {

using support::testing::ProgramRun;
using support::testing::TempDir;

// Runs the host with args (already quoted for the shell), in the folder dir when one is given;
// stderr joins stdout.
ProgramRun run_host(const std::string& args, const std::filesystem::path& dir = {})
{
    return support::testing::run_shell(
        std::string(QUICKPANE_HOST) + " " + args, { .dir = dir, .err_to_out = true });
}

TEST(QuickpaneHostWithKinoro, Transcripts)
{
    struct Case {
        const char* args;
        int status;
        const char* out;
    };
    const Case cases[] = {
        { "-c 'tap record; wait 4; show'", 0,
            "0.000 tap record\n"
            "0.000 speak \"3\"\n"
            "0.000 wait 4\n"
            "1.000 speak \"2\"\n"
            "2.000 speak \"1\"\n"
            "3.000 speak \"0\"\n"
            "4.000 show\n"
            "  1. label \"Stop Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits selected; value \"00:00\" {DurationTimeMMSS: true}\n"
            "  3. label \"Files\"; traits none; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n" },
        // Counting down false stops the numbers; a transition without recording speaks none.
        { "-c 'transition collapsed=true recording=true; wait 1.5; counting-down false; wait 3;"
          " transition collapsed=false recording=false; wait 4'",
            0,
            "0.000 transition collapsed=true recording=true\n"
            "0.000 speak \"3\"\n"
            "0.000 wait 1.5\n"
            "1.000 speak \"2\"\n"
            "1.500 counting-down false\n"
            "1.500 wait 3\n"
            "4.500 transition collapsed=false recording=false\n"
            "4.500 wait 4\n" },
        { "--script " QUICKPANE_SAMPLES "/tour.qp", 0,
            "0.000 show\n"
            "  1. label \"Start Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits selected; value none\n"
            "  3. label \"Files\"; traits none; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n"
            "0.000 select 2\n"
            "0.000 show\n"
            "  1. label \"Start Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits selected; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n"
            "0.000 tap record\n"
            "0.000 speak \"3\"\n"
            "0.000 wait 1.5\n"
            "1.000 speak \"2\"\n"
            "1.500 tap record\n"
            "1.500 wait 3\n"
            "4.500 tap record\n"
            "4.500 speak \"3\"\n"
            "4.500 wait 65\n"
            "5.500 speak \"2\"\n"
            "6.500 speak \"1\"\n"
            "7.500 speak \"0\"\n"
            "69.500 show\n"
            "  1. label \"Stop Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits selected; value \"01:01\" {DurationTimeMMSS: true}\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n"
            "69.500 stop\n"
            "69.500 show\n"
            "  1. label \"Start Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits selected; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n"
            "69.500 validations\n"
            "  ok     KRQuickpaneModuleCellView has instance method isSelected of type \"B\"\n"
            "  ok     KRQuickpaneModuleCellView has instance method setLabels of type \"v\"\n"
            "  ok     KRQuickpaneModuleCellView has instance method recordingTimer of type \"@\"\n"
            "  ok     KRQuickpaneModuleCellView exists\n"
            "  ok     KRQuickpaneModuleViewController has instance variable _recordButtonView of type "
            "KRQuickpaneModuleRecordButtonView\n"
            "  ok     KRQuickpaneModuleViewController has instance variable _recordButtonLabel of type "
            "UILabel\n"
            "  ok     KRQuickpaneModuleViewController has instance method extensionTableView of type \"@\"\n"
            "  ok     KRQuickpaneModuleViewController has instance method setupRecordingButtonView of type "
            "\"v\"\n"
            "  ok     KRQuickpaneModuleViewController has instance method setIsCountingDown: of type \"vB\"\n"
            "  ok     KRQuickpaneModuleViewController has instance method tableView:cellForRowAtIndexPath: "
            "of type "
            "\"@@@\"\n"
            "  ok     KRQuickpaneModuleViewController has instance method "
            "transistionToCountdownStateFromCollapsedView:recording: of type \"vBB\"\n"
            "  11 checks, 0 failed\n" },
        // Named explicitly, the plug-in is the same as the default one.
        { "--plugin " KINORO_MODULE_PATH " -c 'select 3; show'", 0,
            "0.000 select 3\n"
            "0.000 show\n"
            "  1. label \"Start Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits none; value none\n"
            "  4. label \"Kinoro Live\"; traits selected; value none\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = run_host(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
    }
}

// --html writes the panel after the script, with what was spoken as captions, as a page of its own.
TEST(QuickpaneHostWithKinoro, WritesThePanelAsAPage)
{
    const TempDir dir("quickpane_host_page");
    const std::string page = (dir / "panel.html").string();
    const ProgramRun run = run_host("-c 'tap record; wait 4' --html " + page);
    EXPECT_EQ(run.status, 0) << run.out;
    std::ifstream in(page, std::ios::binary);
    std::ostringstream html;
    html << in.rdbuf();
    EXPECT_NE(html.str().find("<div class=\"element record\" role=\"button\" aria-label=\"Stop Recording\""),
        std::string::npos)
        << html.str();
    EXPECT_NE(html.str().find("role=\"option\" aria-description=\"00:00\" aria-selected=\"true\""),
        std::string::npos)
        << html.str();
    EXPECT_NE(html.str().find(
                  "<ol id=\"captions\" aria-live=\"polite\">"
                  "<li><time datetime=\"PT0.000S\" aria-hidden=\"true\">0.000</time> <q>3</q></li>"
                  "<li><time datetime=\"PT1.000S\" aria-hidden=\"true\">1.000</time> <q>2</q></li>"
                  "<li><time datetime=\"PT2.000S\" aria-hidden=\"true\">2.000</time> <q>1</q></li>"
                  "<li><time datetime=\"PT3.000S\" aria-hidden=\"true\">3.000</time> <q>0</q></li></ol>"),
        std::string::npos)
        << html.str();
}

// A copy of the plug-in beside its manifest, named as a user names a file in the current folder: whole,
// it is the file that is loaded (not one the library path finds); cut short, it is refused with one line
// and status 1, since the dynamic loader would fault on the pages missing from the file.
TEST(QuickpaneHostWithKinoro, LoadsTheCopyItIsGivenAndRefusesATruncatedOne)
{
    const TempDir made("quickpane_plugin");
    const std::filesystem::path& dir = made.path();
    const std::filesystem::path plugin(KINORO_MODULE_PATH);
    std::filesystem::copy_file(plugin.parent_path() / "KinoroModule.json", dir / "KinoroModule.json");
    std::string library;
    {
        std::ifstream in(plugin, std::ios::binary);
        library.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(library.size(), 4096U);
    struct Case {
        const char* what;
        std::string bytes;
        std::string plugin_arg;
        int status;
        std::string out;
    };
    const std::string copy = (dir / "KinoroModule.so").string();
    const Case cases[] = {
        { "whole, by its bare name", library, "KinoroModule.so", 0, "0.000 tap record\n0.000 speak \"3\"\n" },
        { "whole, by its path", library, copy, 0, "0.000 tap record\n0.000 speak \"3\"\n" },
        { "cut short", library.substr(0, 4096), copy, 1,
            "quickpane_host: cannot load " + copy + ": " + copy
                + ": truncated: a loadable segment lies past the end of the file\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << c.bytes;
        const ProgramRun run = run_host("--plugin '" + c.plugin_arg + "' -c 'tap record'", dir);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
    }
}

// The spoken countdown as sound: the track a person would hear, read back and measured from its samples.
class QuickpaneHostSpeech : public testing::Test {
protected:
    const TempDir dir_ { "quickpane_speech" };
    const std::string track_ = (dir_ / "speech.wav").string();
};

constexpr const char* countdown_transcript = "0.000 tap record\n"
                                             "0.000 speak \"3\"\n"
                                             "0.000 wait 4\n"
                                             "1.000 speak \"2\"\n"
                                             "2.000 speak \"1\"\n"
                                             "3.000 speak \"0\"\n";

TEST_F(QuickpaneHostSpeech, TheCountdownIsFourUtterancesOneSecondApart)
{
    const ProgramRun run = run_host("--speech-wav " + track_ + " -c 'tap record; wait 4'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, countdown_transcript);
    const auto t = speech_test::read_track(track_);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->format, 1);
    EXPECT_EQ(t->channels, 1);
    EXPECT_EQ(t->bits, 16);
    EXPECT_EQ(t->sample_rate, 22050);
    EXPECT_DOUBLE_EQ(t->seconds(), 4.0);
    EXPECT_EQ(t->riff_size, t->file_size - 8);

    const auto found = speech_test::find_utterances(*t);
    ASSERT_EQ(found.size(), 4U);
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(found[i].onset, double(i)) << "early";
        EXPECT_LE(found[i].onset, double(i) + 0.1) << "late";
        EXPECT_LT(found[i].end - found[i].onset, 1.0);
        if (i > 0) {
            EXPECT_GT(found[i].onset - found[i - 1].end, 0.1) << "no silence before it";
        }
    }
    std::vector<std::string> labels;
    for (const auto& cue : t->cues) {
        labels.push_back(cue.label);
    }
    EXPECT_EQ(labels, (std::vector<std::string> { "3", "2", "1", "0" }));

    // The same script makes the same track.
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string first = bytes(track_);
    ASSERT_EQ(run_host("--speech-wav " + track_ + " -c 'tap record; wait 4'").status, 0);
    EXPECT_TRUE(bytes(track_) == first);
}

TEST_F(QuickpaneHostSpeech, WithoutThePlugInTheTrackIsSilentAndAsLong)
{
    const ProgramRun run = run_host("--without-plugin --speech-wav " + track_ + " -c 'tap record; wait 4'");
    EXPECT_EQ(run.status, 0);
    const auto t = speech_test::read_track(track_);
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->seconds(), 4.0);
    EXPECT_EQ(std::count(t->samples.begin(), t->samples.end(), 0), static_cast<long>(t->samples.size()));
    EXPECT_TRUE(t->cues.empty());
}

TEST_F(QuickpaneHostSpeech, FailuresSayOneLineAndOnlyAnUnwritableTrackStopsTheRun)
{
    struct Case {
        std::string args;
        int status;
        std::string out;
        bool track_made;
    };
    const Case cases[] = {
        // Refused before anything runs.
        { "--speech-wav /nonexistent/dir/t.wav -c 'tap record; wait 4'", 1,
            "quickpane_host: cannot write /nonexistent/dir/t.wav: No such file or directory\n", false },
        // The run goes on as it would without speech, and no track is left behind.
        { "--speech-wav " + track_ + " --speech-voice no-such-voice -c 'tap record; wait 4'", 0,
            std::string("quickpane_host: espeak-ng has no voice \"no-such-voice\"; nothing is spoken\n")
                + countdown_transcript,
            false },
        { "--speech-wav " + track_ + " --speech-rate 20 -c 'tap record'", 2,
            "quickpane_host: --speech-rate takes words a minute from 80 to 450\n", false },
        { "--speech-wav " + track_ + " --speech-rate 175x -c 'tap record'", 2,
            "quickpane_host: --speech-rate takes words a minute from 80 to 450\n", false },
        // A voice by language and a slow rate still make the track.
        { "--speech-wav " + track_ + " --speech-voice de --speech-rate 80 -c 'tap record; wait 4'", 0,
            countdown_transcript, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::filesystem::remove(track_);
        const ProgramRun run = run_host(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(std::filesystem::exists(track_), c.track_made);
    }
}

} // namespace
