// The served screen's HTTP side, on cpp-httplib: loaded by a host only when it serves, so that a run
// that does not serve maps neither it nor the TLS and compression libraries it brings along.
#include "serve_backend.h"

#include <httplib.h>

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

class HttpScreenServer final : public ScreenBackend {
public:
    HttpScreenServer(ScreenSource s, PostToMain post)
        : source(std::move(s))
        , post_to_main(std::move(post))
    {
        add_routes();
    }
    ~HttpScreenServer() override { stop(); }
    HttpScreenServer(const HttpScreenServer&) = delete;
    HttpScreenServer& operator=(const HttpScreenServer&) = delete;

    std::string start(const ServeAddress& where) override;
    std::string url() const override { return address; }
    void publish_screen(const std::string& screen_html) override;
    void publish_caption(const std::string& caption_html) override;
    void stop() override;

private:
    struct Client {
        std::deque<std::string> events;
    };
    // The first thing a page hears, at once: how soon to reconnect after the host went away.
    static constexpr std::string_view kGreeting = "retry: 1000\n\n";

    ScreenSource source;
    PostToMain post_to_main;
    httplib::Server server;
    std::thread listener;
    std::string address; // http://ADDRESS:PORT/
    std::set<std::string> own_hosts; // "ADDRESS:PORT" forms a request may name in Host
    std::mutex mutex; // guards what follows
    std::condition_variable changed;
    std::list<Client> clients;
    std::string last_screen; // the last screen sent, as its event
    bool stopping = false;

    // Runs work on the main thread and waits for it, bounded; false when it did not run in time.
    template <class Work> bool on_main(Work&& work)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        post_to_main([done, work = std::forward<Work>(work)]() mutable {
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

void HttpScreenServer::add_routes()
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
    server.Get("/rows", [this](const httplib::Request& request, httplib::Response& response) {
        const std::size_t mark = request.target.find('?');
        const std::optional<RowRange> range
            = parse_row_range(mark == std::string::npos ? std::string_view {}
                                                        : std::string_view(request.target).substr(mark + 1));
        auto rows = std::make_shared<std::optional<std::string>>();
        if (range && source.rows && !on_main([this, rows, range] { *rows = source.rows(*range); })) {
            response.status = 503;
            return;
        }
        if (!*rows) {
            response.status = 400;
            response.set_content(
                range ? "no such rows on the screen\n" : "rows take list=ID&from=N&count=M\n", "text/plain");
            return;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_content(**rows, "text/html; charset=utf-8");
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

std::string HttpScreenServer::start(const ServeAddress& where)
{
    int port = where.port;
    if (port == 0) {
        port = server.bind_to_any_port(where.address);
        if (port < 0) {
            return "cannot listen on " + where.address;
        }
    } else if (!server.bind_to_port(where.address, port)) {
        return "cannot listen on " + where.address + " port " + std::to_string(port);
    }
    const bool v6 = where.address.find(':') != std::string::npos;
    const std::string named = (v6 ? "[" + where.address + "]" : where.address) + ":" + std::to_string(port);
    address = "http://" + named + "/";
    own_hosts.insert(named);
    if (is_loopback(where.address)) {
        for (const char* loopback : { "127.0.0.1", "localhost", "[::1]" }) {
            own_hosts.insert(std::string(loopback) + ":" + std::to_string(port));
        }
    }
    listener = std::thread([this] { server.listen_after_bind(); });
    return {};
}

void HttpScreenServer::publish_screen(const std::string& screen_html)
{
    std::string event = event_text("screen", screen_html);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (event == last_screen) {
            return;
        }
        last_screen = event;
    }
    broadcast(event);
}

void HttpScreenServer::publish_caption(const std::string& caption_html)
{
    broadcast(event_text("caption", caption_html));
}

void HttpScreenServer::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        changed.notify_all();
    }
    server.stop();
    if (listener.joinable()) {
        listener.join();
    }
}

} // namespace hostkit

extern "C" __attribute__((visibility("default"))) void handset_make_screen_server(
    hostkit::ScreenSource source, hostkit::PostToMain post, std::unique_ptr<hostkit::ScreenBackend>& made)
{
    made = std::make_unique<hostkit::HttpScreenServer>(std::move(source), std::move(post));
}
