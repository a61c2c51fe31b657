#include "hostkit/serve.h"

#include "dispatch/dispatch.h"

#include <getopt.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace hostkit {
namespace {

// How long a request waits for the main thread before it answers 503: the host is busy or stopping.
constexpr std::chrono::seconds kMainThreadWait { 10 };
// A page that hears nothing for this long is sent a comment, so a closed one is noticed.
constexpr std::chrono::seconds kKeepAlive { 15 };

std::string event_text(std::string_view name, std::string_view data)
{
    std::string out = "event: " + std::string(name) + "\n";
    for (std::size_t from = 0; from <= data.size();) {
        const std::size_t end = std::min(data.find('\n', from), data.size());
        out += "data: " + std::string(data.substr(from, end - from)) + "\n";
        from = end + 1;
    }
    return out + "\n";
}

bool is_loopback(std::string_view address)
{
    return address == "127.0.0.1" || address == "::1" || address == "localhost";
}

} // namespace

std::optional<ServeAddress> parse_serve_address(std::string_view text)
{
    ServeAddress where;
    if (text.empty()) {
        return where;
    }
    const std::size_t colon = text.rfind(':');
    std::string_view port = text;
    if (colon != std::string_view::npos) {
        std::string_view address = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
            address = address.substr(1, address.size() - 2);
        }
        if (address.empty()) {
            return std::nullopt;
        }
        where.address = std::string(address);
    }
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), where.port);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || where.port < 0
        || where.port > 65535) {
        return std::nullopt;
    }
    return where;
}

void block_stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::optional<ServeAddress> take_serve_argument(std::span<char* const> argv)
{
    const char* where = optarg;
    if (where == nullptr && optind < static_cast<int>(argv.size())
        && argv[static_cast<std::size_t>(optind)][0] != '-') {
        where = argv[static_cast<std::size_t>(optind++)];
    }
    return parse_serve_address(where != nullptr ? where : "");
}

struct ServeLoop::Impl {
    bool real_clock = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopped = false;
    sigset_t signals {};
    sigset_t previous {};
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
        if (impl_->stopped) {
            return;
        }
        std::function<void()> task = std::move(impl_->tasks.front());
        impl_->tasks.pop_front();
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
    if (impl_->real_clock) {
        dispatch::main_queue().stop();
    }
}

struct ScreenServer::Impl {
    struct Client {
        std::deque<std::string> events;
    };
    // The first thing a page hears, at once: how soon to reconnect after the host went away.
    static constexpr std::string_view kGreeting = "retry: 1000\n\n";

    ScreenSource source;
    ServeLoop& loop;
    httplib::Server server;
    std::thread listener;
    std::string url;
    std::set<std::string> own_hosts; // "ADDRESS:PORT" forms a request may name in Host
    std::mutex mutex; // guards what follows
    std::condition_variable changed;
    std::list<Client> clients;
    std::string last_screen; // the last screen sent, as its event
    bool stopping = false;

    Impl(ScreenSource s, ServeLoop& l)
        : source(std::move(s))
        , loop(l)
    {
    }

    // Runs work on the main thread and waits for it, bounded; false when it did not run in time.
    template <class Work> bool on_main(Work&& work)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        loop.post([done, work = std::forward<Work>(work)]() mutable {
            work();
            done->set_value();
        });
        return finished.wait_for(kMainThreadWait) == std::future_status::ready;
    }

    bool is_own(const httplib::Request& request) const
    {
        if (!own_hosts.contains(request.get_header_value("Host"))) {
            return false;
        }
        if (!request.has_header("Origin")) {
            return true;
        }
        const std::string origin = request.get_header_value("Origin");
        constexpr std::string_view scheme = "http://";
        return origin.starts_with(scheme) && own_hosts.contains(origin.substr(scheme.size()));
    }

    void broadcast(const std::string& event)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (Client& client : clients) {
            client.events.push_back(event);
        }
        changed.notify_all();
    }

    void add_routes();
};

void ScreenServer::Impl::add_routes()
{
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (is_own(request)) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        response.status = 403;
        response.set_content("not this server's own host or origin\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_payload_max_length(kMaxStepBytes);
    // Stopping waits for idle connections to time out; a browser keeps them open.
    server.set_keep_alive_timeout(1);
    // A response's head and body go out in two writes; without this the body waits for the peer's
    // delayed acknowledgement of the head.
    server.set_tcp_nodelay(true);
    server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
        auto page = std::make_shared<std::string>();
        if (!on_main([this, page] { *page = source.page(); })) {
            response.status = 503;
            return;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_header("Content-Security-Policy",
            "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; connect-src 'self'; "
            "media-src 'self'");
        response.set_content(*page, "text/html; charset=utf-8");
    });
    server.Post("/step", [this](const httplib::Request& request, httplib::Response& response) {
        auto problem = std::make_shared<std::string>();
        const std::string step = request.body;
        if (!on_main([this, problem, step] { *problem = source.perform(step); })) {
            response.status = 503;
            return;
        }
        response.status = problem->empty() ? 200 : 422;
        response.set_content(problem->empty() ? "ok\n" : *problem + "\n", "text/plain; charset=utf-8");
    });
    server.Get(
        R"(/speech/([0-9]{1,9})\.wav)", [this](const httplib::Request& request, httplib::Response& response) {
            std::uint64_t number = 0;
            const std::string& digits = request.matches[1];
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
            std::optional<std::string> wav;
            if (source.speech_wav && number > 0) {
                wav = source.speech_wav(number);
            }
            if (!wav) {
                response.status = 404;
                response.set_content("no such speech\n", "text/plain");
                return;
            }
            response.set_header("Cache-Control", "no-store");
            response.set_content(*wav, "audio/wav");
        });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
        std::list<Client>::iterator client;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            client = clients.emplace(clients.end());
            client->events.emplace_back(kGreeting);
            if (!last_screen.empty()) {
                client->events.push_back(last_screen);
            }
        }
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, client](std::size_t, httplib::DataSink& sink) {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait_for(lock, kKeepAlive, [&] { return stopping || !client->events.empty(); });
                if (stopping) {
                    return false;
                }
                std::deque<std::string> events = std::move(client->events);
                client->events.clear();
                lock.unlock();
                if (events.empty()) {
                    events.emplace_back(": still here\n\n");
                }
                for (const std::string& event : events) {
                    if (!sink.write(event.data(), event.size())) {
                        return false;
                    }
                }
                return true;
            },
            [this, client](bool) {
                const std::lock_guard<std::mutex> lock(mutex);
                clients.erase(client);
            });
    });
}

ScreenServer::ScreenServer(ScreenSource source, ServeLoop& loop)
    : impl_(std::make_unique<Impl>(std::move(source), loop))
{
    impl_->add_routes();
}

ScreenServer::~ScreenServer()
{
    stop();
}

std::string ScreenServer::start(const ServeAddress& where)
{
    int port = where.port;
    if (port == 0) {
        port = impl_->server.bind_to_any_port(where.address);
        if (port < 0) {
            return "cannot listen on " + where.address;
        }
    } else if (!impl_->server.bind_to_port(where.address, port)) {
        return "cannot listen on " + where.address + " port " + std::to_string(port);
    }
    const bool v6 = where.address.find(':') != std::string::npos;
    const std::string named = (v6 ? "[" + where.address + "]" : where.address) + ":" + std::to_string(port);
    impl_->url = "http://" + named + "/";
    impl_->own_hosts.insert(named);
    if (is_loopback(where.address)) {
        for (const char* loopback : { "127.0.0.1", "localhost", "[::1]" }) {
            impl_->own_hosts.insert(std::string(loopback) + ":" + std::to_string(port));
        }
    }
    impl_->listener = std::thread([this] { impl_->server.listen_after_bind(); });
    return {};
}

std::string ScreenServer::url() const
{
    return impl_->url;
}

void ScreenServer::publish_screen(const std::string& screen_html)
{
    std::string event = event_text("screen", screen_html);
    {
        const std::lock_guard<std::mutex> lock(impl_->mutex);
        if (event == impl_->last_screen) {
            return;
        }
        impl_->last_screen = event;
    }
    impl_->broadcast(event);
}

void ScreenServer::publish_caption(const std::string& caption_html)
{
    impl_->broadcast(event_text("caption", caption_html));
}

void ScreenServer::stop()
{
    {
        const std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    impl_->server.stop();
    if (impl_->listener.joinable()) {
        impl_->listener.join();
    }
}

} // namespace hostkit
