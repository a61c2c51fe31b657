/*
 * Plays 16-bit mono samples on ALSA's "default" output, binding ALSA at run time so that a missing
 * library becomes an error from open(). make_alsa_device() hands out a device not yet opened;
 * AudioOutput::open opens it, and its player then writes small chunks, drops what is still
 * buffered when a new utterance cuts in, and drains at the end. write, drop and drain use the
 * handle unchecked, so open() must have succeeded before them.
 */
#include <alsa/asoundlib.h>

#include <cerrno>

#include "speech/speech_output.h"
#include "support/shared_library.h"

namespace speech {
namespace {

// The calls made of ALSA, bound when the first device opens.
struct AlsaApi {
    std::string error; // why ALSA cannot be used, or ""
    decltype(&::snd_lib_error_set_handler) snd_lib_error_set_handler = nullptr;
    decltype(&::snd_pcm_open) snd_pcm_open = nullptr;
    decltype(&::snd_pcm_set_params) snd_pcm_set_params = nullptr;
    decltype(&::snd_pcm_writei) snd_pcm_writei = nullptr;
    decltype(&::snd_pcm_recover) snd_pcm_recover = nullptr;
    decltype(&::snd_pcm_drop) snd_pcm_drop = nullptr;
    decltype(&::snd_pcm_prepare) snd_pcm_prepare = nullptr;
    decltype(&::snd_pcm_drain) snd_pcm_drain = nullptr;
    decltype(&::snd_pcm_close) snd_pcm_close = nullptr;
    decltype(&::snd_strerror) snd_strerror = nullptr;
};

const AlsaApi& alsa()
{
#define SPEECH_BIND(name) library.bind(api.name, #name)
    // Bound once per process, by the first caller. A failure is kept as well, so later devices
    // report the same error without another try.
    static const AlsaApi bound = [] {
        AlsaApi api;
        support::SharedLibrary library(ALSA_LIBRARY);
        if (!(SPEECH_BIND(snd_lib_error_set_handler) && SPEECH_BIND(snd_pcm_open)
                && SPEECH_BIND(snd_pcm_set_params) && SPEECH_BIND(snd_pcm_writei)
                && SPEECH_BIND(snd_pcm_recover) && SPEECH_BIND(snd_pcm_drop) && SPEECH_BIND(snd_pcm_prepare)
                && SPEECH_BIND(snd_pcm_drain) && SPEECH_BIND(snd_pcm_close) && SPEECH_BIND(snd_strerror))) {
            api.error = library.status().message();
        }
        return api;
    }();
#undef SPEECH_BIND
    return bound;
}

// ALSA writes its own complaints to stderr; the host says in one line what failed instead.
void quiet(const char*, int, const char*, int, const char*, ...) { }

class AlsaDevice final : public PcmDevice {
public:
    ~AlsaDevice() override
    {
        if (pcm_ != nullptr) {
            api_.snd_pcm_close(pcm_);
        }
    }

    support::Status open(int sample_rate) override
    {
        if (!api_.error.empty()) {
            return { support::Code::unsupported, "no audio output (" + api_.error + ")" };
        }
        // Set before the open below, which is the first call that may complain.
        api_.snd_lib_error_set_handler(quiet);
        int e = api_.snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0);
        if (e < 0) {
            // Null tells the destructor that there is nothing to close.
            pcm_ = nullptr;
            return { support::Code::io,
                std::string("no audio output (ALSA \"default\": ") + api_.snd_strerror(e) + ")" };
        }
        // 50 ms of buffer: short enough that a cut is heard at once.
        e = api_.snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
            static_cast<unsigned>(sample_rate), 1, 50'000);
        if (e < 0) {
            api_.snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return { support::Code::unsupported,
                std::string("the audio output does not play 16-bit mono: ") + api_.snd_strerror(e) };
        }
        return {};
    }

    support::Status write(std::span<const std::int16_t> samples) override
    {
        while (!samples.empty()) {
            // The stream was opened in blocking mode, so this waits for room in the buffer and
            // thereby paces the caller. It may take fewer samples than offered, hence the loop.
            snd_pcm_sframes_t n = api_.snd_pcm_writei(pcm_, samples.data(), samples.size());
            if (n < 0) {
                // An underrun, as after a pause between utterances, comes back as a negative code.
                // A successful recovery answers 0, so the subspan below skips nothing and the same
                // samples are written again.
                n = api_.snd_pcm_recover(pcm_, static_cast<int>(n), 1);
            }
            if (n < 0) {
                return { support::Code::io,
                    std::string("the audio output failed: ") + api_.snd_strerror(static_cast<int>(n)) };
            }
            samples = samples.subspan(static_cast<std::size_t>(n));
        }
        return {};
    }

    void drop() override
    {
        api_.snd_pcm_drop(pcm_);
        // A dropped stream takes no samples until it is prepared again, and the next utterance
        // follows at once.
        api_.snd_pcm_prepare(pcm_);
    }

    void drain() override { api_.snd_pcm_drain(pcm_); }

private:
    const AlsaApi& api_ = alsa();
    snd_pcm_t* pcm_ = nullptr;
};

} // namespace

std::unique_ptr<PcmDevice> make_alsa_device()
{
    return std::make_unique<AlsaDevice>();
}

} // namespace speech
