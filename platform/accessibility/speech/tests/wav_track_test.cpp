// The WAV track alone: its header as a player reads it back, where each utterance lands, where one
// is cut by the next, the cue list that says so, and files that cannot be written.
#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "speech/wav_track.h"
#include "track_reader.h"

namespace {

using support::testing::TempDir;

using speech::WavTrack;
using speech_test::Cue;
using speech_test::read_track;

class WavTrackTest : public testing::Test {
protected:
    std::string file(const char* name) const { return (dir_ / name).string(); }

    const TempDir dir_ { "wav_track_test" };
};

TEST_F(WavTrackTest, HeaderReadsBackAsMono16BitPcmOfTheSessionsLength)
{
    struct Case {
        int rate;
        std::int64_t end;
    };
    // All three share one path, so the second and third replace the WAV file left by the one
    // before, without asking for force.
    for (const Case c :
        { Case { 22050, std::int64_t { 4 } * 22050 }, Case { 16000, 0 }, Case { 48000, 3 } }) {
        SCOPED_TRACE(c.rate);
        auto made = WavTrack::create(file("h.wav"), c.rate);
        ASSERT_TRUE(made.ok()) << made.message();
        // With nothing placed, the samples are silence alone, and an end at 0 leaves a header with
        // an empty data chunk.
        EXPECT_TRUE((*made)->finish(c.end).ok());
        const auto t = read_track(file("h.wav"));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->format, 1);
        EXPECT_EQ(t->channels, 1);
        EXPECT_EQ(t->bits, 16);
        EXPECT_EQ(t->sample_rate, c.rate);
        EXPECT_EQ(static_cast<std::int64_t>(t->samples.size()), c.end);
        // The RIFF size leaves out its own tag and size field. Four seconds at 22,050 make 176,400
        // bytes of samples, a file of 176,444 and a RIFF size of 176,436.
        EXPECT_EQ(t->riff_size, t->file_size - 8);
        // An empty cue list writes no chunk at all, so the file ends with its samples.
        EXPECT_TRUE(t->cues.empty());
    }
}

TEST_F(WavTrackTest, EachUtteranceStartsAtItsSampleAndCutsTheOneStillSounding)
{
    struct Placement {
        std::int64_t start;
        std::vector<std::int16_t> samples;
        const char* label;
    };
    // The samples and cues are written out by hand, and distinct values (5, 6, 7) show which
    // utterance each sample came from.
    struct Case {
        const char* name;
        std::vector<Placement> placements;
        std::int64_t end;
        std::vector<std::int16_t> track;
        std::vector<Cue> cues;
    };
    // In the second case, 4 samples from 1 meet a start at 3: two are kept, and the cut shares
    // sample 3 with "b". With three at one sample, the first two are each cut after 0 samples, so
    // they leave cues but no sound.
    const Case cases[] = {
        { "apart, with silence between and after", { { 2, { 5, 5 }, "a" }, { 6, { 7 }, "b" } }, 8,
            { 0, 0, 5, 5, 0, 0, 7, 0 }, { { 2, "a" }, { 6, "b" } } },
        { "the second starts while the first sounds: the first stops there",
            { { 1, { 5, 5, 5, 5 }, "a" }, { 3, { 7, 7 }, "b" } }, 5, { 0, 5, 5, 7, 7 },
            { { 1, "a" }, { 3, "cut" }, { 3, "b" } } },
        { "the first has just ended: nothing is cut", { { 0, { 5, 5 }, "a" }, { 2, { 7 }, "b" } }, 3,
            { 5, 5, 7 }, { { 0, "a" }, { 2, "b" } } },
        { "three at one sample: the last is heard",
            { { 1, { 5 }, "a" }, { 1, { 6 }, "b" }, { 1, { 7 }, "c" } }, 2, { 0, 7 },
            { { 1, "a" }, { 1, "cut" }, { 1, "b" }, { 1, "cut" }, { 1, "c" } } },
        // The session ends while the last one sounds: it is heard to its end.
        { "the last outlasts the session", { { 1, { 5, 5, 5 }, "a" } }, 2, { 0, 5, 5, 5 }, { { 1, "a" } } },
        { "a silent utterance still cuts", { { 0, { 5, 5, 5 }, "a" }, { 1, {}, "" } }, 3, { 5, 0, 0 },
            { { 0, "a" }, { 1, "cut" }, { 1, "" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = WavTrack::create(file("p.wav"), 8000);
        ASSERT_TRUE(made.ok()) << made.message();
        for (const auto& p : c.placements) {
            (*made)->place(p.start, p.samples, p.label);
        }
        // Needed before reading back: the last utterance is still in memory, and the path gets the
        // new track only on commit.
        EXPECT_TRUE((*made)->finish(c.end).ok());
        const auto t = read_track(file("p.wav"));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->samples, c.track);
        EXPECT_EQ(t->cues, c.cues);
        // Checked here too because these files carry cue and label chunks, which the RIFF size
        // must include. The empty label also needs a padding byte.
        EXPECT_EQ(t->riff_size, t->file_size - 8);
    }
}

TEST_F(WavTrackTest, LongSilenceIsWrittenWhole)
{
    // More than one block of silence, with an utterance placed after it.
    auto made = WavTrack::create(file("l.wav"), 22050);
    ASSERT_TRUE(made.ok());
    (*made)->place(100'000, std::vector<std::int16_t>(3, 9), "x");
    // The silence before the utterance is 100,000 samples and after it 99,997; neither is a
    // multiple of the 4,096 block, so both end in a partial one.
    EXPECT_TRUE((*made)->finish(200'000).ok());
    const auto t = read_track(file("l.wav"));
    ASSERT_TRUE(t);
    ASSERT_EQ(t->samples.size(), 200'000U);
    // The count shows that only the three placed samples are not silent; the two checks below pin
    // the first and the last of them to their places.
    EXPECT_EQ(std::count(t->samples.begin(), t->samples.end(), 0), 200'000 - 3);
    EXPECT_EQ(t->samples[100'000], 9);
    EXPECT_EQ(t->samples[100'002], 9);
}

TEST_F(WavTrackTest, AFileThatCannotBeWrittenIsRefusedWithItsNameAndReason)
{
    // Six bytes, fewer than the 12 a WAV start needs, so the check refuses it on length alone.
    std::ofstream(file("notes.txt")) << "notes\n";
    struct Case {
        std::string path;
        bool force;
        std::string error;
    };
    // The directory and the device are refused even with force, which waives the check of the
    // content but not the need for a regular file. The text file is refused for its content, and
    // its message names --force.
    const Case cases[] = {
        { file("missing/x.wav"), false, file("missing") + ": No such file or directory" },
        { dir_.path().string(), true, dir_.path().string() + ": not a regular file; it is never replaced" },
        { "/dev/full", true, "/dev/full: not a regular file; it is never replaced" },
        { file("notes.txt"), false,
            file("notes.txt") + " is not a WAV track (no RIFF WAVE header); --force replaces it" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Refused by create() itself, before there is a track to place anything in.
        const auto made = WavTrack::create(c.path, 22050, c.force);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.message(), c.error);
    }
}

// Until finish() puts the track in place, the file is as it was: discarded, or dropped unfinished.
TEST_F(WavTrackTest, AnUnfinishedTrackLeavesTheFileAsItWas)
{
    for (const bool existed : { false, true }) {
        SCOPED_TRACE(existed);
        // Clears what the round before left; removing a file that is not there is no error.
        std::filesystem::remove(file("d.wav"));
        if (existed) {
            std::ofstream(file("d.wav")) << "notes\n";
        }
        for (const bool discarded : { true, false }) {
            // Force is needed when the file exists, since "notes" is not a WAV start.
            auto made = WavTrack::create(file("d.wav"), 22050, true);
            ASSERT_TRUE(made.ok()) << made.message();
            // Moved out of the result so that reset() below destroys the track at a known moment,
            // before the directory is looked at.
            std::unique_ptr<WavTrack> track = std::move(made).value();
            track->place(0, std::vector<std::int16_t>(100, 7), "x");
            if (discarded) {
                track->discard();
            }
            // After discard() the destructor has nothing left to do; otherwise it is the
            // destructor that discards.
            track.reset();
            EXPECT_EQ(std::filesystem::exists(file("d.wav")), existed);
            // Counts every entry in the directory, so a temporary file left behind would fail here
            // even with d.wav as expected.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), existed ? 1 : 0);
        }
    }
}

} // namespace
