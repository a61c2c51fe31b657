/*
 * Blocks threads in real time, through a condition variable, or in virtual time, where the clock
 * jumps instead of passing. The virtual clock counts the accounted threads that are running; a
 * wait takes its thread off the count and settles, and once the count is zero time moves to the
 * earliest moment a waiter named. Its wait points share the clock's one mutex, which guards the
 * count and the waiter list. A thread must be counted before it starts and uncounted after its
 * last notify, or time could move while it still has work.
 */
#include "dispatch/clock.h"

#include <algorithm>

namespace dispatch {

namespace {

class SteadyPoint final : public WaitPoint {
public:
    std::unique_lock<std::mutex> lock() override { return std::unique_lock(mutex_); }

    bool wait(std::unique_lock<std::mutex>& lk, const std::function<bool()>& ready, TimePoint due,
        TimePoint give_up) override
    {
        const TimePoint until = std::min(due, give_up);
        if (until == kForever) {
            cv_.wait(lk, ready);
            return true;
        }
        return cv_.wait_until(lk, until, ready);
    }

    void notify(std::unique_lock<std::mutex>&) override { cv_.notify_all(); }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
};

// The virtual clocks the current thread is accounted on, besides the one it drives.
thread_local std::vector<const VirtualClock*> t_attached;

} // namespace

std::unique_ptr<WaitPoint> SteadyClock::make_wait_point()
{
    return std::make_unique<SteadyPoint>();
}

class VirtualClock::Point final : public WaitPoint {
public:
    explicit Point(VirtualClock& clock)
        : clock_(clock)
    {
    }
    // With one mutex for the whole clock, settle_locked can call the ready function of a waiter on
    // another point. Such a function may thus run on another thread with the lock held, and must
    // not lock a point itself.
    std::unique_lock<std::mutex> lock() override { return std::unique_lock(clock_.mutex_); }
    bool wait(std::unique_lock<std::mutex>& lk, const std::function<bool()>& ready, TimePoint due,
        TimePoint give_up) override
    {
        return clock_.wait_locked(lk, cv_, ready, due, give_up);
    }
    void notify(std::unique_lock<std::mutex>&) override { clock_.settle_locked(); }

private:
    VirtualClock& clock_;
    std::condition_variable cv_;
};

VirtualClock::VirtualClock()
    : driver_(std::this_thread::get_id())
{
}

VirtualClock::~VirtualClock() = default;

std::unique_ptr<WaitPoint> VirtualClock::make_wait_point()
{
    return std::make_unique<Point>(*this);
}

bool VirtualClock::accounts_for_this_thread() const
{
    return std::this_thread::get_id() == driver_ || std::ranges::find(t_attached, this) != t_attached.end();
}

void VirtualClock::thread_starting()
{
    std::lock_guard lock(mutex_);
    ++running_;
}

void VirtualClock::thread_attached()
{
    t_attached.push_back(this);
}

void VirtualClock::thread_finished()
{
    std::erase(t_attached, this);
    std::lock_guard lock(mutex_);
    --running_;
    settle_locked();
}

bool VirtualClock::wait_locked(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
    const std::function<bool()>& ready, TimePoint due, TimePoint give_up)
{
    if (!accounts_for_this_thread()) {
        throw ClockError(
            "a thread the virtual clock does not account for waited on it (start it as a dispatch::Thread)");
    }
    for (;;) {
        // Tested before the time, so a condition that holds exactly at the deadline still answers
        // true, and again after a wake, since another thread may have used up what made it true.
        if (ready())
            return true;
        if (now() >= due || now() >= give_up)
            return false;
        // Lives on this stack while waiters_ points at it; wake_locked takes it off the list
        // before the loop below can end.
        Waiter w { due, give_up, &ready, &cv, std::this_thread::get_id() == driver_ };
        waiters_.push_back(&w);
        --running_;
        settle_locked();
        while (!w.woken)
            cv.wait(lk);
        if (w.stalled)
            throw ClockError("every thread on the virtual clock waits, with nothing due and no deadline");
    }
}

void VirtualClock::wake_locked(Waiter& w)
{
    w.woken = true;
    std::erase(waiters_, &w);
    ++running_;
    w.cv->notify_all();
}

// Wakes the waiters whose condition holds; when no accounted thread runs, moves time to the earliest
// due time or deadline and wakes the waiters it concerns (due times first, see clock.h).
void VirtualClock::settle_locked()
{
    // A copy, because wake_locked erases from waiters_. A wake also raises running_, so time stays
    // put if a condition held.
    const std::vector<Waiter*> waiting = waiters_;
    for (Waiter* w : waiting) {
        if ((*w->ready)())
            wake_locked(*w);
    }
    if (running_ > 0 || waiters_.empty())
        return;

    TimePoint due = kForever;
    TimePoint give_up = kForever;
    for (const Waiter* w : waiters_) {
        due = std::min(due, w->due);
        give_up = std::min(give_up, w->give_up);
    }
    if (due == kForever && give_up == kForever) {
        const std::vector<Waiter*> stalled = waiters_;
        for (Waiter* w : stalled) {
            if (w->driver || stalled.size() == 1) {
                w->stalled = true;
                wake_locked(*w);
            }
        }
        return;
    }
    // A tie goes to due times. With a sleeper due at 100ms and a semaphore wait giving up at
    // 100ms, only the sleeper wakes; if it then signals, the semaphore wait answers true at 100ms.
    const bool events = due <= give_up;
    const TimePoint next = events ? due : give_up;
    if (next > now())
        now_ns_.store(next.time_since_epoch().count(), std::memory_order_release);
    const std::vector<Waiter*> candidates = waiters_;
    for (Waiter* w : candidates) {
        if ((events ? w->due : w->give_up) <= next)
            wake_locked(*w);
    }
}

void sleep_until(Clock& clock, TimePoint deadline)
{
    auto point = clock.make_wait_point();
    auto lk = point->lock();
    point->wait(
        lk, [] { return false; }, deadline, kForever);
}

void sleep_for(Clock& clock, Duration duration)
{
    sleep_until(clock, clock.now() + duration);
}

Thread::Thread(Clock& clock, std::function<void()> body)
    : clock_(clock)
    , point_(clock.make_wait_point())
{
    // Counted by the creating thread, so that time cannot move before the new thread takes its
    // first step.
    clock_.thread_starting();
    thread_ = std::thread([this, body = std::move(body)] {
        clock_.thread_attached();
        body();
        {
            auto lk = point_->lock();
            done_ = true;
            point_->notify(lk);
        }
        clock_.thread_finished();
    });
}

Thread::~Thread()
{
    join();
}

void Thread::join()
{
    if (!thread_.joinable())
        return;
    {
        // Waits on the clock first: in thread_.join() alone the caller would still count as
        // running, and a body sleeping in virtual time would never wake.
        auto lk = point_->lock();
        point_->wait(
            lk, [this] { return done_; }, kForever, kForever);
    }
    thread_.join();
}

} // namespace dispatch
