// The served screen's HTTP side, on Boost.Beast over Asio: one thread answers every connection as its
// bytes come, so a slow client or an open event stream holds a socket, never a worker. Loaded by a host
// only when it serves.
#include "serve_backend.h"

#include <utility> // before Asio, whose awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/random.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <unordered_map>

namespace hostkit {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// How long a request waits for the main thread before it answers 503: the host is busy or stopping.
constexpr std::chrono::seconds kMainThreadWait { 10 };
// A page that hears nothing for this long is sent a comment, so a closed one is noticed.
constexpr std::chrono::seconds kKeepAlive { 15 };
// Connections at once; more are closed as they come.
constexpr std::size_t kMaxConnections = 4096;
// An event stream with this much still unsent is cut: its page does not read.
constexpr std::size_t kMaxUnsentEvents = 4U << 20U;
// Sounds asked for at once (each may wait for its synthesiser); more are answered 503.
constexpr std::size_t kMaxSoundsAsked = 16;
// After an answer that ends a connection, what the client still sends is read and dropped for a
// while, so that closing with unread bytes does not reset the connection before the answer is read.
constexpr std::chrono::seconds kDrainTime { 1 };
constexpr std::size_t kMaxDrainBytes = std::size_t { 64 } * 1024;
// What a page hears first on its event stream: how soon to reconnect after the host went away.
constexpr std::string_view kGreeting = "retry: 1000\n\n";
constexpr std::string_view kPagePolicy
    = "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; connect-src 'self'; "
      "media-src 'self'; frame-ancestors 'none'";

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

std::string event_text(std::string_view name, std::string_view data, std::uint64_t id = 0)
{
    std::string out = "event: " + std::string(name) + "\n";
    if (id != 0) {
        out += "id: " + std::to_string(id) + "\n";
    }
    for (std::size_t from = 0; from <= data.size();) {
        const std::size_t end = std::min(data.find('\n', from), data.size());
        out += "data: " + std::string(data.substr(from, end - from)) + "\n";
        from = end + 1;
    }
    return out + "\n";
}

// Compares a secret in a time that depends on its length only.
bool same_secret(std::string_view given, std::string_view secret)
{
    if (given.size() != secret.size()) {
        return false;
    }
    unsigned difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(secret[i]);
    }
    return difference == 0;
}

// The value of `name` in a query ("a=1&b=2") or a Cookie header ("a=1; b=2"), or none.
std::optional<std::string_view> find_value(std::string_view list, char separator, std::string_view name)
{
    while (!list.empty()) {
        const std::size_t end = std::min(list.find(separator), list.size());
        std::string_view item = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        while (item.starts_with(' ')) {
            item.remove_prefix(1);
        }
        if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=') {
            return item.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

std::string random_token()
{
    std::array<unsigned char, 16> bytes {};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t now = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (now > 0) {
            got += static_cast<std::size_t>(now);
        }
    }
    std::string token;
    for (const unsigned char byte : bytes) {
        constexpr std::string_view digits = "0123456789abcdef";
        token += digits[byte >> 4U];
        token += digits[byte & 0xfU];
    }
    return token;
}

// A host that serves many pages needs a descriptor for each: it may use as many as it is allowed.
void allow_all_descriptors()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

class HttpScreenServer;

// One connection: requests read under a deadline, answered in turn; or, after GET /events, an event
// stream that is only written to.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, HttpScreenServer& server);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void read_request();
    // Sends the answer to the request read last, then reads the next one or closes.
    void answer(Response response);
    // Makes the connection an event stream: the head and greeting now, events as they come.
    void stream_events();
    void send_event(const std::shared_ptr<const std::string>& event);
    void close();

    const Request& request() const { return parser_->get(); }
    // A Set-Cookie field for the answers on this connection from now on.
    void set_cookie(std::string cookie) { cookie_ = std::move(cookie); }

private:
    void on_read(error_code error);
    void refuse(http::status status);
    void write_next_event();
    void drain_and_close();

    beast::tcp_stream stream_;
    HttpScreenServer& server_;
    beast::flat_buffer buffer_ { kMaxHeaderBytes + kMaxStepBytes + 4096 };
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<Response> answering_;
    bool closing_ = false;
    bool streaming_ = false;
    bool writing_ = false;
    std::deque<std::shared_ptr<const std::string>> unsent_;
    std::size_t unsent_bytes_ = 0;
    std::array<char, 512> dropped_ {};
    std::size_t drained_ = 0;
    std::string cookie_;
};

class HttpScreenServer final : public ScreenBackend {
public:
    HttpScreenServer(ScreenSource source, PostToMain post);
    ~HttpScreenServer() override { stop(); }
    HttpScreenServer(const HttpScreenServer&) = delete;
    HttpScreenServer& operator=(const HttpScreenServer&) = delete;

    support::Status start(const ServeAddress& where, const ServeLimits& limits) override;
    std::string url() const override { return address_; }
    void publish_screen(const std::string& screen_html) override;
    void publish_caption(const std::string& caption_html) override;
    void stop() override;

    // On the server's thread, from a Session.
    void handle(const std::shared_ptr<Session>& session);
    std::chrono::milliseconds request_time() const { return limits_.request_time; }
    void opened() { ++connections_; }
    void closed() { --connections_; }

private:
    // What the main thread's tasks share with the server: its context while it runs.
    struct Bridge {
        std::mutex mutex;
        asio::io_context* context = nullptr; // none once stopped
        ScreenSource source;
    };
    // A request of the route table: the path's matches (valid only while its handler runs) and the
    // query after '?' (find_value(query, '&', NAME) reads one of its values).
    struct Incoming {
        std::shared_ptr<Session> session;
        std::smatch matches;
        std::string query;
    };
    struct Route {
        http::verb method;
        std::regex path;
        std::function<void(Incoming&)> handle;
    };

    std::vector<Route> routes();
    void accept();
    bool is_own(const Request& request) const;
    // Runs `work` on the main thread and hands its result to `then` on the server's thread; none
    // when it did not run within kMainThreadWait.
    void on_main(std::function<std::string(const ScreenSource&)> work,
        std::function<void(std::optional<std::string>)> then);
    // From any thread: runs `task` on the server's thread while it serves.
    void post(std::function<void()> task);
    void offer_screen(const std::string& screen_html);
    void broadcast(const std::shared_ptr<const std::string>& event);
    void keep_alive();

    std::shared_ptr<Bridge> bridge_ = std::make_shared<Bridge>();
    PostToMain post_to_main_;
    ServeLimits limits_;
    std::vector<Route> routes_;
    std::string address_; // http://ADDRESS:PORT/ and the token's query
    std::set<std::string> own_hosts_; // "ADDRESS:PORT" forms a request may name in Host
    std::string token_; // asked for on every request when not empty
    std::string cookie_name_;
    // What follows is the server thread's own.
    std::atomic<std::size_t> connections_ = 0; // a session may end on the sounds' thread
    std::list<std::weak_ptr<Session>> streams_;
    std::shared_ptr<const std::string> last_screen_; // as its event
    std::string last_screen_html_;
    std::uint64_t screen_version_ = 0;
    std::uint64_t next_wait_ = 0;
    std::unordered_map<std::uint64_t, std::function<void(std::optional<std::string>)>> waiting_;
    std::size_t sounds_asked_ = 0;
    std::list<std::weak_ptr<Session>> sessions_;
    // Destroyed first: what it still holds refers to the members above.
    asio::io_context context_ { 1 };
    tcp::acceptor acceptor_ { context_ };
    asio::steady_timer keep_alive_timer_ { context_ };
    asio::steady_timer accept_retry_ { context_ };
    std::optional<asio::thread_pool> sounds_;
    std::thread thread_;
    bool stopped_ = false;
};

Session::Session(tcp::socket socket, HttpScreenServer& server)
    : stream_(std::move(socket))
    , server_(server)
{
    server_.opened();
}

Session::~Session()
{
    server_.closed();
}

void Session::read_request()
{
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    parser_->body_limit(kMaxStepBytes);
    stream_.expires_after(server_.request_time());
    http::async_read(stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code error, std::size_t) { self->on_read(error); });
}

void Session::on_read(error_code error)
{
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
        refuse(http::status::request_header_fields_too_large);
        return;
    }
    if (error == http::error::body_limit) {
        refuse(http::status::payload_too_large);
        return;
    }
    if (error == http::error::end_of_stream || error == beast::error::timeout || error == asio::error::eof
        || error == asio::error::operation_aborted || error == asio::error::connection_reset) {
        close();
        return;
    }
    if (error) {
        refuse(http::status::bad_request);
        return;
    }
    if (static_cast<std::size_t>(std::distance(request().begin(), request().end())) > kMaxHeaderFields) {
        refuse(http::status::request_header_fields_too_large);
        return;
    }
    stream_.expires_never();
    server_.handle(shared_from_this());
}

void Session::refuse(http::status status)
{
    Response response { status, 11 };
    response.set(http::field::content_type, "text/plain");
    response.body() = std::string(http::obsolete_reason(status)) + "\n";
    response.keep_alive(false);
    answer(std::move(response));
}

void Session::answer(Response response)
{
    if (closing_ || streaming_) {
        return;
    }
    const bool keep = response.keep_alive() && parser_ && parser_->is_done() && parser_->get().keep_alive();
    response.keep_alive(keep);
    response.set(http::field::x_frame_options, "DENY");
    response.set("X-Content-Type-Options", "nosniff");
    if (!cookie_.empty()) {
        response.set(http::field::set_cookie, cookie_);
    }
    response.prepare_payload();
    answering_.emplace(std::move(response));
    stream_.expires_after(server_.request_time());
    http::async_write(stream_, *answering_, [self = shared_from_this(), keep](error_code error, std::size_t) {
        self->answering_.reset();
        if (error) {
            self->close();
        } else if (keep) {
            self->read_request();
        } else {
            self->drain_and_close();
        }
    });
}

void Session::drain_and_close()
{
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainTime);
    stream_.async_read_some(
        asio::buffer(dropped_), [self = shared_from_this()](error_code error, std::size_t got) {
            self->drained_ += got;
            if (error || self->drained_ >= kMaxDrainBytes) {
                self->close();
            } else {
                self->drain_and_close();
            }
        });
}

void Session::stream_events()
{
    streaming_ = true;
    stream_.expires_never();
    static const auto head = std::make_shared<const std::string>(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "X-Frame-Options: DENY\r\nConnection: close\r\n\r\n"
        + std::string(kGreeting));
    send_event(head);
    // The page sends nothing more on this connection: anything it does send, or its closing, ends it.
    stream_.socket().async_read_some(
        asio::buffer(dropped_), [self = shared_from_this()](error_code, std::size_t) { self->close(); });
}

void Session::send_event(const std::shared_ptr<const std::string>& event)
{
    if (closing_) {
        return;
    }
    if (unsent_bytes_ + event->size() > kMaxUnsentEvents) {
        close();
        return;
    }
    unsent_.push_back(event);
    unsent_bytes_ += event->size();
    if (!writing_) {
        write_next_event();
    }
}

void Session::write_next_event()
{
    if (unsent_.empty() || closing_) {
        writing_ = false;
        return;
    }
    writing_ = true;
    asio::async_write(stream_.socket(), asio::buffer(*unsent_.front()),
        [self = shared_from_this()](error_code error, std::size_t) {
            self->unsent_bytes_ -= self->unsent_.front()->size();
            self->unsent_.pop_front();
            if (error) {
                self->close();
                return;
            }
            self->write_next_event();
        });
}

void Session::close()
{
    if (closing_) {
        return;
    }
    closing_ = true;
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
}

HttpScreenServer::HttpScreenServer(ScreenSource source, PostToMain post)
    : post_to_main_(std::move(post))
{
    bridge_->source = std::move(source);
    routes_ = routes();
}

// The routes in the order they are tried: a method, a whole path as a regular expression, and what
// answers it, through incoming.session->answer() now or later, on the server's thread.
std::vector<HttpScreenServer::Route> HttpScreenServer::routes()
{
    const auto text = [](http::status status, std::string body) {
        Response response { status, 11 };
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = std::move(body);
        return response;
    };
    const auto busy = [text] { return text(http::status::service_unavailable, "busy\n"); };
    return {
        { http::verb::get, std::regex("/"),
            [this, busy](Incoming& in) {
                on_main([](const ScreenSource& source) { return source.page(); },
                    [session = in.session, busy](std::optional<std::string> page) {
                        if (!page) {
                            session->answer(busy());
                            return;
                        }
                        Response response { http::status::ok, 11 };
                        response.set(http::field::content_type, "text/html; charset=utf-8");
                        response.set(http::field::cache_control, "no-store");
                        response.set("Content-Security-Policy", kPagePolicy);
                        response.body() = std::move(*page);
                        session->answer(std::move(response));
                    });
            } },
        { http::verb::get, std::regex("/events"),
            [this](Incoming& in) {
                in.session->stream_events();
                const bool asks = static_cast<bool>(bridge_->source.screen);
                on_main([asks](const ScreenSource& source) { return asks ? source.screen() : std::string(); },
                    [this, session = std::weak_ptr<Session>(in.session)](std::optional<std::string> now) {
                        if (now && !now->empty()) {
                            offer_screen(*now);
                        }
                        if (const std::shared_ptr<Session> stream = session.lock()) {
                            if (last_screen_) {
                                stream->send_event(last_screen_);
                            }
                            streams_.push_back(stream);
                        }
                    });
            } },
        { http::verb::post, std::regex("/step"),
            [this, text, busy](Incoming& in) {
                on_main([step = in.session->request().body()](
                            const ScreenSource& source) { return source.perform(step).message() + "\n"; },
                    [session = in.session, text, busy](std::optional<std::string> problem) {
                        if (!problem) {
                            session->answer(busy());
                        } else if (*problem == "\n") {
                            session->answer(text(http::status::ok, "ok\n"));
                        } else {
                            session->answer(text(http::status::unprocessable_entity, *problem));
                        }
                    });
            } },
        { http::verb::get, std::regex("/rows"),
            [this, text, busy](Incoming& in) {
                const std::optional<RowRange> range = parse_row_range(in.query);
                if (!range || !bridge_->source.rows) {
                    in.session->answer(text(http::status::bad_request, "rows take list=ID&from=N&count=M\n"));
                    return;
                }
                // A list's rows are never empty HTML: the empty text says there are none.
                on_main(
                    [range = *range](const ScreenSource& source) { return source.rows(range).value_or(""); },
                    [session = in.session, text, busy](std::optional<std::string> rows) {
                        if (!rows) {
                            session->answer(busy());
                            return;
                        }
                        if (rows->empty()) {
                            session->answer(text(http::status::bad_request, "no such rows on the screen\n"));
                            return;
                        }
                        Response response { http::status::ok, 11 };
                        response.set(http::field::content_type, "text/html; charset=utf-8");
                        response.set(http::field::cache_control, "no-store");
                        response.body() = std::move(*rows);
                        session->answer(std::move(response));
                    });
            } },
        { http::verb::get, std::regex(R"(/speech/([0-9]{1,9})\.wav)"),
            [this, text, busy](Incoming& in) {
                std::uint64_t number = 0;
                const std::string digits = in.matches[1];
                std::from_chars(digits.data(), digits.data() + digits.size(), number);
                const auto none = [text] { return text(http::status::not_found, "no such speech\n"); };
                if (!bridge_->source.speech_wav || number == 0) {
                    in.session->answer(none());
                    return;
                }
                if (sounds_asked_ >= kMaxSoundsAsked) {
                    in.session->answer(busy());
                    return;
                }
                ++sounds_asked_;
                asio::post(*sounds_, [this, number, session = in.session, none, bridge = bridge_] {
                    std::optional<std::string> wav = bridge->source.speech_wav(number);
                    post([this, session, none, wav = std::move(wav)]() mutable {
                        --sounds_asked_;
                        if (!wav) {
                            session->answer(none());
                            return;
                        }
                        Response response { http::status::ok, 11 };
                        response.set(http::field::content_type, "audio/wav");
                        response.set(http::field::cache_control, "no-store");
                        response.body() = std::move(*wav);
                        session->answer(std::move(response));
                    });
                });
            } },
    };
}

void HttpScreenServer::handle(const std::shared_ptr<Session>& session)
{
    const Request& request = session->request();
    const auto refuse = [&](http::status status, std::string body) {
        Response response { status, 11 };
        response.set(http::field::content_type, "text/plain");
        response.body() = std::move(body);
        session->answer(std::move(response));
    };
    const std::string target(request.target());
    const std::size_t mark = target.find('?');
    Incoming in { session, {}, mark == std::string::npos ? std::string() : target.substr(mark + 1) };
    const std::string path = target.substr(0, mark);
    if (!is_own(request)) {
        refuse(http::status::forbidden, "not this server's own host or origin\n");
        return;
    }
    if (!token_.empty()) {
        const std::optional<std::string_view> queried = find_value(in.query, '&', "token");
        const std::optional<std::string_view> kept
            = find_value(request[http::field::cookie], ';', cookie_name_);
        if (queried && same_secret(*queried, token_)) {
            session->set_cookie(cookie_name_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
        } else if (!(kept && same_secret(*kept, token_))) {
            refuse(http::status::forbidden, "this server asks for its token\n");
            return;
        }
    }
    for (const Route& route : routes_) {
        if (route.method == request.method() && std::regex_match(path, in.matches, route.path)) {
            route.handle(in);
            return;
        }
    }
    refuse(http::status::not_found, "not found\n");
}

bool HttpScreenServer::is_own(const Request& request) const
{
    const std::string host(request[http::field::host]);
    // With the token asked for, the token shows the request is the user's, whatever name they reach
    // this machine by; a page of another origin still may not send it.
    if (token_.empty() ? !own_hosts_.contains(host) : host.empty()) {
        return false;
    }
    if (request.find(http::field::origin) == request.end()) {
        return true;
    }
    const std::string origin(request[http::field::origin]);
    constexpr std::string_view scheme = "http://";
    if (!origin.starts_with(scheme)) {
        return false;
    }
    const std::string named = origin.substr(scheme.size());
    return token_.empty() ? own_hosts_.contains(named) : named == host;
}

void HttpScreenServer::post(std::function<void()> task)
{
    const std::lock_guard<std::mutex> lock(bridge_->mutex);
    if (bridge_->context != nullptr) {
        asio::post(*bridge_->context, std::move(task));
    }
}

void HttpScreenServer::on_main(std::function<std::string(const ScreenSource&)> work,
    std::function<void(std::optional<std::string>)> then)
{
    const std::uint64_t id = ++next_wait_;
    waiting_.emplace(id, std::move(then));
    auto timer = std::make_shared<asio::steady_timer>(context_, kMainThreadWait);
    timer->async_wait([this, id, timer](error_code) {
        if (const auto found = waiting_.find(id); found != waiting_.end()) {
            auto waited = std::move(found->second);
            waiting_.erase(found);
            waited(std::nullopt);
        }
    });
    post_to_main_([this, id, work = std::move(work), bridge = bridge_, timer = std::weak_ptr(timer)] {
        {
            const std::lock_guard<std::mutex> lock(bridge->mutex);
            if (bridge->context == nullptr) {
                return;
            }
        }
        std::string result = work(bridge->source);
        const std::lock_guard<std::mutex> lock(bridge->mutex);
        if (bridge->context == nullptr) {
            return;
        }
        asio::post(*bridge->context, [this, id, timer, result = std::move(result)]() mutable {
            if (const auto found = waiting_.find(id); found != waiting_.end()) {
                auto waited = std::move(found->second);
                waiting_.erase(found);
                if (const auto running = timer.lock()) {
                    running->cancel();
                }
                waited(std::move(result));
            }
        });
    });
}

support::Status HttpScreenServer::start(const ServeAddress& where, const ServeLimits& limits)
{
    limits_ = limits;
    error_code error;
    tcp::resolver resolver(context_);
    const auto found = resolver.resolve(where.address, std::to_string(where.port),
        tcp::resolver::passive | tcp::resolver::numeric_service, error);
    const std::string named_port
        = where.port == 0 ? where.address : where.address + " port " + std::to_string(where.port);
    if (error || found.empty()) {
        return { error ? support::Code::io : support::Code::not_found,
            "cannot listen on " + named_port + ": " + (error ? error.message() : "no such address") };
    }
    const tcp::endpoint endpoint = found.begin()->endpoint();
    acceptor_.open(endpoint.protocol(), error);
    if (!error) {
        // Lets a host that just ended give its port to the next at once; never shares a port that a
        // server listens on.
        acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        acceptor_.bind(endpoint, error);
    }
    if (!error) {
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        error_code ignored;
        acceptor_.close(ignored);
        return { error == asio::error::address_in_use ? support::Code::busy : support::Code::io,
            "cannot listen on " + named_port + ": " + error.message() };
    }
    allow_all_descriptors();
    const int port = acceptor_.local_endpoint().port();
    const asio::ip::address bound = endpoint.address();
    const std::string named
        = (bound.is_v6() ? "[" + bound.to_string() + "]" : bound.to_string()) + ":" + std::to_string(port);
    own_hosts_.insert(named);
    if (bound.is_loopback()) {
        for (const char* loopback : { "127.0.0.1", "localhost", "[::1]" }) {
            own_hosts_.insert(std::string(loopback) + ":" + std::to_string(port));
        }
    }
    address_ = "http://" + named + "/";
    if (!bound.is_loopback() || limits_.token_on_loopback) {
        token_ = random_token();
        cookie_name_ = "handset_token_" + std::to_string(port);
        address_ += "?token=" + token_;
    }
    {
        const std::lock_guard<std::mutex> lock(bridge_->mutex);
        bridge_->context = &context_;
    }
    sounds_.emplace(2);
    accept();
    keep_alive();
    thread_ = std::thread([this] { context_.run(); });
    return {};
}

void HttpScreenServer::accept()
{
    acceptor_.async_accept([this](error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor_.is_open()) {
            return;
        }
        if (error) {
            // Out of descriptors, most likely: try again a little later rather than at once.
            accept_retry_.expires_after(std::chrono::milliseconds(50));
            accept_retry_.async_wait([this](error_code waited) {
                if (!waited) {
                    accept();
                }
            });
            return;
        }
        if (connections_ < kMaxConnections) {
            socket.set_option(tcp::no_delay(true), error);
            auto session = std::make_shared<Session>(std::move(socket), *this);
            sessions_.push_back(session);
            session->read_request();
        }
        if (sessions_.size() > 2 * connections_ + 64) {
            sessions_.remove_if([](const std::weak_ptr<Session>& session) { return session.expired(); });
        }
        accept();
    });
}

void HttpScreenServer::offer_screen(const std::string& screen_html)
{
    if (last_screen_ && screen_html == last_screen_html_) {
        return;
    }
    last_screen_html_ = screen_html;
    last_screen_ = std::make_shared<const std::string>(event_text("screen", screen_html, ++screen_version_));
    broadcast(last_screen_);
}

void HttpScreenServer::broadcast(const std::shared_ptr<const std::string>& event)
{
    for (auto at = streams_.begin(); at != streams_.end();) {
        if (const std::shared_ptr<Session> stream = at->lock()) {
            stream->send_event(event);
            ++at;
        } else {
            at = streams_.erase(at);
        }
    }
}

void HttpScreenServer::keep_alive()
{
    keep_alive_timer_.expires_after(kKeepAlive);
    keep_alive_timer_.async_wait([this](error_code error) {
        if (error) {
            return;
        }
        static const auto comment = std::make_shared<const std::string>(": still here\n\n");
        broadcast(comment);
        keep_alive();
    });
}

void HttpScreenServer::publish_screen(const std::string& screen_html)
{
    post([this, screen_html] { offer_screen(screen_html); });
}

void HttpScreenServer::publish_caption(const std::string& caption_html)
{
    post([this, event = std::make_shared<const std::string>(event_text("caption", caption_html))] {
        broadcast(event);
    });
}

void HttpScreenServer::stop()
{
    if (stopped_ || !thread_.joinable()) {
        return;
    }
    stopped_ = true;
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    post([this, &closed] {
        error_code ignored;
        acceptor_.close(ignored);
        keep_alive_timer_.cancel();
        accept_retry_.cancel();
        for (const std::weak_ptr<Session>& session : sessions_) {
            if (const std::shared_ptr<Session> open = session.lock()) {
                open->close();
            }
        }
        closed.set_value();
    });
    done.wait();
    {
        const std::lock_guard<std::mutex> lock(bridge_->mutex);
        bridge_->context = nullptr;
    }
    sounds_->join();
    context_.stop();
    thread_.join();
}

} // namespace
} // namespace hostkit

// C linkage keeps the name unmangled, so it can be looked up by that name in the loaded library,
// and the visibility attribute exports it even where the build hides symbols by default.
extern "C" __attribute__((visibility("default"))) void handset_make_screen_server(
    hostkit::ScreenSource source, hostkit::PostToMain post, std::unique_ptr<hostkit::ScreenBackend>& made)
{
    made = std::make_unique<hostkit::HttpScreenServer>(std::move(source), std::move(post));
}
