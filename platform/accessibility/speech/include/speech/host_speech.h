// What a host needs to speak through espeak-ng: the choice its options make, opening what that needs
// before anything runs, the sink to install, and the end of the session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "accessibility/accessibility.h"
#include "speech/espeak_sink.h"
#include "speech/spoken_clips.h"

namespace speech {

struct SpeechChoice {
    bool audio = false; // speak live through the audio output
    std::string track; // write the session to this WAV file, when not empty
    bool force = false; // replace the file even when it is not a WAV track
    Voice voice;
    std::size_t clips = 0; // keep the last this many utterances for a served page
    bool synthesizes() const { return audio || !track.empty() || clips > 0; }
};

class HostSpeech {
public:
    // Opens the track file, the synthesiser and the audio output that the choice names. Fails only for
    // a track file that cannot be written, which must stop the run before it starts. Anything else
    // that fails (no such voice, no audio output) leaves a note and the printed output alone; with
    // no synthesiser the track file is not kept.
    static support::Result<HostSpeech> prepare(const SpeechChoice& choice);

    // Lines to show the user: what will not be heard and why.
    const std::vector<std::string>& notes() const { return notes_; }

    // The sink to install: console alone, or console and espeak-ng timed from origin (the host's zero).
    std::shared_ptr<ax::SpeechSink> start(
        std::shared_ptr<ax::SpeechSink> console, dispatch::TimePoint origin);

    // Ends the session at the clock's now; answers what failed while the track was written or the
    // audio played.
    support::Status finish();

    // The kept utterances, when the choice asked for them and a synthesiser makes them.
    std::shared_ptr<const SpokenClips> clips() const { return clips_; }

private:
    std::vector<std::string> notes_;
    std::unique_ptr<Synthesizer> synthesizer_;
    std::vector<std::unique_ptr<SpeechOutput>> outputs_;
    std::shared_ptr<EspeakSpeechSink> sink_;
    std::shared_ptr<SpokenClips> clips_;
};

} // namespace speech
