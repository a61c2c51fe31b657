// quickpane_host with KinoroModule: the real program loads the plug-in through the runtime's loader, by its
// manifest, and prints what the screen reader finds and hears; compared with the same steps bare.
// What it hears is also written as a WAV track spoken by espeak-ng, and measured from its samples.
#include "support/testing/program.h"
#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "track_reader.h"

namespace {

using support::testing::ProgramRun;
using support::testing::TempDir;

// Runs the host with args (already quoted for the shell), in the folder dir when one is given, after the
// shell commands of prefix; stderr joins stdout.
ProgramRun run_host(
    const std::string& args, const std::filesystem::path& dir = {}, const std::string& prefix = {})
{
    return support::testing::run_shell(
        prefix + std::string(QUICKPANE_HOST) + " " + args, { .dir = dir, .err_to_out = true });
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
            "0.000 select 3\n"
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
        // Named explicitly, the plug-in is the same as the default one; select N picks the element
        // show numbers N.
        { "--plugin " KINORO_MODULE_PATH " -c 'select 3; show'", 0,
            "0.000 select 3\n"
            "0.000 show\n"
            "  1. label \"Start Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits selected; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n" },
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

// The page keeps the last eight captions, as the host keeps the last eight clips: however long a
// session speaks, its page and the host's memory do not grow with it.
TEST(QuickpaneHostWithKinoro, ThePageKeepsTheLastFewCaptions)
{
    const TempDir dir("quickpane_host_captions");
    const std::string page = (dir / "panel.html").string();
    std::string steps;
    for (int i = 0; i < 5; ++i) {
        steps += "tap record; wait 4; stop; ";
    }
    const ProgramRun run = run_host("-c '" + steps + "' --html " + page);
    EXPECT_EQ(run.status, 0) << run.out;
    std::ifstream in(page, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string html = read.str();
    // The list numbers them as spoken: the 13th to the 20th.
    std::string kept = "<ol id=\"captions\" aria-live=\"polite\" start=\"13\">";
    for (int second = 12; second < 20; ++second) {
        const std::string at = std::to_string(second) + ".000";
        kept += "<li><time datetime=\"PT" + at + "S\" aria-hidden=\"true\">" + at + "</time> <q>"
            + std::to_string((19 - second) % 4) + "</q></li>";
    }
    EXPECT_NE(html.find(kept + "</ol>"), std::string::npos) << html;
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
    // A FIFO in its place is refused before anything reads it, with no writer to wait for.
    std::filesystem::remove(copy);
    ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0);
    const ProgramRun fifo = run_host("--plugin '" + copy + "' -c 'tap record'", dir);
    EXPECT_EQ(fifo.status, 1);
    EXPECT_EQ(fifo.out, "quickpane_host: cannot load " + copy + ": " + copy + ": not a regular file\n");
    // A manifest naming a class of 10 MB: one line, the name cut short.
    std::filesystem::remove(copy);
    std::ofstream(copy, std::ios::binary) << library;
    {
        std::ofstream manifest(dir / "KinoroModule.json", std::ios::binary | std::ios::trunc);
        manifest << R"({"entryClass": ")";
        for (int i = 0; i < 10'000; ++i) {
            manifest << std::string(1000, 'K');
        }
        manifest << R"("})";
    }
    const ProgramRun long_name = run_host("--plugin '" + copy + "' -c 'tap record'", dir);
    EXPECT_EQ(long_name.status, 1);
    EXPECT_EQ(long_name.out,
        "quickpane_host: cannot load " + copy + ": " + copy + ": no class \"" + std::string(200, 'K')
            + "... (9999800 more bytes)\"\n");
}

// The spoken countdown as sound: the track a person would hear, read back and measured from its samples.
class QuickpaneHostSpeech : public testing::Test {
protected:
    const TempDir dir_ { "quickpane_speech" };
    const std::string track_ = (dir_ / "speech.wav").string();
};

// The "wait 4" line comes before the later numbers because a step is printed when it starts, and
// the numbers fall due while it is running.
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
    // A usage error is its line and the pointer to the help.
    const std::string kHelpHint = "Try 'quickpane_host --help' for more information.\n";
    struct Case {
        std::string args;
        int status;
        std::string out;
        bool track_made;
    };
    const Case cases[] = {
        // Refused before anything runs.
        { "--speech-wav /nonexistent/dir/t.wav -c 'tap record; wait 4'", 1,
            "quickpane_host: /nonexistent/dir: No such file or directory\n", false },
        // The run goes on as it would without speech, and no track is left behind.
        { "--speech-wav " + track_ + " --speech-voice no-such-voice -c 'tap record; wait 4'", 0,
            std::string("quickpane_host: espeak-ng has no voice \"no-such-voice\"; nothing is spoken\n")
                + countdown_transcript,
            false },
        { "--speech-wav " + track_ + " --speech-rate 20 -c 'tap record'", 2,
            "quickpane_host: --speech-rate takes words a minute from 80 to 450\n" + kHelpHint, false },
        { "--speech-wav " + track_ + " --speech-rate 175x -c 'tap record'", 2,
            "quickpane_host: --speech-rate takes words a minute from 80 to 450\n" + kHelpHint, false },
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

// The files the host writes for a person (--speech-wav, --html): checked before anything runs, put in
// place whole when the run ends well, and otherwise left as they were.
class QuickpaneHostFiles : public testing::Test {
protected:
    static std::string bytes(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    const TempDir made_ { "quickpane_files" };
    const std::filesystem::path dir_ = made_.path();
    const std::string file_ = (dir_ / "precious.txt").string();
    const std::string notes_ = "do not lose these\n";
};

TEST_F(QuickpaneHostFiles, AFileThatIsNotOursIsReplacedOnlyWhenForcedAndAFailedRunTouchesNothing)
{
    struct Case {
        std::string what;
        std::string args; // FILE stands for the file
        int status;
        std::string err_start; // of the output's first line
        bool replaced;
    };
    const std::string refused = "quickpane_host: " + file_
        + " is not a WAV track (no RIFF WAVE header); "
          "--force replaces it\n";
    const std::string page_refused = "quickpane_host: " + file_
        + " is not an HTML page (it does not start with <!DOCTYPE html>); --force replaces it\n";
    const Case cases[] = {
        { "a text file as the track", "--speech-wav FILE -c 'tap record; wait 4'", 1, refused, false },
        { "forced", "--force --speech-wav FILE -c 'tap record; wait 4'", 0, countdown_transcript, true },
        { "a plug-in that does not load",
            "--force --speech-wav FILE --plugin /nonexistent.so -c 'tap record'", 1,
            "quickpane_host: cannot load /nonexistent.so", false },
        { "no such voice", "--force --speech-wav FILE --speech-voice no-such-voice -c 'tap record'", 0,
            "quickpane_host: espeak-ng has no voice", false },
        // The session up to the failed step is the track.
        { "a step that fails", "--force --speech-wav FILE -c 'tap record; select 9'", 2, "0.000 tap record",
            true },
        { "a text file as the page", "--html FILE -c 'tap record'", 1, page_refused, false },
        { "a page forced", "--force --html FILE -c 'tap record'", 0, "0.000 tap record\n", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << notes_;
        std::string args = c.args;
        args.replace(args.find("FILE"), 4, "'" + file_ + "'");
        const ProgramRun run = run_host(args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_EQ(run.out.substr(0, c.err_start.size()), c.err_start);
        EXPECT_EQ(bytes(file_) == notes_, !c.replaced);
        EXPECT_EQ(listing(), std::vector<std::string> { "precious.txt" });
    }
    // A track, or a page, is ours: it is replaced without --force.
    const ProgramRun track = run_host("--force --speech-wav '" + file_ + "' -c 'tap record; wait 4'");
    ASSERT_EQ(track.status, 0) << track.out;
    EXPECT_EQ(run_host("--speech-wav '" + file_ + "' -c 'tap record; wait 4'").status, 0);
    const ProgramRun page = run_host("--force --html '" + file_ + "' -c 'tap record'");
    ASSERT_EQ(page.status, 0) << page.out;
    EXPECT_EQ(run_host("--html '" + file_ + "' -c 'tap record'").status, 0);
}

// Only fixtures made here serve as targets: a test that named a device of the machine would replace it
// if the guard failed. /dev/full is one whose writing cannot harm it.
TEST_F(QuickpaneHostFiles, AFolderAFifoOrADeviceIsRefusedBeforeAnythingRuns)
{
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : { dir_.string(), fifo, std::string("/dev/full") }) {
        for (const char* option : { "--speech-wav", "--html" }) {
            SCOPED_TRACE(path + " " + option);
            const ProgramRun run
                = run_host(std::string("--force ") + option + " '" + path + "' -c 'tap record'");
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "quickpane_host: " + path + ": not a regular file; it is never replaced\n");
        }
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(QuickpaneHostFiles, ALinkIsFollowedAndTheReplacedTrackKeepsItsMode)
{
    const std::string target = (dir_ / "take-1.wav").string();
    const std::string link = (dir_ / "take.wav").string();
    ASSERT_EQ(run_host("--speech-wav '" + target + "' -c 'tap record; wait 4'").status, 0);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    std::filesystem::create_symlink("take-1.wav", link);
    const std::string before = bytes(target);
    const ProgramRun run = run_host("--speech-wav '" + link + "' -c 'tap record; wait 2'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(bytes(target), before);
    EXPECT_EQ(std::filesystem::status(target).permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(listing(), (std::vector<std::string> { "take-1.wav", "take.wav" }));

    std::filesystem::remove(target);
    const ProgramRun dangling = run_host("--speech-wav '" + link + "' -c 'tap record'");
    EXPECT_EQ(dangling.status, 1);
    EXPECT_EQ(dangling.out,
        "quickpane_host: " + link + ": a link to a file that does not exist; it is never replaced\n");
    EXPECT_EQ(listing(), std::vector<std::string> { "take.wav" });
}

// A write that fails (the file size limit, as a full disk would) exits 1 and leaves the old track.
TEST_F(QuickpaneHostFiles, AFailedWriteExitsOneAndLeavesTheOldFile)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime faults in a process with a file size limit";
#endif
    const std::string track = (dir_ / "t.wav").string();
    ASSERT_EQ(run_host("--speech-wav '" + track + "' -c 'tap record'").status, 0);
    const std::string before = bytes(track);
    ASSERT_LT(before.size(), 65536U);
    // The shell ignores SIGXFSZ for the host, so that a write past the limit fails instead.
    const ProgramRun run = run_host(
        "--speech-wav '" + track + "' -c 'tap record; wait 4'", {}, "trap '' XFSZ; ulimit -f 64; ");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("quickpane_host: " + track + ": File too large\n"), std::string::npos) << run.out;
    EXPECT_EQ(bytes(track), before);
    EXPECT_EQ(listing(), std::vector<std::string> { "t.wav" });
}

} // namespace
