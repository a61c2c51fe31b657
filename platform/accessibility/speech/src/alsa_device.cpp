#include <alsa/asoundlib.h>

#include <cerrno>

#include "speech/speech_output.h"

namespace speech {
namespace {

// ALSA writes its own complaints to stderr; the host says in one line what failed instead.
void quiet(const char*, int, const char*, int, const char*, ...) { }

class AlsaDevice final : public PcmDevice {
public:
    ~AlsaDevice() override
    {
        if (pcm_ != nullptr) {
            snd_pcm_close(pcm_);
        }
    }

    Status open(int sample_rate) override
    {
        snd_lib_error_set_handler(quiet);
        int e = snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0);
        if (e < 0) {
            pcm_ = nullptr;
            return { std::string("no audio output (ALSA \"default\": ") + snd_strerror(e) + ")" };
        }
        // 50 ms of buffer: short enough that a cut is heard at once.
        e = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
            static_cast<unsigned>(sample_rate), 1, 50'000);
        if (e < 0) {
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return { std::string("the audio output does not play 16-bit mono: ") + snd_strerror(e) };
        }
        return {};
    }

    Status write(std::span<const std::int16_t> samples) override
    {
        while (!samples.empty()) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples.data(), samples.size());
            if (n < 0) {
                n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
            }
            if (n < 0) {
                return { std::string("the audio output failed: ") + snd_strerror(static_cast<int>(n)) };
            }
            samples = samples.subspan(static_cast<std::size_t>(n));
        }
        return {};
    }

    void drop() override
    {
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
    }

    void drain() override { snd_pcm_drain(pcm_); }

private:
    snd_pcm_t* pcm_ = nullptr;
};

} // namespace

std::unique_ptr<PcmDevice> make_alsa_device()
{
    return std::make_unique<AlsaDevice>();
}

} // namespace speech
