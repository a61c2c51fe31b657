/*
 * Gives a host its serving side: a loop that runs posted tasks on the thread calling run(), and a
 * screen server whose HTTP part comes from a separately loaded library. The server hands that
 * library a callback that posts to the loop, so work passed through it runs on the loop's thread.
 * SIGINT and SIGTERM are taken by a thread of the loop's own, which stops it. The server keeps a
 * reference to the loop, so the loop must outlive it.
 */
#include "hostkit/serve.h"

#include "hostkit/files.h"
#include "serve_backend.h"

#include "dispatch/dispatch.h"
#include "support/shared_library.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace hostkit {
namespace {

// The HTTP side in its own library beside the host's, or else by its name alone.
std::string screen_server_library()
{
    const std::filesystem::path beside
        = (program_directory() / HANDSET_LIBRARY_DIR / SCREEN_SERVER_LIBRARY).lexically_normal();
    // With an error_code a failed lookup counts as "not there" instead of throwing, and the bare
    // name is left to the loader's own search.
    std::error_code error;
    return std::filesystem::exists(beside, error) ? beside.string() : std::string(SCREEN_SERVER_LIBRARY);
}

struct ScreenServerLibrary {
    std::string error; // why a host cannot serve, or ""
    decltype(&::handset_make_screen_server) make = nullptr;
};

// The static is filled once, by the first caller, while concurrent callers wait. A failure is kept
// as well, so later servers report the same error without another attempt.
const ScreenServerLibrary& screen_server_library_loaded()
{
    static const ScreenServerLibrary loaded = [] {
        ScreenServerLibrary found;
        support::SharedLibrary library(screen_server_library());
        if (!library.bind(found.make, "handset_make_screen_server")) {
            found.error = library.status().message();
        }
        return found;
    }();
    return loaded;
}

} // namespace

bool beyond_loopback(std::string_view address)
{
    addrinfo wanted {};
    wanted.ai_family = AF_UNSPEC;
    wanted.ai_socktype = SOCK_STREAM;
    wanted.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    // An address that does not resolve counts as beyond loopback, so doubt leads to a warning.
    if (getaddrinfo(std::string(address).c_str(), nullptr, &wanted, &found) != 0) {
        return true;
    }
    bool beyond = false;
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        if (at->ai_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
            beyond = beyond || (ntohl(v4->sin_addr.s_addr) >> 24) != 127;
        } else if (at->ai_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(at->ai_addr);
            beyond = beyond || !IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
        } else {
            beyond = true;
        }
    }
    freeaddrinfo(found);
    return beyond;
}

std::string network_warning(const ServeAddress& where)
{
    if (!beyond_loopback(where.address)) {
        return {};
    }
    return "warning: " + where.address
        + " is reachable from the network: anyone who has the address with its token can use this screen";
}

// Acts on the calling thread and on threads it starts later, which inherit the mask.
void block_stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

struct ServeLoop::Impl {
    bool real_clock = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    // Guarded by `mutex` and never cleared: a run() that begins after stop() returns at once.
    bool stopped = false;
    sigset_t signals {};
    // The constructing thread's mask, which the destructor puts back on the thread it runs on.
    sigset_t previous {};
    // Set before the destructor sends its own SIGTERM, so that the waiter does not take that for a
    // request to stop.
    std::atomic<bool> leaving { false };
    std::thread signal_waiter;
};

ServeLoop::ServeLoop(bool real_clock)
    : impl_(std::make_unique<Impl>())
{
    impl_->real_clock = real_clock;
    // Blocked here, before the server's threads start, so that they inherit the mask and only the
    // waiter below takes the signal.
    sigemptyset(&impl_->signals);
    sigaddset(&impl_->signals, SIGINT);
    sigaddset(&impl_->signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &impl_->signals, &impl_->previous);
    impl_->signal_waiter = std::thread([this] {
        int signal = 0;
        sigwait(&impl_->signals, &signal);
        if (!impl_->leaving) {
            stop();
        }
    });
}

ServeLoop::~ServeLoop()
{
    impl_->leaving = true;
    // The waiter only waits for this signal in sigwait, so it ends its wait rather than the thread.
    // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread)
    pthread_kill(impl_->signal_waiter.native_handle(), SIGTERM);
    // Joined before the members go, since the waiter reads `impl_`.
    impl_->signal_waiter.join();
    pthread_sigmask(SIG_SETMASK, &impl_->previous, nullptr);
}

void ServeLoop::post(std::function<void()> task)
{
    if (impl_->real_clock) {
        dispatch::main_queue().post(std::move(task));
        return;
    }
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->tasks.push_back(std::move(task));
    impl_->wake.notify_one();
}

void ServeLoop::run()
{
    if (impl_->real_clock) {
        // A step's own wait can take the queue's stop for itself; the flag decides.
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(impl_->mutex);
                if (impl_->stopped) {
                    return;
                }
            }
            dispatch::main_queue().run();
        }
    }
    std::unique_lock<std::mutex> lock(impl_->mutex);
    for (;;) {
        impl_->wake.wait(lock, [this] { return impl_->stopped || !impl_->tasks.empty(); });
        // A stop comes before waiting tasks: those still queued are not run.
        if (impl_->stopped) {
            return;
        }
        std::function<void()> task = std::move(impl_->tasks.front());
        impl_->tasks.pop_front();
        // Unlocked while the task runs, because a task may call post() or stop(), which take the
        // same mutex.
        lock.unlock();
        task();
        lock.lock();
    }
}

void ServeLoop::stop()
{
    {
        const std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopped = true;
        impl_->wake.notify_all();
    }
    // The flag is already set here, so when the queue's run() returns, the loop in run() sees it
    // and leaves.
    if (impl_->real_clock) {
        dispatch::main_queue().stop();
    }
}

struct ScreenServer::Impl {
    std::unique_ptr<ScreenBackend> backend; // none when the HTTP side cannot be loaded
    support::Status error; // why, then
};

ScreenServer::ScreenServer(ScreenSource source, ServeLoop& loop)
    : impl_(std::make_unique<Impl>())
{
    const ScreenServerLibrary& library = screen_server_library_loaded();
    if (!library.error.empty()) {
        impl_->error = { support::Code::unsupported, "cannot serve: " + library.error };
        return;
    }
    library.make(
        std::move(source), [&loop](std::function<void()> task) { loop.post(std::move(task)); },
        impl_->backend);
}

ScreenServer::~ScreenServer()
{
    stop();
}

// Without a backend this reports why loading failed, while the publishing calls and stop() do
// nothing and url() is empty.
support::Status ScreenServer::start(const ServeAddress& where, const ServeLimits& limits)
{
    return impl_->backend ? impl_->backend->start(where, limits) : impl_->error;
}

std::string ScreenServer::url() const
{
    return impl_->backend ? impl_->backend->url() : std::string();
}

void ScreenServer::publish_screen(const std::string& screen_html)
{
    if (impl_->backend) {
        impl_->backend->publish_screen(screen_html);
    }
}

void ScreenServer::publish_caption(const std::string& caption_html)
{
    if (impl_->backend) {
        impl_->backend->publish_caption(caption_html);
    }
}

void ScreenServer::stop()
{
    if (impl_->backend) {
        impl_->backend->stop();
    }
}

} // namespace hostkit
