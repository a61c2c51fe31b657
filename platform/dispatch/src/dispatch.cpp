/*
 * Runs queued work and counts signals on top of a clock's wait points, so the same code serves
 * real and virtual time. Posting, stopping and signalling change state under the point's lock and
 * then notify; run_until alternates between run_one and a wait for the next timer. The
 * process-wide clock and main queue are two atomic pointers that VirtualTime swaps, with lasting
 * defaults used while they are null.
 */
#include "dispatch/dispatch.h"

#include <atomic>

namespace dispatch {

namespace {

thread_local const Queue* t_current_queue = nullptr;

class CurrentQueue {
public:
    explicit CurrentQueue(const Queue* queue)
        : previous_(t_current_queue)
    {
        t_current_queue = queue;
    }
    ~CurrentQueue() { t_current_queue = previous_; }
    CurrentQueue(const CurrentQueue&) = delete;
    CurrentQueue& operator=(const CurrentQueue&) = delete;

private:
    const Queue* previous_;
};

// The default clock and main queue are never destroyed: objects released while the process exits may
// still cancel a timer or post.
SteadyClock& steady_clock()
{
    static SteadyClock& clock = *std::make_unique<SteadyClock>().release();
    return clock;
}

std::atomic<Clock*> g_clock { nullptr };
std::atomic<Queue*> g_main_queue { nullptr };

} // namespace

Queue::Queue(Clock& clock, std::string label)
    : clock_(clock)
    , label_(std::move(label))
    , point_(clock.make_wait_point())
{
}

Queue::~Queue() = default;

void Queue::post(Task task)
{
    auto lk = point_->lock();
    tasks_.push_back(std::move(task));
    point_->notify(lk);
}

TimerId Queue::post_at(TimePoint deadline, Task task)
{
    auto lk = point_->lock();
    const TimerId id = next_timer_++;
    // The id in the key keeps equal deadlines apart and in posting order: ids 1 and 2, both at
    // 100ms, fire as 1, 2. The second map finds this key again from the id alone, so both must
    // change together.
    timers_.emplace(std::pair(deadline, id), std::move(task));
    timer_deadlines_.emplace(id, deadline);
    point_->notify(lk);
    return id;
}

TimerId Queue::post_after(Duration delay, Task task)
{
    return post_at(clock_.now() + delay, std::move(task));
}

bool Queue::cancel(TimerId timer)
{
    Task dropped; // released outside the lock: it may hold objects whose destructors post or cancel
    auto lk = point_->lock();
    auto it = timer_deadlines_.find(timer);
    if (it == timer_deadlines_.end())
        return false;
    auto node = timers_.extract(std::pair(it->second, timer));
    timer_deadlines_.erase(it);
    lk.unlock();
    dropped = std::move(node.mapped());
    return true;
}

// Runs one due timer or, failing that, one task, with the lock released while it runs.
bool Queue::run_one(std::unique_lock<std::mutex>& lk)
{
    Task task;
    if (!timers_.empty() && timers_.begin()->first.first <= clock_.now()) {
        auto node = timers_.extract(timers_.begin());
        timer_deadlines_.erase(node.key().second);
        task = std::move(node.mapped());
    } else if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
    } else {
        return false;
    }
    // The lock stays free while the task runs and while its captures are destroyed, since either
    // may post, cancel or stop on this queue.
    lk.unlock();
    task();
    task = nullptr;
    lk.lock();
    return true;
}

void Queue::run()
{
    run_until(kForever);
}

void Queue::run_until(TimePoint deadline)
{
    CurrentQueue current(this);
    auto lk = point_->lock();
    TimePoint next = kForever;
    // A timer posted meanwhile that falls due before the one waited for ends the wait too, so that the
    // wait is made again for the earlier time.
    const std::function<bool()> ready = [this, &next] {
        return !tasks_.empty() || stopping_ || (!timers_.empty() && timers_.begin()->first.first < next);
    };
    for (;;) {
        if (stopping_) {
            // Used up here, so the queue can run again later. A stop() made before the run ends
            // that run at once and leaves its tasks queued.
            stopping_ = false;
            return;
        }
        if (run_one(lk))
            continue;
        // Reached only when nothing is ready, so a timer due exactly at the deadline has already
        // run, and tasks that keep posting tasks hold the call past it.
        if (deadline != kForever && clock_.now() >= deadline)
            return;
        next = timers_.empty() ? kForever : timers_.begin()->first.first;
        // With next at 300ms and deadline at 250ms the wait ends at 250ms, run_one finds nothing
        // due and the check above returns.
        point_->wait(lk, ready, next, deadline);
    }
}

void Queue::run_for(Duration duration)
{
    run_until(clock_.now() + duration);
}

std::size_t Queue::run_pending()
{
    CurrentQueue current(this);
    auto lk = point_->lock();
    std::size_t count = 0;
    while (run_one(lk))
        ++count;
    return count;
}

void Queue::stop()
{
    auto lk = point_->lock();
    stopping_ = true;
    point_->notify(lk);
}

bool Queue::is_current() const
{
    return t_current_queue == this;
}

std::size_t Queue::pending_timers() const
{
    auto lk = point_->lock();
    return timers_.size();
}

ThreadQueue::ThreadQueue(Clock& clock, std::string label)
    : Queue(clock, std::move(label))
    , thread_(std::make_unique<Thread>(clock, [this] { run(); }))
{
}

ThreadQueue::~ThreadQueue()
{
    // The thread must end before the base class's members are destroyed, because run() uses them
    // until it returns.
    stop();
    thread_.reset();
}

Semaphore::Semaphore(Clock& clock, std::int64_t count)
    : clock_(clock)
    , point_(clock.make_wait_point())
    , count_(count)
{
}

void Semaphore::signal()
{
    auto lk = point_->lock();
    ++count_;
    point_->notify(lk);
}

void Semaphore::wait()
{
    wait_until(kForever);
}

bool Semaphore::wait_until(TimePoint deadline)
{
    auto lk = point_->lock();
    // The deadline is passed as the time to give up, so on a virtual clock a sleeper due at the
    // same moment runs first and may still signal. A positive count wins even when the deadline
    // has passed.
    if (!point_->wait(
            lk, [this] { return count_ > 0; }, kForever, deadline))
        return false;
    --count_;
    return true;
}

bool Semaphore::wait_for(Duration timeout)
{
    return wait_until(clock_.now() + timeout);
}

Clock& clock()
{
    Clock* clock = g_clock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : steady_clock();
}

Queue& main_queue()
{
    Queue* queue = g_main_queue.load(std::memory_order_acquire);
    if (queue != nullptr)
        return *queue;
    static Queue& main = *std::make_unique<Queue>(steady_clock(), "main").release();
    return main;
}

VirtualTime::VirtualTime()
    : clock_(std::make_unique<VirtualClock>())
    , main_(std::make_unique<Queue>(*clock_, "main"))
    , previous_clock_(g_clock.exchange(clock_.get(), std::memory_order_acq_rel))
    , previous_main_(g_main_queue.exchange(main_.get(), std::memory_order_acq_rel))
{
}

VirtualTime::~VirtualTime()
{
    // The globals are put back before the members they point to are destroyed; nested instances
    // must end in reverse order.
    g_main_queue.store(previous_main_, std::memory_order_release);
    g_clock.store(previous_clock_, std::memory_order_release);
}

void Once::call_first(void (*function)(void*), void* f)
{
    const std::lock_guard lock(mutex_);
    // A caller that waited for the mutex finds the work done here; relaxed is enough, as the mutex
    // orders the two.
    if (done_.load(std::memory_order_relaxed))
        return;
    // Runs with the mutex held, so the function must not call the same guard: the mutex is not
    // recursive.
    function(f);
    done_.store(true, std::memory_order_release);
}

} // namespace dispatch
