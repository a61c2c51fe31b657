// The espeak-ng sink on the virtual clock: texts handed over at their moments become utterances that
// sound from those moments in the track, whatever the synthesis on the sink's thread takes; the next
// one cuts the one still sounding; voice, rate and language choose the sound; a voice or rate that
// does not exist is refused. The live output is shown on a stand-in device on the virtual clock, never
// on the machine's own.
#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "dispatch/dispatch.h"
#include "speech/espeak_sink.h"
#include "track_reader.h"

namespace {

using support::testing::TempDir;

using namespace std::chrono_literals;
using speech_test::find_utterances;
using speech_test::read_track;

struct Said {
    dispatch::Duration at;
    const char* text;
    const char* language = "";
};

class EspeakSinkTest : public testing::Test {
protected:
    // Speaks each text at its moment on a virtual clock through the runtime's Speak(), ends the session
    // at `end`, and reads the track back.
    speech_test::Track session(
        const std::vector<Said>& said, dispatch::Duration end, const speech::Voice& voice = {})
    {
        dispatch::VirtualTime time;
        auto synthesizer = speech::Synthesizer::open(voice);
        EXPECT_TRUE(synthesizer.ok()) << synthesizer.message();
        auto track = speech::WavTrack::create(path_, (*synthesizer)->sample_rate());
        EXPECT_TRUE(track.ok()) << track.message();
        std::vector<std::unique_ptr<speech::SpeechOutput>> outputs;
        outputs.push_back(std::make_unique<speech::TrackOutput>(std::move(*track)));
        auto sink = std::make_shared<speech::EspeakSpeechSink>(
            std::move(*synthesizer), std::move(outputs), dispatch::TimePoint {});
        const auto previous = ax::SetSpeechSink(sink);
        for (const auto& s : said) {
            time.main_queue().run_until(dispatch::TimePoint(s.at));
            if (*s.language != '\0') {
                ax::Speak(s.text, s.language);
            } else {
                ax::Speak(s.text);
            }
        }
        time.main_queue().run_until(dispatch::TimePoint(end));
        EXPECT_TRUE(sink->finish().ok());
        ax::SetSpeechSink(previous);
        auto t = read_track(path_);
        EXPECT_TRUE(t);
        return t ? *t : speech_test::Track {};
    }

    const TempDir dir_ { "espeak_sink_test" };
    const std::string path_ = (dir_ / "track.wav").string();
};

constexpr const char* long_text = "seventeen thousand seven hundred and seventy seven";

// From the first onset to the last end: a text with pauses between its words is several utterances.
double sounding(const std::vector<speech_test::Utterance>& found)
{
    return found.empty() ? 0.0 : found.back().end - found.front().onset;
}

TEST_F(EspeakSinkTest, EachTextSoundsFromItsMomentWithSilenceBetween)
{
    const auto t = session({ { 0ms, "3" }, { 1s, "2" }, { 2s, "1" }, { 3s, "0" } }, 4s);
    EXPECT_EQ(t.sample_rate, 22050);
    EXPECT_DOUBLE_EQ(t.seconds(), 4.0);
    const auto found = find_utterances(t);
    ASSERT_EQ(found.size(), 4U);
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(found[i].onset, double(i));
        EXPECT_LE(found[i].onset, double(i) + 0.1);
        EXPECT_LT(found[i].end - found[i].onset, 1.0);
    }
    ASSERT_EQ(t.cues.size(), 4U);
    EXPECT_EQ(t.cues[2].sample, 2U * 22050);
    EXPECT_EQ(t.cues[2].label, "1");
}

TEST_F(EspeakSinkTest, TheNextTextCutsTheOneStillSoundingWhereItStarts)
{
    ASSERT_GT(sounding(find_utterances(session({ { 0ms, long_text } }, 6s))), 2.0)
        << "the long text must outlast the cut";

    const auto t = session({ { 0ms, long_text }, { 500ms, "0" } }, 6s);
    const std::uint32_t cut = 22050 / 2;
    // Sound right up to the cut and the second text at once after it: one stretch of sound that ends
    // with the short second text, and silence after it, so nothing of the first goes on under or
    // after the second.
    const auto found = find_utterances(t);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_LT(found[0].onset, 0.1);
    EXPECT_GT(found[0].end, 0.5);
    EXPECT_LT(found[0].end, 1.5);
    double energy = 0;
    for (std::uint32_t i = cut - 220; i < cut; ++i) {
        energy += double(t.samples[i]) * t.samples[i];
    }
    EXPECT_GT(energy, 0) << "the first text was still sounding at the cut";
    const std::vector<speech_test::Cue> cues = { { 0, long_text }, { cut, "cut" }, { cut, "0" } };
    EXPECT_EQ(t.cues, cues);
}

TEST_F(EspeakSinkTest, RateAndLanguageChooseTheSound)
{
    const auto duration = [this](const Said& s, const speech::Voice& v) {
        return sounding(find_utterances(session({ s }, 12s, v)));
    };
    speech::Voice slow;
    slow.rate = 100;
    speech::Voice fast;
    fast.rate = 400;
    EXPECT_GT(duration({ 0ms, long_text }, slow), 1.5 * duration({ 0ms, long_text }, fast));

    // Each text in its own language, and the voice chosen again for the next one without: "123" read
    // in German lasts longer than in English, and a language with no voice is read as English.
    const auto t
        = session({ { 0s, "123" }, { 3s, "123", "de" }, { 6s, "123" }, { 9s, "123", "xx-none" } }, 12s);
    std::vector<double> lengths;
    for (int i = 0; i < 4; ++i) {
        std::vector<speech_test::Utterance> in_slot;
        for (const auto& u : find_utterances(t)) {
            if (u.onset >= 3.0 * i && u.onset < 3.0 * (i + 1)) {
                in_slot.push_back(u);
            }
        }
        lengths.push_back(sounding(in_slot));
    }
    EXPECT_GT(lengths[1], 1.08 * lengths[0]) << "read as English";
    EXPECT_NEAR(lengths[2], lengths[0], 0.05 * lengths[0]) << "the German voice stayed";
    EXPECT_NEAR(lengths[3], lengths[0], 0.05 * lengths[0]) << "not read with the voice chosen";
}

TEST(EspeakSynthesizer, RefusesAVoiceOrRateItDoesNotHave)
{
    struct Case {
        speech::Voice voice;
        const char* error;
        support::Code code;
    };
    const Case cases[] = {
        { { "no-such-voice", 175 }, "espeak-ng has no voice \"no-such-voice\"", support::Code::not_found },
        { { "", 175 }, "espeak-ng has no voice \"\"", support::Code::not_found },
        { { "en-us", 79 }, "a speech rate of 79 words a minute is not from 80 to 450",
            support::Code::invalid_input },
        { { "en-us", 451 }, "a speech rate of 451 words a minute is not from 80 to 450",
            support::Code::invalid_input },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const auto opened = speech::Synthesizer::open(c.voice);
        EXPECT_FALSE(opened.ok());
        EXPECT_EQ(opened.message(), c.error);
        EXPECT_EQ(opened.code(), c.code);
    }
    // One engine per process: a second synthesiser waits for the first to close.
    auto first = speech::Synthesizer::open({});
    ASSERT_TRUE(first.ok()) << first.message();
    EXPECT_FALSE(speech::Synthesizer::open({}).ok());
    first->reset();
    EXPECT_TRUE(speech::Synthesizer::open({}).ok());
}

TEST(EspeakSynthesizer, DropsTheLeadInSilence)
{
    auto opened = speech::Synthesizer::open({});
    ASSERT_TRUE(opened.ok()) << opened.message();
    for (const char* text : { "3", "2", "1", "0" }) {
        SCOPED_TRACE(text);
        const auto samples = (*opened)->synthesize(text);
        ASSERT_FALSE(samples.empty());
        EXPECT_NE(samples.front(), 0);
        EXPECT_NE(samples.back(), 0);
    }
    EXPECT_TRUE((*opened)->synthesize("").empty());
}

// A device that plays on the virtual clock: each write takes as long as its samples last, and every
// write, drop and drain is noted with the moment it was made.
class PacedDevice final : public speech::PcmDevice {
public:
    PacedDevice(dispatch::Clock& clock, std::vector<std::string>& log)
        : clock_(clock)
        , log_(log)
    {
    }
    support::Status open(int rate) override
    {
        rate_ = rate;
        return {};
    }
    support::Status write(std::span<const std::int16_t> samples) override
    {
        note("write " + std::to_string(samples.size()) + " of " + std::to_string(samples[0]));
        dispatch::sleep_for(
            clock_, std::chrono::milliseconds(1000 * samples.size() / static_cast<std::size_t>(rate_)));
        return {};
    }
    void drop() override { note("drop"); }
    void drain() override { note("drain"); }

private:
    void note(const std::string& what)
    {
        const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch());
        log_.push_back(std::to_string(ms.count()) + " ms " + what);
    }
    dispatch::Clock& clock_;
    std::vector<std::string>& log_;
    int rate_ = 0;
};

TEST(AudioOutput, EachUtteranceIsPlayedAtItsMomentAndCutsTheOnePlaying)
{
    struct Case {
        const char* name;
        dispatch::Duration second_at;
        std::vector<std::string> log;
    };
    // At 1,000 samples a second the device takes 5 samples (5 ms) a write.
    const Case cases[] = {
        { "due while the first plays: the rest of the first is dropped after the write under way", 12ms,
            { "0 ms write 5 of 1", "5 ms write 5 of 1", "10 ms write 5 of 1", "15 ms drop",
                "15 ms write 5 of 2", "20 ms write 2 of 2", "22 ms drain" } },
        { "due after the first ended: silence until its moment", 1s,
            { "0 ms write 5 of 1", "5 ms write 5 of 1", "10 ms write 5 of 1", "15 ms write 5 of 1",
                "1000 ms write 5 of 2", "1005 ms write 2 of 2", "1007 ms drain" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch::VirtualTime time;
        std::vector<std::string> log; // written by the output's thread, read after finish()
        auto opened
            = speech::AudioOutput::open(std::make_unique<PacedDevice>(time.clock(), log), 1000, time.clock());
        ASSERT_TRUE(opened.ok());
        (*opened)->begin(0ms, std::vector<std::int16_t>(20, 1), "first");
        (*opened)->begin(c.second_at, std::vector<std::int16_t>(7, 2), "second");
        EXPECT_TRUE((*opened)->finish(2s).ok());
        EXPECT_EQ(log, c.log);
    }
}

TEST(AudioOutput, ADeviceThatCannotOpenIsRefusedWithItsReason)
{
    class Absent final : public speech::PcmDevice {
    public:
        support::Status open(int) override { return { support::Code::io, "no audio output (no card)" }; }
        support::Status write(std::span<const std::int16_t>) override { return {}; }
        void drop() override { }
        void drain() override { }
    };
    dispatch::SteadyClock steady;
    const auto opened = speech::AudioOutput::open(std::make_unique<Absent>(), 22050, steady);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.message(), "no audio output (no card)");
    EXPECT_EQ(opened.code(), support::Code::io);
}

TEST(EspeakSink, TextsFromManyThreadsAllReachTheTrack)
{
    // Real clock: the threads' texts land in the order the sink takes them, each at its moment.
    const TempDir dir("espeak_threads");
    const std::string path = (dir / "track.wav").string();
    auto synthesizer = speech::Synthesizer::open({});
    ASSERT_TRUE(synthesizer.ok()) << synthesizer.message();
    auto track = speech::WavTrack::create(path, (*synthesizer)->sample_rate());
    ASSERT_TRUE(track.ok());
    std::vector<std::unique_ptr<speech::SpeechOutput>> outputs;
    outputs.push_back(std::make_unique<speech::TrackOutput>(std::move(*track)));
    speech::EspeakSpeechSink sink(std::move(*synthesizer), std::move(outputs), dispatch::clock().now());
    {
        std::vector<std::jthread> threads;
        threads.reserve(4);
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back(
                [&sink, i] { sink.speak_in_language(std::to_string(i), i % 2 ? "de" : ""); });
        }
    }
    EXPECT_TRUE(sink.finish().ok());
    sink.speak("after the end");
    const auto t = read_track(path);
    ASSERT_TRUE(t);
    std::vector<std::string> labels;
    for (const auto& c : t->cues) {
        if (c.label != "cut") {
            labels.push_back(c.label);
        }
    }
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string> { "0", "1", "2", "3" }));
}

} // namespace
