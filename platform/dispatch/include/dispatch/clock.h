// One injectable clock for every wait, timer and simulated latency in the process.
//
// Production runs on the steady clock. Tests run on a VirtualClock, whose time moves only when every
// thread it accounts for is blocked in one of its waits; it then jumps straight to the earliest time
// any of them waits for, so nothing sleeps and nothing depends on the machine's speed.
//
// The rule, with the words used below. Every blocking wait names two times: `due`, when the waiting
// thread has work of its own to do (a queue's next timer, the end of a simulated latency), and
// `give_up`, its deadline (a semaphore wait with a timeout). When every accounted thread waits, the
// clock picks the earliest time among all of them. If that is a `due`, the threads due then wake and
// run to their next wait before anything else is decided; only when none is due earlier or at the same
// time does a `give_up` fall, and that waiter looks at its condition one last time before it times out.
// So an event due at the same moment as a deadline runs first, and a semaphore signalled by it counts.
//
// Which threads are accounted: the thread that made the VirtualClock (the driver, normally the test's
// main thread); each queue's own thread (see ThreadQueue); and each thread started as a
// dispatch::Thread. An accounted thread that is not inside a wait is running, and time stands still
// until it waits again, so work handed to another thread is always registered before time moves.
// Block only through this library's primitives: a thread that blocks elsewhere (a std::future, a
// std::thread::join) holds time still. A thread the clock does not account for gets ClockError if it
// waits on a virtual clock.
//
// Worked example, the settings pane asking the data store for the current user:
//   main thread (driver)                    store worker (a ThreadQueue)
//   store.currentUser(completion)  ----->   the request is posted: the worker is running from now on
//   sem.wait_for(100ms)                     task: sleep_for(clock, 150ms)    (due = 150 ms)
//     (give_up = 100 ms)                    ...
// Both wait now. The earliest time is the main thread's deadline at 100 ms, earlier than the worker's
// 150 ms, so the clock moves to 100 ms and the main thread times out. Later, when the main thread waits
// again (its run loop, say), the clock moves to 150 ms, the worker wakes and calls the completion,
// whose signal finds no waiter. With a latency of 50 ms instead, the worker is due first: at 50 ms it
// runs the completion, which signals, and the main thread wakes at 50 ms with the answer. Either way
// the outcome is fixed however the two threads are scheduled, and no real time passes. Posting the
// completion with worker.post_after(latency, ...) from the request instead of sleeping in the task
// behaves the same.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace dispatch {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;
inline constexpr TimePoint kForever = TimePoint::max();

// Misuse of a virtual clock: a wait from a thread it does not account for, or every thread waiting
// with nothing due and no deadline (which on a real clock would hang forever).
class ClockError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The lock and wakeup of one primitive (a semaphore, a queue), made by the clock it runs on. State that
// a wait's condition reads is changed only with lock() held, followed by notify().
class WaitPoint {
public:
    virtual ~WaitPoint() = default;
    virtual std::unique_lock<std::mutex> lock() = 0;
    // With lk held: returns once ready() holds, or the clock reaches due or give_up (see the rule
    // above). Answers ready(). ready() may be called from other threads, always under the lock.
    virtual bool wait(std::unique_lock<std::mutex>& lk, const std::function<bool()>& ready, TimePoint due,
        TimePoint give_up)
        = 0;
    // With lk held, after a change of what some wait's ready() reads.
    virtual void notify(std::unique_lock<std::mutex>& lk) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual std::unique_ptr<WaitPoint> make_wait_point() = 0;

    // The life of an accounted thread (see dispatch::Thread): starting is called by the thread that
    // starts it, attached and finished by the thread itself.
    virtual void thread_starting() { }
    virtual void thread_attached() { }
    virtual void thread_finished() { }
};

// The steady clock: real time, for production and benchmarks.
class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<WaitPoint> make_wait_point() override;
};

// Virtual time for tests; starts at TimePoint{} (zero). Make it on the thread that drives the test,
// and destroy every primitive that uses it before it.
class VirtualClock final : public Clock {
public:
    VirtualClock();
    ~VirtualClock() override;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    TimePoint now() const override { return TimePoint(Duration(now_ns_.load(std::memory_order_acquire))); }
    std::unique_ptr<WaitPoint> make_wait_point() override;
    void thread_starting() override;
    void thread_attached() override;
    void thread_finished() override;

private:
    class Point;
    struct Waiter {
        TimePoint due;
        TimePoint give_up;
        const std::function<bool()>* ready;
        std::condition_variable* cv;
        bool driver;
        bool woken = false;
        bool stalled = false;
    };
    bool wait_locked(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
        const std::function<bool()>& ready, TimePoint due, TimePoint give_up);
    void settle_locked();
    void wake_locked(Waiter& w);
    bool accounts_for_this_thread() const;

    std::mutex mutex_;
    std::atomic<std::int64_t> now_ns_ { 0 };
    int running_ = 1; // accounted threads outside a wait; the driver counts from the start
    std::vector<Waiter*> waiters_;
    std::thread::id driver_;
};

// Blocks the calling thread until the clock reaches deadline (a simulated latency on a virtual clock).
void sleep_until(Clock& clock, TimePoint deadline);
void sleep_for(Clock& clock, Duration duration);

// A thread that the clock accounts for. The destructor waits, through the clock, for the body to end.
class Thread {
public:
    Thread(Clock& clock, std::function<void()> body);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    void join();

private:
    Clock& clock_;
    std::unique_ptr<WaitPoint> point_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace dispatch
