#include "speech/speech_output.h"

#include <algorithm>
#include <optional>

#include "dispatch/dispatch.h"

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

support::Status TrackOutput::finish(dispatch::Duration end)
{
    return track_->finish(sample_at(end));
}

// Runs on a queue of its own, on a clock of its own (the steady clock, so that a session on the
// virtual clock is heard at its pace after it ran): each utterance starts at its due moment, and the
// device is fed a chunk per task, so a start that falls due runs between two chunks.
class AudioOutput::Player {
public:
    Player(std::unique_ptr<PcmDevice> device, int sample_rate, dispatch::Clock& clock)
        : device_(std::move(device))
        , chunk_(static_cast<std::size_t>(std::max(sample_rate / 200, 1))) // 5 ms
        , clock_(clock)
        , done_(clock)
        , queue_(clock, "speech audio")
    {
    }

    // On the sink's thread. The first utterance starts at once; the others keep their distance from it.
    void begin(dispatch::Duration at, std::vector<std::int16_t> samples)
    {
        if (!origin_) {
            origin_ = clock_.now() - at;
        }
        last_due_ = std::max(last_due_, *origin_ + at);
        queue_.post_at(*origin_ + at, [this, s = std::move(samples)]() mutable { start(std::move(s)); });
    }

    // Waits until the last utterance has played.
    support::Status finish()
    {
        queue_.post_at(last_due_, [this] {
            finishing_ = true;
            if (!feeding_) {
                end();
            }
        });
        done_.wait();
        return error_.empty() ? support::Status() : support::Status(support::Code::io, error_);
    }

private:
    // The rest run on the queue.
    void start(std::vector<std::int16_t> samples)
    {
        if (position_ < playing_.size()) {
            device_->drop();
        }
        playing_ = std::move(samples);
        position_ = 0;
        if (!feeding_) {
            feeding_ = true;
            queue_.post([this] { feed(); });
        }
    }

    void feed()
    {
        if (position_ >= playing_.size()) {
            feeding_ = false;
            if (finishing_) {
                end();
            }
            return;
        }
        const std::size_t n = std::min(chunk_, playing_.size() - position_);
        const std::span<const std::int16_t> chunk(playing_.data() + position_, n);
        position_ += n;
        if (const support::Status s = device_->write(chunk); !s.ok() && error_.empty()) {
            error_ = s.message();
        }
        queue_.post([this] { feed(); });
    }

    void end()
    {
        device_->drain();
        done_.signal();
    }

    std::unique_ptr<PcmDevice> device_;
    const std::size_t chunk_;
    dispatch::Clock& clock_;
    dispatch::Semaphore done_;
    std::optional<dispatch::TimePoint> origin_; // the sink thread's
    dispatch::TimePoint last_due_ {}; // the sink thread's
    // The queue's own, and read by finish() after done_.
    std::vector<std::int16_t> playing_;
    std::size_t position_ = 0;
    bool feeding_ = false;
    bool finishing_ = false;
    std::string error_;
    dispatch::ThreadQueue queue_; // last: its thread stops before the rest goes
};

support::Result<std::unique_ptr<AudioOutput>> AudioOutput::open(
    std::unique_ptr<PcmDevice> device, int sample_rate, dispatch::Clock& clock)
{
    if (const support::Status s = device->open(sample_rate); !s.ok()) {
        return s;
    }
    auto player = std::make_unique<Player>(std::move(device), sample_rate, clock);
    return std::make_unique<AudioOutput>(Key {}, std::move(player));
}

AudioOutput::AudioOutput(Key /*only open() makes one*/, std::unique_ptr<Player> player)
    : player_(std::move(player))
{
}

AudioOutput::~AudioOutput() = default;

void AudioOutput::begin(dispatch::Duration at, std::vector<std::int16_t> samples, std::string_view /*text*/)
{
    player_->begin(at, std::move(samples));
}

support::Status AudioOutput::finish(dispatch::Duration /*end*/)
{
    return player_->finish();
}

} // namespace speech
