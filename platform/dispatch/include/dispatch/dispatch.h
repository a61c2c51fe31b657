// Serial queues with timers, counting semaphores with deadlines, once guards, and the process's main
// queue and clock. See clock.h for how waits behave on the virtual clock that tests use.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "dispatch/clock.h"

namespace dispatch {

using Task = std::function<void()>;
using TimerId = std::uint64_t;

// A serial queue: tasks run one at a time, in the order posted, on the thread that runs the queue.
// Timers fire at absolute deadlines on the queue's clock, in deadline order, each once.
class Queue {
public:
    Queue(Clock& clock, std::string label);
    virtual ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    const std::string& label() const { return label_; }
    Clock& clock() const { return clock_; }

    // Posting, from any thread.
    void post(Task task);
    TimerId post_at(TimePoint deadline, Task task);
    // The deadline is taken now: clock().now() + delay.
    TimerId post_after(Duration delay, Task task);
    // Drops a timer that has not fired; false when it already ran or was cancelled.
    bool cancel(TimerId timer);

    // Running, on the queue's own thread (the host's main thread for the main queue):
    // runs until stop() is called.
    void run();
    // runs tasks and the timers that fall due until the clock reaches deadline (timers due exactly
    // then included), or until stop().
    void run_until(TimePoint deadline);
    void run_for(Duration duration);
    // runs what is ready now (tasks, and timers already due) without waiting; answers how many ran.
    std::size_t run_pending();
    // Makes run() and run_until() return after the task that is running, from any thread.
    void stop();

    // True on the thread that is running this queue.
    bool is_current() const;
    std::size_t pending_timers() const;

private:
    bool run_one(std::unique_lock<std::mutex>& lk);

    Clock& clock_;
    std::string label_;
    std::unique_ptr<WaitPoint> point_;
    std::deque<Task> tasks_;
    std::map<std::pair<TimePoint, TimerId>, Task> timers_;
    std::map<TimerId, TimePoint> timer_deadlines_;
    TimerId next_timer_ = 1;
    bool stopping_ = false;
};

// A serial queue with a thread of its own, for work off the main thread (a data store's worker). The
// destructor stops it after the running task; tasks and timers still pending are dropped.
class ThreadQueue final : public Queue {
public:
    ThreadQueue(Clock& clock, std::string label);
    ~ThreadQueue() override;

private:
    std::unique_ptr<Thread> thread_;
};

// A counting semaphore.
class Semaphore {
public:
    explicit Semaphore(Clock& clock, std::int64_t count = 0);
    void signal();
    void wait();
    // True when signalled before the deadline; false when the deadline passed first.
    bool wait_until(TimePoint deadline);
    // The deadline is taken now: clock.now() + timeout.
    bool wait_for(Duration timeout);

private:
    Clock& clock_;
    std::unique_ptr<WaitPoint> point_;
    std::int64_t count_;
};

// Runs a function once per guard; concurrent first callers return only after it has run. A function
// that throws has not run: the exception reaches its caller and the next call runs it again. The
// function must not wait on a virtual clock while other threads may be waiting for the guard.
class Once {
public:
    template <class F> void call(F&& f)
    {
        if (!done_.load(std::memory_order_acquire))
            call_first(&run<std::remove_reference_t<F>>, &f);
    }

private:
    // A mutex, not std::call_once: that reaches the function through thread-local pointers (which a
    // plug-in that holds a guard must have relocated when it is loaded) and wakes waiters with a
    // system call even when there are none.
    template <class F> static void run(void* f) { (*static_cast<F*>(f))(); }
    void call_first(void (*function)(void*), void* f);

    std::atomic<bool> done_ { false };
    std::mutex mutex_;
};

// The process's clock (the steady clock unless a VirtualTime is in force) and its main queue, bound to
// that clock and run by the host on its main thread.
Clock& clock();
Queue& main_queue();

// For tests: while it lives, clock() is a fresh VirtualClock driven by the thread that made it and
// main_queue() a fresh main queue on it. Make it before anything that uses either, destroy it after.
class VirtualTime {
public:
    VirtualTime();
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    VirtualClock& clock() { return *clock_; }
    Queue& main_queue() { return *main_; }
    // Time since the clock started.
    Duration elapsed() const { return clock_->now().time_since_epoch(); }

private:
    std::unique_ptr<VirtualClock> clock_;
    std::unique_ptr<Queue> main_;
    Clock* previous_clock_;
    Queue* previous_main_;
};

} // namespace dispatch
