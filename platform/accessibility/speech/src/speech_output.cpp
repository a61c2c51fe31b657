#include "speech/speech_output.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace speech {

TrackOutput::TrackOutput(std::unique_ptr<WavTrack> track)
    : track_(std::move(track))
{
}

std::int64_t TrackOutput::sample_at(dispatch::Duration at) const
{
    // Rounded to the nearest sample, so a second is exactly sample_rate samples.
    const auto ns = std::max<std::int64_t>(at.count(), 0);
    const std::int64_t rate = track_->sample_rate();
    return (ns / 1'000'000'000) * rate + ((ns % 1'000'000'000) * rate + 500'000'000) / 1'000'000'000;
}

void TrackOutput::begin(dispatch::Duration at, std::vector<std::int16_t> samples, std::string_view text)
{
    track_->place(sample_at(at), samples, text);
}

Status TrackOutput::finish(dispatch::Duration end)
{
    return track_->finish(sample_at(end));
}

class AudioOutput::Player {
public:
    Player(std::unique_ptr<PcmDevice> device, int sample_rate)
        : device_(std::move(device))
        , chunk_(static_cast<std::size_t>(std::max(sample_rate / 200, 1))) // 5 ms
    {
    }

    void start()
    {
        thread_ = std::thread([this] { play(); });
    }

    ~Player() { stop(); }

    void begin(std::vector<std::int16_t> samples)
    {
        std::lock_guard lock(mutex_);
        cut_ = position_ < playing_.size() || cut_;
        playing_ = std::move(samples);
        position_ = 0;
        changed_.notify_one();
    }

    Status stop()
    {
        {
            std::lock_guard lock(mutex_);
            finishing_ = true;
            changed_.notify_one();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        return { error_ };
    }

private:
    void play()
    {
        std::vector<std::int16_t> chunk;
        for (;;) {
            bool cut = false;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return finishing_ || cut_ || position_ < playing_.size(); });
                cut = std::exchange(cut_, false);
                if (!cut) {
                    if (position_ >= playing_.size()) {
                        break; // finishing, and nothing is left to play
                    }
                    const std::size_t n = std::min(chunk_, playing_.size() - position_);
                    chunk.assign(playing_.begin() + static_cast<std::ptrdiff_t>(position_),
                        playing_.begin() + static_cast<std::ptrdiff_t>(position_ + n));
                    position_ += n;
                }
            }
            if (cut) {
                device_->drop();
            } else if (const Status s = device_->write(chunk); !s.ok() && error_.empty()) {
                error_ = s.error;
            }
        }
        device_->drain();
    }

    std::unique_ptr<PcmDevice> device_;
    const std::size_t chunk_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::int16_t> playing_;
    std::size_t position_ = 0;
    bool cut_ = false;
    bool finishing_ = false;
    std::string error_; // the player thread's own until it is joined
    std::thread thread_;
};

Result<std::unique_ptr<AudioOutput>> AudioOutput::open(std::unique_ptr<PcmDevice> device, int sample_rate)
{
    if (const Status s = device->open(sample_rate); !s.ok()) {
        return Result<std::unique_ptr<AudioOutput>>::failure(s.error);
    }
    auto player = std::make_unique<Player>(std::move(device), sample_rate);
    player->start();
    return { std::unique_ptr<AudioOutput>(new AudioOutput(std::move(player))), {} };
}

AudioOutput::AudioOutput(std::unique_ptr<Player> player)
    : player_(std::move(player))
{
}

AudioOutput::~AudioOutput() = default;

void AudioOutput::begin(
    dispatch::Duration /*at*/, std::vector<std::int16_t> samples, std::string_view /*text*/)
{
    player_->begin(std::move(samples));
}

Status AudioOutput::finish(dispatch::Duration /*end*/)
{
    return player_->stop();
}

} // namespace speech
