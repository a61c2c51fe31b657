// Speech synthesis in process, on espeak-ng: a text in, the samples of it spoken out.
//
// espeak-ng is one engine per process, so at most one Synthesizer is open at a time. Its calls are
// made by one thread at a time (the speech sink's own thread, after the host opened it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/status.h"

namespace speech {

struct Voice {
    std::string name = "en-us"; // an espeak-ng voice name or language, as `espeak-ng --voices` lists
    int rate = 175; // words per minute, from min_rate to max_rate
    static constexpr int min_rate = 80;
    static constexpr int max_rate = 450;
};

class Synthesizer {
    struct Key { };

public:
    // Fails when espeak-ng's data cannot be found, the voice does not exist or the rate is out of range,
    // or while another Synthesizer is open.
    static support::Result<std::unique_ptr<Synthesizer>> open(const Voice& voice);
    ~Synthesizer();
    Synthesizer(Key, Voice voice, int sample_rate);
    Synthesizer(const Synthesizer&) = delete;
    Synthesizer& operator=(const Synthesizer&) = delete;

    int sample_rate() const { return sample_rate_; }
    const Voice& voice() const { return voice_; }

    // The text spoken, mono 16-bit samples from the first audible one: espeak-ng's lead-in silence is
    // dropped, so the sound starts at the utterance's own time. language (such as "de"): the voice
    // espeak-ng has for it, or the voice opened when it has none or language is empty.
    std::vector<std::int16_t> synthesize(std::string_view text, std::string_view language = {});

private:
    bool select_language(std::string_view language);

    Voice voice_;
    int sample_rate_;
    std::string current_language_; // "" while the voice opened is in force
};

} // namespace speech
