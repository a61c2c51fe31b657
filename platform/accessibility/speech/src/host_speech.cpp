/*
 * Sets up a session's speech: prepare() opens the synthesizer and the chosen outputs, start()
 * moves them into a sink that speaks beside the console, and finish() ends that sink. A track that
 * cannot be made is an error, while a missing synthesizer or audio device only leaves a note.
 */
#include "speech/host_speech.h"

namespace speech {

support::Result<HostSpeech> HostSpeech::prepare(const SpeechChoice& choice)
{
    HostSpeech speech;
    if (!choice.synthesizes()) {
        return speech;
    }
    std::unique_ptr<WavTrack> track;
    auto synthesizer = Synthesizer::open(choice.voice);
    // The fallback rate lets the track's path be checked, and a bad one reported, even with no
    // synthesizer; that track is discarded below.
    const int rate = synthesizer.ok() ? (*synthesizer)->sample_rate() : 22050;
    if (!choice.track.empty()) {
        auto made = WavTrack::create(choice.track, rate, choice.force);
        if (!made.ok()) {
            return std::move(made).status();
        }
        track = std::move(*made);
    }
    if (!synthesizer.ok()) {
        speech.notes_.push_back(synthesizer.message() + "; nothing is spoken");
        if (track) {
            track->discard();
        }
        return speech;
    }
    if (track) {
        speech.outputs_.push_back(std::make_unique<TrackOutput>(std::move(track)));
    }
    if (choice.audio) {
        // Static because the player keeps a reference to its clock.
        static dispatch::SteadyClock steady;
        auto audio = AudioOutput::open(make_alsa_device(), rate, steady);
        if (audio.ok()) {
            speech.outputs_.push_back(std::move(*audio));
        } else {
            speech.notes_.push_back(audio.message() + "; nothing is heard");
        }
    }
    if (choice.clips > 0) {
        speech.clips_ = std::make_shared<SpokenClips>(rate, choice.clips);
        speech.outputs_.push_back(std::make_unique<ClipOutput>(speech.clips_));
    }
    // With no output the synthesizer closes on return, and start() answers the console alone.
    if (!speech.outputs_.empty()) {
        speech.synthesizer_ = std::move(*synthesizer);
    }
    return speech;
}

std::shared_ptr<ax::SpeechSink> HostSpeech::start(
    std::shared_ptr<ax::SpeechSink> console, dispatch::TimePoint origin)
{
    if (!synthesizer_) {
        return console;
    }
    sink_ = std::make_shared<EspeakSpeechSink>(std::move(synthesizer_), std::move(outputs_), origin);
    return std::make_shared<TeeSpeechSink>(std::move(console), sink_);
}

support::Status HostSpeech::finish()
{
    return sink_ ? sink_->finish() : support::Status {};
}

} // namespace speech
