// The speech sink that speaks: each text is synthesised by espeak-ng on the sink's own thread and goes
// to its outputs (a WAV track, the audio device), timed by the moment it was handed over on the host's
// clock, so synthesis takes nothing from the caller and its time shifts nothing.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accessibility/accessibility.h"
#include "speech/speech_output.h"
#include "speech/synthesizer.h"

namespace speech {

class EspeakSpeechSink final : public ax::SpeechSink {
public:
    // Times count from origin: the host's zero (TimePoint{} on a virtual clock).
    EspeakSpeechSink(std::unique_ptr<Synthesizer> synthesizer,
        std::vector<std::unique_ptr<SpeechOutput>> outputs, dispatch::TimePoint origin);
    // Finishes at the last utterance handed over, if finish() has not run.
    ~EspeakSpeechSink() override;

    // Any thread; they take the clock's time and return at once.
    void speak(std::string_view text) override;
    void speak_in_language(std::string_view text, std::string_view language) override;

    // Ends the session now on the clock: synthesises what is still waiting, lets the outputs finish,
    // and answers the first failure of an output. Later texts are dropped.
    support::Status finish();

private:
    struct Job {
        dispatch::Duration at;
        std::string text;
        std::string language;
    };
    void enqueue(std::string_view text, std::string_view language);
    void work();
    support::Status stop(dispatch::Duration end);

    const dispatch::TimePoint origin_;
    std::unique_ptr<Synthesizer> synthesizer_; // the worker's own while it runs
    std::vector<std::unique_ptr<SpeechOutput>> outputs_; // the worker's own while it runs
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    dispatch::Duration last_at_ { 0 };
    std::optional<dispatch::Duration> end_; // set when the session ends
    support::Status status_;
    std::thread worker_;
};

// Hands every text to both sinks, first to first.
class TeeSpeechSink final : public ax::SpeechSink {
public:
    TeeSpeechSink(std::shared_ptr<ax::SpeechSink> first, std::shared_ptr<ax::SpeechSink> second);
    void speak(std::string_view text) override;
    void speak_in_language(std::string_view text, std::string_view language) override;

private:
    std::shared_ptr<ax::SpeechSink> first_;
    std::shared_ptr<ax::SpeechSink> second_;
};

} // namespace speech
