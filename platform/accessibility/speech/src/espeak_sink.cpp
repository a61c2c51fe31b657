/*
 * Turns texts into sound on one worker thread, so that a caller only queues its text and goes on.
 * Each text is stamped with its time since origin; work() takes the jobs in order, synthesizes
 * each and hands the samples to the outputs. stop() sets end_, after which new texts are dropped
 * while those queued are still spoken, and joins the worker, which finishes the outputs last.
 * mutex_ guards the queue, end_ and last_at_.
 */
#include "speech/espeak_sink.h"

#include <algorithm>

namespace speech {

EspeakSpeechSink::EspeakSpeechSink(std::unique_ptr<Synthesizer> synthesizer,
    std::vector<std::unique_ptr<SpeechOutput>> outputs, dispatch::TimePoint origin)
    : origin_(origin)
    , synthesizer_(std::move(synthesizer))
    , outputs_(std::move(outputs))
    , worker_([this] { work(); })
{
}

EspeakSpeechSink::~EspeakSpeechSink()
{
    dispatch::Duration end;
    {
        std::lock_guard lock(mutex_);
        // Without a finish() the session ends at its last utterance. After one, stop() finds end_
        // set and the worker joined, and changes nothing.
        end = last_at_;
    }
    stop(end).ignore();
}

void EspeakSpeechSink::speak(std::string_view text)
{
    enqueue(text, {});
}

void EspeakSpeechSink::speak_in_language(std::string_view text, std::string_view language)
{
    enqueue(text, language);
}

void EspeakSpeechSink::enqueue(std::string_view text, std::string_view language)
{
    const dispatch::Duration at = dispatch::clock().now() - origin_;
    std::lock_guard lock(mutex_);
    if (end_) {
        return;
    }
    last_at_ = std::max(last_at_, at);
    jobs_.push_back({ at, std::string(text), std::string(language) });
    changed_.notify_one();
}

support::Status EspeakSpeechSink::finish()
{
    return stop(dispatch::clock().now() - origin_);
}

support::Status EspeakSpeechSink::stop(dispatch::Duration end)
{
    {
        std::lock_guard lock(mutex_);
        if (!end_) {
            // The end is not put before an utterance already queued: another thread may have
            // queued one after `end` was read.
            end_ = std::max(end, last_at_);
        }
        changed_.notify_one();
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    return std::exchange(status_, {}); // the first stop answers it
}

void EspeakSpeechSink::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // A set end_ does not stop the loop by itself: with two jobs left, both are taken and
            // the third pass breaks. The lock is let go before the synthesis, so callers can queue
            // meanwhile.
            changed_.wait(lock, [this] { return end_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                break; // the session ended and everything handed over is out
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        std::vector<std::int16_t> samples = synthesizer_->synthesize(job.text, job.language);
        // Each output but the last gets a copy; the last takes the samples themselves.
        for (std::size_t i = 0; i + 1 < outputs_.size(); ++i) {
            outputs_[i]->begin(job.at, samples, job.text);
        }
        if (!outputs_.empty()) {
            outputs_.back()->begin(job.at, std::move(samples), job.text);
        }
    }
    dispatch::Duration end;
    {
        std::lock_guard lock(mutex_);
        end = *end_;
    }
    support::Status status;
    for (const auto& output : outputs_) {
        // The outputs after a failed one are still finished; the first failure is the one kept.
        if (support::Status s = output->finish(end); !s.ok() && status.ok()) {
            status = std::move(s);
        }
    }
    status_ = std::move(status); // read by the caller after the join
}

TeeSpeechSink::TeeSpeechSink(std::shared_ptr<ax::SpeechSink> first, std::shared_ptr<ax::SpeechSink> second)
    : first_(std::move(first))
    , second_(std::move(second))
{
}

void TeeSpeechSink::speak(std::string_view text)
{
    first_->speak(text);
    second_->speak(text);
}

void TeeSpeechSink::speak_in_language(std::string_view text, std::string_view language)
{
    first_->speak_in_language(text, language);
    second_->speak_in_language(text, language);
}

} // namespace speech
