// The utterances kept for a served page: each a whole WAV file of its own, only the last few kept,
// numbered from 1 in the order they were spoken.
#include "speech/spoken_clips.h"

#include <gtest/gtest.h>

#include <cstring>

namespace speech {
namespace {

std::uint32_t u32_at(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

TEST(WavFile, IsAWholeMono16BitPcmFile)
{
    const std::vector<std::int16_t> samples { 0, 1, -1, 32767, -32768 };
    const std::string wav = wav_file(samples, 22050);
    ASSERT_EQ(wav.size(), 44 + samples.size() * 2);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 16), 16U);
    EXPECT_EQ(u32_at(wav, 20), 1U | (1U << 16)); // PCM, one channel
    EXPECT_EQ(u32_at(wav, 24), 22050U);
    EXPECT_EQ(u32_at(wav, 28), 44100U); // bytes a second
    EXPECT_EQ(u32_at(wav, 32), 2U | (16U << 16)); // two bytes a frame, 16 bits
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32_at(wav, 40), samples.size() * 2);
    std::vector<std::int16_t> back(samples.size());
    std::memcpy(back.data(), wav.data() + 44, back.size() * 2);
    EXPECT_EQ(back, samples);
}

TEST(SpokenClips, KeepsOnlyTheLastFewByTheirNumber)
{
    SpokenClips clips(22050, 2);
    for (std::int16_t utterance = 1; utterance <= 3; ++utterance) {
        const std::vector<std::int16_t> samples(static_cast<std::size_t>(utterance), utterance);
        clips.add(samples);
    }
    clips.close();
    struct Case {
        std::uint64_t number;
        std::optional<std::size_t> samples;
    };
    const Case cases[] = {
        { 0, std::nullopt }, { 1, std::nullopt }, // pushed out by the third
        { 2, 2 }, { 3, 3 }, { 4, std::nullopt }, // the session ended before a fourth
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::optional<std::string> wav = clips.wav(c.number, std::chrono::milliseconds(0));
        ASSERT_EQ(wav.has_value(), c.samples.has_value());
        if (wav) {
            EXPECT_EQ(*wav,
                wav_file(std::vector<std::int16_t>(*c.samples, static_cast<std::int16_t>(c.number)), 22050));
        }
    }
}

TEST(ClipOutput, KeepsEachUtteranceWholeAndEndsWithTheSession)
{
    auto clips = std::make_shared<SpokenClips>(22050, 4);
    ClipOutput output(clips);
    // The second starts before the first would end: a track cuts it, a clip does not.
    output.begin(std::chrono::milliseconds(0), std::vector<std::int16_t>(22050, 7), "3");
    output.begin(std::chrono::milliseconds(10), std::vector<std::int16_t>(100, 9), "2");
    EXPECT_TRUE(output.finish(std::chrono::milliseconds(20)).ok());
    EXPECT_EQ(
        clips->wav(1, std::chrono::milliseconds(0)), wav_file(std::vector<std::int16_t>(22050, 7), 22050));
    EXPECT_EQ(
        clips->wav(2, std::chrono::milliseconds(0)), wav_file(std::vector<std::int16_t>(100, 9), 22050));
    // Ended: a later number is answered at once, whatever the wait.
    EXPECT_FALSE(clips->wav(3, std::chrono::hours(1)).has_value());
}

} // namespace
} // namespace speech
