// The screen server on loopback: its own routes and nothing else, Host and Origin checked, one bounded
// step a request run on the thread that runs the loop, the screen and captions sent as numbered
// events, bounded requests, no connection that holds the others up, and the token beyond loopback.
#include "hostkit/serve.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

namespace hostkit {
namespace {

TEST(ServeAddress, ParsesPortAndAddress)
{
    struct Case {
        std::string_view text;
        std::optional<std::pair<std::string, int>> where;
    };
    const Case cases[] = {
        { "", std::pair<std::string, int> { "127.0.0.1", 0 } },
        { "8080", std::pair<std::string, int> { "127.0.0.1", 8080 } },
        { "0.0.0.0:80", std::pair<std::string, int> { "0.0.0.0", 80 } },
        { "[::1]:9000", std::pair<std::string, int> { "::1", 9000 } },
        { "65536", std::nullopt }, // no such port
        { "-1", std::nullopt },
        { "80x", std::nullopt },
        { ":80", std::nullopt }, // an address that is empty
        { "host:", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const std::optional<ServeAddress> parsed = parse_serve_address(c.text);
        // An ASSERT, because the comparisons below read `c.where`, which must not be empty when
        // the text was parsed.
        ASSERT_EQ(parsed.has_value(), c.where.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->address, c.where->first);
            EXPECT_EQ(parsed->port, c.where->second);
        }
    }
}

// The three fields may come in any order with a token among them, but each must be there once, and
// an unknown name, an empty piece or a missing value refuses the whole query.
TEST(RowRange, ParsesListFromAndCount)
{
    struct Case {
        std::string query;
        std::optional<RowRange> range;
    };
    // The largest count, kMaxRangeRows, is taken and one more is refused. Numbers are plain
    // digits, so "1e3" fails, and 99999999999999999999, which is more than 64 bits hold, is
    // refused rather than wrapped to some other row.
    const Case cases[] = {
        { "list=3.1&from=0&count=40", RowRange { "3.1", 0, 40 } },
        { "count=1&list=a_b-2&from=999999", RowRange { "a_b-2", 999999, 1 } },
        { "list=3.1&token=00ff&from=2&count=3", RowRange { "3.1", 2, 3 } },
        { "list=3.1&from=0&count=" + std::to_string(kMaxRangeRows), RowRange { "3.1", 0, kMaxRangeRows } },
        { "", std::nullopt },
        { "list=3.1&from=0", std::nullopt }, // no count
        { "list=3.1&from=0&count=0", std::nullopt },
        { "list=3.1&from=0&count=" + std::to_string(kMaxRangeRows + 1), std::nullopt },
        { "list=3.1&from=-1&count=1", std::nullopt },
        { "list=3.1&from=1e3&count=1", std::nullopt },
        { "list=3.1&from=99999999999999999999&count=1", std::nullopt },
        { "list=3.1&from=0&count=1&from=2", std::nullopt }, // twice
        { "list=3.1&from=0&count=1&x=1", std::nullopt },
        { "list=&from=0&count=1", std::nullopt },
        { "list=%3C&from=0&count=1", std::nullopt },
        { "list=3.1&from&count=1", std::nullopt },
        { "list=3.1&from=0&count=1&", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::optional<RowRange> parsed = parse_row_range(c.query);
        ASSERT_EQ(parsed.has_value(), c.range.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->list, c.range->list);
            EXPECT_EQ(parsed->from, c.range->from);
            EXPECT_EQ(parsed->count, c.range->count);
        }
    }
}

TEST(ServeAddress, KnowsWhatReachesBeyondLoopback)
{
    const std::pair<std::string_view, bool> cases[] = {
        { "127.0.0.1", false },
        { "127.1.2.3", false }, // all of 127/8 is loopback
        { "::1", false },
        { "localhost", false },
        { "0.0.0.0", true }, // every interface
        { "0", true },
        { "::", true },
        { "192.0.2.7", true },
        { "::ffff:192.0.2.7", true },
    };
    for (const auto& [address, beyond] : cases) {
        SCOPED_TRACE(std::string(address));
        EXPECT_EQ(beyond_loopback(address), beyond);
        // The warning must be empty exactly when the address stays on loopback; the port has no
        // part in it.
        EXPECT_EQ(network_warning({ std::string(address), 80 }).empty(), !beyond);
    }
}

// A connection of our own, for what an HTTP client library will not send: a request cut anywhere,
// bytes sent one by one, a connection left open.
class RawConnection {
public:
    // A failed connect does not throw: it is kept for connected(), which a test asks before it
    // relies on the connection.
    explicit RawConnection(int port)
        : fd_(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Bounds each recv() to 10 s, so a server that neither answers nor closes fails the test
        // instead of hanging it.
        const timeval bound { 10, 0 };
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() { close(fd_); }
    // A copy would close the same descriptor a second time.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    // False once the server no longer takes what is sent.
    bool send_all(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the test program. send() may take only part of the bytes, hence
            // the loop over what is left.
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    // Closes the sending half only: the server sees the end of the request while its answer can
    // still be read.
    void end_sending() { shutdown(fd_, SHUT_WR); }
    // What the server sends until it closes (or 10 s pass without a byte).
    std::string read_to_end()
    {
        std::string got;
        char buffer[4096];
        // recv() gives 0 when the server closes and -1 on an error or timeout. Both end the loop,
        // so the caller gets what had come by then.
        for (ssize_t n = 0; (n = recv(fd_, buffer, sizeof buffer, 0)) > 0;) {
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Whether the server closed the connection (or sent something) within `wait`.
    bool heard_within(std::chrono::milliseconds wait) const
    {
        // poll() reports a closed connection as readable too, and nothing is taken from the
        // socket, so a later read_to_end() still gets the bytes.
        pollfd watched { fd_, POLLIN, 0 };
        return poll(&watched, 1, static_cast<int>(wait.count())) > 0;
    }

private:
    int fd_;
    bool connected_ = false;
};

// Takes the three digits after the nine characters of "HTTP/1.1 ": "HTTP/1.1 431 ..." gives 431.
// An empty or cut answer gives -1, which equals no expected status.
int status_of(std::string_view answer)
{
    constexpr std::string_view start = "HTTP/1.1 ";
    if (!answer.starts_with(start) || answer.size() < start.size() + 3) {
        return -1;
    }
    return std::stoi(std::string(answer.substr(start.size(), 3)));
}

// Runs a real server on a port of its own for each test. A test sets `limits`, `published_before`
// or `current_screen` first, hands serve() the client's side, and checks what the callbacks
// recorded once serve() has returned. The loop runs on the test's own thread, so `steps` needs no
// lock.
class ScreenServerTest : public ::testing::Test {
protected:
    // Runs the loop on this thread while client() talks to the server from another.
    template <class Client> void serve(Client&& client)
    {
        // False chooses the loop's own task list rather than the process's main dispatch queue.
        ServeLoop loop(false);
        // The step callback publishes through the server it is itself passed to, so it goes
        // through a pointer that is set once the server exists. No request can come before
        // start(), which is later still.
        ScreenServer* server_ref = nullptr;
        ScreenServer server(
            { [this] {
                 on_loop_thread = std::this_thread::get_id() == loop_thread;
                 return std::string("<!DOCTYPE html><p>page</p>");
             },
                [this, &server_ref](std::string_view step) -> support::Status {
                    on_loop_thread = std::this_thread::get_id() == loop_thread;
                    // Recorded before the step is judged, so `steps` shows all that reached the
                    // host, even a step it refuses.
                    steps.emplace_back(step);
                    server_ref->publish_screen("<main id=\"screen\">" + std::string(step) + "</main>");
                    server_ref->publish_caption("<li>said</li>");
                    return step == "bad" ? support::Status(support::Code::invalid_input, "cannot")
                                         : support::Status();
                },
                [this](std::uint64_t number) -> std::optional<std::string> {
                    sounds_asked.push_back(number);
                    // With two sounds kept, number 3 gets as far as the host and is answered with
                    // nothing.
                    if (number > sounds_kept) {
                        return std::nullopt;
                    }
                    return "RIFF" + std::to_string(number);
                },
                [this]() -> std::string { return current_screen; },
                [this](const RowRange& range) -> std::optional<std::string> {
                    on_loop_thread = std::this_thread::get_id() == loop_thread;
                    // The list "1.0" has ten rows: from 4, count 6 ends at 10 and is answered,
                    // while from 5, count 6 would end at 11 and is refused.
                    if (range.list != "1.0" || range.from + range.count > 10) {
                        return std::nullopt;
                    }
                    return "<ul data-first=\"" + std::to_string(range.from) + "\"></ul>";
                } },
            loop);
        server_ref = &server;
        // Limits are handed over here, so a test must set them before it calls serve().
        ASSERT_TRUE(server.start({}, limits).ok());
        if (!published_before.empty()) {
            server.publish_screen(published_before);
        }
        url = server.url();
        ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
        // With port 0 the system picks a free port, known only from the URL after start(). stoi()
        // stops at the first character that is no digit, so a path or token behind the port does
        // no harm.
        port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
        // The client needs a thread of its own: this one is about to be busy in loop.run(), where
        // the page and the steps are answered.
        std::thread talking([&] {
            client();
            // Lets loop.run() return. An ASSERT that fails inside client() leaves only that
            // lambda, so this line is still reached and the test does not hang.
            loop.stop();
        });
        loop.run();
        // The client has finished before the server is stopped, so no request of a test is cut off
        // by the stop.
        talking.join();
        server.stop();
    }

    // A new client each time, with bounds of 5 s, so that a missing answer becomes an empty
    // result, which the tests record as -1.
    httplib::Client client() const
    {
        httplib::Client made("127.0.0.1", port);
        made.set_connection_timeout(5);
        made.set_read_timeout(5);
        return made;
    }

    // Taken when the fixture is made, on the same thread that later calls serve() and so runs the
    // loop.
    std::thread::id loop_thread = std::this_thread::get_id();
    // Holds what the latest page, step or rows callback found; the sound and current-screen
    // callbacks do not touch it.
    std::atomic<bool> on_loop_thread { false };
    std::vector<std::string> steps;
    std::uint64_t sounds_kept = 2; // the host has the sound of captions 1 and 2
    std::vector<std::uint64_t> sounds_asked; // by the server's own thread, read after it stopped
    std::string published_before; // the screen published before any page connects
    std::string current_screen; // the screen as the host has it now; "": the last published
    ServeLimits limits;
    std::string url;
    int port = 0;
};

// Walks one table through three outcomes: 200 for the server's own routes, 403 when Host or Origin
// names another place, and 404 for a path or method that is no route.
TEST_F(ScreenServerTest, AnswersItsOwnRoutesForItsOwnHost)
{
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        httplib::Headers headers;
        int status;
    };
    std::vector<std::pair<std::string, int>> answered;
    serve([&] {
        // The port is part of both Host and Origin, and it is known only while the server runs, so
        // the table is built inside the client.
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const std::string localhost = "localhost:" + std::to_string(port);
        const Case cases[] = {
            { "the page", "GET", "/", {}, 200 },
            { "the page by the loopback name", "GET", "/", { { "Host", localhost } }, 200 },
            { "a page of this server", "POST", "/step", { { "Origin", "http://" + host } }, 200 },
            // A name that some other site points at this address: refused before any route.
            { "another host", "GET", "/", { { "Host", "attacker.example:" + std::to_string(port) } }, 403 },
            { "another port", "GET", "/", { { "Host", "127.0.0.1:1" } }, 403 },
            { "a page of another site", "POST", "/step", { { "Origin", "http://attacker.example" } }, 403 },
            { "a file", "GET", "/etc/passwd", {}, 404 },
            { "an asset path", "GET", "/../CMakeLists.txt", {}, 404 },
            { "a step fetched", "GET", "/step", {}, 404 },
        };
        for (const Case& c : cases) {
            // Each case has its own connection, so a refusal that closes one cannot change the
            // next answer.
            httplib::Client talk = client();
            const httplib::Result result = std::string(c.method) == "GET"
                ? talk.Get(c.path, c.headers)
                : talk.Post(c.path, c.headers, "show", "text/plain");
            answered.emplace_back(c.name, result ? result->status : -1);
            if (result && std::string(c.name) == "the page") {
                EXPECT_EQ(result->body, "<!DOCTYPE html><p>page</p>");
            }
        }
    });
    const std::vector<std::pair<std::string, int>> expected
        = { { "the page", 200 }, { "the page by the loopback name", 200 }, { "a page of this server", 200 },
              { "another host", 403 }, { "another port", 403 }, { "a page of another site", 403 },
              { "a file", 404 }, { "an asset path", 404 }, { "a step fetched", 404 } };
    // The whole list is compared at once, so a failure shows every case by name beside its status.
    EXPECT_EQ(answered, expected);
    EXPECT_TRUE(on_loop_thread);
}

// Both refusals are 400 and differ in their text: a query that does not parse gets the usage line,
// one that parses but asks for rows the host does not have gets "no such rows on the screen".
TEST_F(ScreenServerTest, AnswersARangeOfRowsOrRefusesIt)
{
    std::vector<std::pair<int, std::string>> answered;
    serve([&] {
        httplib::Client talk = client();
        for (const char* path : { "/rows?list=1.0&from=4&count=6", "/rows?list=1.0&from=5&count=6", "/rows",
                 "/rows?list=2.0&from=0&count=1", "/rows?list=1.0&from=x&count=1",
                 "/rows?list=1.0&from=0&count=1" }) {
            const httplib::Result result = talk.Get(path);
            answered.emplace_back(result ? result->status : -1, result ? result->body : "");
        }
    });
    const std::vector<std::pair<int, std::string>> expected = {
        { 200, "<ul data-first=\"4\"></ul>" }, { 400, "no such rows on the screen\n" },
        { 400, "rows take list=ID&from=N&count=M\n" }, { 400, "no such rows on the screen\n" },
        { 400, "rows take list=ID&from=N&count=M\n" },
        { 200, "<ul data-first=\"0\"></ul>" }, // the server went on
    };
    EXPECT_EQ(answered, expected);
    EXPECT_TRUE(on_loop_thread);
}

TEST_F(ScreenServerTest, RunsOneBoundedStepARequestOnTheLoopThread)
{
    std::vector<int> statuses;
    std::string problem;
    serve([&] {
        httplib::Client talk = client();
        // Covers each side of the size bound: kMaxStepBytes is run, one byte more is answered 413.
        // A step the host itself refuses is 422, with the host's message and a newline as the
        // body.
        for (const std::string& body : { std::string("tap 1"), std::string("bad"),
                 std::string(kMaxStepBytes, 'x'), std::string(kMaxStepBytes + 1, 'x') }) {
            const httplib::Result result = talk.Post("/step", body, "text/plain");
            statuses.push_back(result ? result->status : -1);
            if (result && body == "bad") {
                problem = result->body;
            }
        }
    });
    EXPECT_EQ(statuses, (std::vector<int> { 200, 422, 200, 413 }));
    EXPECT_EQ(problem, "cannot\n");
    // The request that is too long never reached the host.
    EXPECT_EQ(steps, (std::vector<std::string> { "tap 1", "bad", std::string(kMaxStepBytes, 'x') }));
    EXPECT_TRUE(on_loop_thread);
}

TEST_F(ScreenServerTest, SendsTheScreenAndCaptionsAsEvents)
{
    std::string received;
    serve([&] {
        std::thread stepping;
        httplib::Client listen = client();
        // Get() stays in this call for as long as the stream is open, so the step has to be posted
        // from another thread.
        listen.Get("/events", [&](const char* data, std::size_t size) {
            received.append(data, size);
            // Data may come in several pieces; the thread being joinable marks that the step was
            // already sent.
            if (!stepping.joinable()) {
                // Listening now: a step makes a screen and a caption.
                stepping = std::thread([this] { client().Post("/step", "tap 2", "text/plain"); });
            }
            // Returning false ends the request. The caption is published after the screen, so once
            // it shows, both have been sent.
            return received.find("event: caption") == std::string::npos;
        });
        // A thread destroyed while joinable would end the program; if no data ever came, there is
        // none to join.
        if (stepping.joinable()) {
            stepping.join();
        }
    });
    // Nothing was published before, so the step's screen is number 1. The caption event carries no
    // id.
    EXPECT_NE(
        received.find("event: screen\nid: 1\ndata: <main id=\"screen\">tap 2</main>\n\n"), std::string::npos)
        << received;
    EXPECT_NE(received.find("event: caption\ndata: <li>said</li>\n\n"), std::string::npos) << received;
}

// There are two ways to a 404 here: number 3 is asked of the host, which has no such sound, while
// a malformed path is turned away without asking it.
TEST_F(ScreenServerTest, AnswersACaptionsSoundOnlyWhileTheHostHasIt)
{
    struct Case {
        std::string path;
        httplib::Headers headers;
        int status;
        std::string body;
    };
    std::vector<Case> answered;
    // Declared outside the client because the port is needed to fill it and the comparison comes
    // after the server has stopped.
    std::vector<Case> cases;
    serve([&] {
        cases = {
            { "/speech/1.wav", {}, 200, "RIFF1" },
            { "/speech/2.wav", {}, 200, "RIFF2" },
            { "/speech/3.wav", {}, 404, "" }, // not spoken, or no longer kept
            { "/speech/0.wav", {}, 404, "" }, // captions count from 1
            { "/speech/1234567890.wav", {}, 404, "" }, // too long to be a caption's number
            { "/speech/-1.wav", {}, 404, "" },
            { "/speech/1.mp3", {}, 404, "" },
            { "/speech/1.wav/../../etc/passwd", {}, 404, "" },
            { "/speech/1.wav", { { "Host", "attacker.example:" + std::to_string(port) } }, 403, "" },
        };
        for (const Case& c : cases) {
            const httplib::Result result = client().Get(c.path, c.headers);
            Case got { c.path, c.headers, result ? result->status : -1, "" };
            // The body is kept for a 200 only, so the wording of a refusal is left open.
            if (result && result->status == 200) {
                got.body = result->body;
                EXPECT_EQ(result->get_header_value("Content-Type"), "audio/wav") << c.path;
            }
            answered.push_back(got);
        }
    });
    ASSERT_EQ(answered.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(answered[i].status, cases[i].status);
        EXPECT_EQ(answered[i].body, cases[i].body);
    }
    // Only well-formed numbers from 1 reached the host, and nothing from another host.
    EXPECT_EQ(sounds_asked, (std::vector<std::uint64_t> { 1, 2, 3 }));
}

// The source has only a page and a step callback. Asking for a sound must then give 404 rather
// than call an empty function, and the answer must come although nothing runs the loop in this
// test.
TEST(ScreenServer, AnswersNoSoundForAHostThatHasNone)
{
    ServeLoop loop(false);
    ScreenServer server(
        { [] { return std::string(); }, [](std::string_view) { return support::Status(); } }, loop);
    ASSERT_TRUE(server.start({}).ok());
    const std::string url = server.url();
    httplib::Client talk("127.0.0.1", std::stoi(url.substr(std::string("http://127.0.0.1:").size())));
    talk.set_connection_timeout(5);
    talk.set_read_timeout(5);
    const httplib::Result result = talk.Get("/speech/1.wav");
    EXPECT_EQ(result ? result->status : -1, 404);
    server.stop();
}

TEST_F(ScreenServerTest, StartsEachEventStreamWithTheScreenAsItIsNow)
{
    // The host's screen changed after it was last published: a new page hears the screen as it is
    // now, numbered after the one published, and then each newer one numbered higher.
    published_before = "<main id=\"screen\">Loading</main>";
    current_screen = "<main id=\"screen\">switch</main>";
    std::string received;
    serve([&] {
        std::thread stepping;
        httplib::Client listen = client();
        listen.Get("/events", [&](const char* data, std::size_t size) {
            received.append(data, size);
            // Waits for "switch" before sending the step; otherwise the step's screen could be the
            // first one the stream gets, and the start would go untested.
            if (!stepping.joinable() && received.find("switch") != std::string::npos) {
                stepping = std::thread([this] { client().Post("/step", "tap 2", "text/plain"); });
            }
            return received.find("tap 2") == std::string::npos;
        });
        if (stepping.joinable()) {
            stepping.join();
        }
    });
    // Matches whole events only, up to the blank line that ends one, so a piece cut off at the end
    // of `received` is not counted.
    const std::regex screen_event(
        "event: screen\nid: ([0-9]+)\ndata: <main id=\"screen\">([^<]*)</main>\n\n");
    std::vector<std::pair<std::string, std::string>> screens;
    for (std::sregex_iterator at(received.begin(), received.end(), screen_event), end; at != end; ++at) {
        screens.emplace_back((*at)[1], (*at)[2]);
    }
    // Number 1 went to "Loading", which this stream must not contain: the current screen follows
    // as 2 and the step's as 3.
    const std::vector<std::pair<std::string, std::string>> expected = { { "2", "switch" }, { "3", "tap 2" } };
    EXPECT_EQ(screens, expected) << received;
}

// The header is asked for on a page, on a 404 and on the answer to a step, since each is a
// response that a browser could be told to show in a frame.
TEST_F(ScreenServerTest, ForbidsEveryPageToFrameItsAnswers)
{
    std::vector<std::string> frames;
    std::string policy;
    serve([&] {
        httplib::Client talk = client();
        for (const httplib::Result& result :
            { talk.Get("/"), talk.Get("/nothing"), talk.Post("/step", "tap 1", "text/plain") }) {
            // Stops the client before an empty result is read; serve() still ends in the usual
            // way.
            ASSERT_TRUE(result);
            frames.push_back(result->get_header_value("X-Frame-Options"));
        }
        policy = talk.Get("/")->get_header_value("Content-Security-Policy");
    });
    EXPECT_EQ(frames, (std::vector<std::string> { "DENY", "DENY", "DENY" }));
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
}

// Sends raw requests so that the framing is exactly as written: too many fields or too long a head
// is 431, too long a body is 413, and the length of the body counts the same whether it is
// announced or chunked.
TEST_F(ScreenServerTest, BoundsTheHeadAndTheBodyWhateverTheFraming)
{
    struct Case {
        const char* name;
        std::string fields; // after Host
        std::string body;
        int status;
    };
    // 3,000 lines of 13 to 16 bytes each, close to 47,000 bytes in all.
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        lines += "X-Filler: " + std::to_string(i) + "\r\n";
    }
    std::string short_lines;
    // The `<=` makes kMaxHeaderFields + 1 fields, over the count even before Host and Connection
    // are added. At 4 bytes each they test the number of fields rather than their size.
    for (std::size_t i = 0; i <= kMaxHeaderFields; ++i) {
        short_lines += "a:\r\n";
    }
    const std::string long_step(kMaxStepBytes + 44, 'x');
    // Frames the body as a single chunk: its length in hexadecimal, the bytes, then the empty
    // chunk that ends it. "tap 1" is 5 bytes and becomes "5", "tap 1", "0" and a blank line, each
    // ended by CR LF.
    const auto chunked = [](std::string_view body) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", body.size());
        return std::string(size) + "\r\n" + std::string(body) + "\r\n0\r\n\r\n";
    };
    // In "a step announced too long" no body follows, so the refusal has to come from the
    // announced length alone.
    const Case cases[] = {
        { "3,000 header lines", lines, "", 431 },
        { "more fields than allowed, each short", short_lines, "", 431 },
        { "one field longer than a head may be", "X-Long: " + std::string(kMaxHeaderBytes, 'a') + "\r\n", "",
            431 },
        { "a chunked step", "Transfer-Encoding: chunked\r\n", chunked("tap 1"), 200 },
        { "a chunked step too long", "Transfer-Encoding: chunked\r\n", chunked(long_step), 413 },
        { "a step too long", "Content-Length: " + std::to_string(long_step.size()) + "\r\n", long_step, 413 },
        { "a step announced too long", "Content-Length: 200000000\r\n", "", 413 },
        { "a step of the longest length", "Content-Length: " + std::to_string(kMaxStepBytes) + "\r\n",
            std::string(kMaxStepBytes, 'y'), 200 },
    };
    std::vector<std::pair<std::string, int>> answered;
    serve([&] {
        for (const Case& c : cases) {
            RawConnection connection(port);
            ASSERT_TRUE(connection.connected());
            // The result of send_all() is not checked: the server may refuse and close before it
            // has read everything, and only its answer counts.
            connection.send_all("POST /step HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                + "\r\nConnection: close\r\n" + c.fields + "\r\n" + c.body);
            connection.end_sending();
            answered.emplace_back(c.name, status_of(connection.read_to_end()));
        }
    });
    // Built from the same table, so a new case needs no second list.
    std::vector<std::pair<std::string, int>> expected;
    for (const Case& c : cases) {
        expected.emplace_back(c.name, c.status);
    }
    EXPECT_EQ(answered, expected);
    // Only the steps within their bound reached the host, whatever their framing.
    EXPECT_EQ(steps, (std::vector<std::string> { "tap 1", std::string(kMaxStepBytes, 'y') }));
}

TEST_F(ScreenServerTest, CutsAClientThatSendsItsRequestSlowly)
{
    // With 20 ms between bytes, about five bytes fit into these 100 ms.
    limits.request_time = std::chrono::milliseconds(100);
    std::size_t sent = 0;
    std::string heard = "nothing";
    serve([&] {
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        // One byte of a head that never ends each time the server has said nothing for 20 ms: the
        // connection is busy all along, yet its request does not come within its time.
        const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
            + "\r\nX-Slow: " + std::string(500, 'a');
        // The wait paces the bytes and also watches for the end: heard_within() turns true as soon
        // as the server closes. A failed send means the same.
        while (sent < head.size() && !connection.heard_within(std::chrono::milliseconds(20))) {
            if (!connection.send_all(head.substr(sent, 1))) {
                break;
            }
            ++sent;
        }
        heard = connection.read_to_end();
    });
    // The filler alone is 500 bytes, so a smaller count shows that the server cut the connection
    // before the head was all sent.
    EXPECT_LT(sent, 500U);
    // The connection is closed without any answer.
    EXPECT_EQ(heard, "");
}

TEST_F(ScreenServerTest, HeldConnectionsLeaveThePageAnswered)
{
    // More event streams and half-sent requests than a pool of workers would have.
    constexpr int kStreams = 200;
    // These send a request line and nothing more, so the server is left waiting for the rest of
    // the head.
    constexpr int kSlow = 100;
    int status = -1;
    int streams_started = 0;
    serve([&] {
        const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
        // Held by pointer because a RawConnection can be neither copied nor moved. The vector
        // lives until the client returns, so all 300 connections are still open when the page is
        // asked for.
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < kStreams + kSlow; ++i) {
            held.push_back(std::make_unique<RawConnection>(port));
            held.back()->send_all(
                i < kStreams ? "GET /events HTTP/1.1\r\n" + host + "\r\n" : "GET / HTTP/1.1\r\n");
        }
        // One deadline for all the streams: the 200 waits together take about 10 s at worst, not
        // 10 s each.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0; i < kStreams; ++i) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Once the deadline has passed, `left` is negative, and poll() would take a negative
            // time as "wait without end"; 0 only looks whether something has come.
            streams_started += held[static_cast<std::size_t>(i)]->heard_within(
                                   std::max(left, std::chrono::milliseconds(0)))
                ? 1
                : 0;
        }
        httplib::Client talk = client();
        const httplib::Result page = talk.Get("/");
        status = page ? page->status : -1;
    });
    EXPECT_EQ(streams_started, kStreams);
    EXPECT_EQ(status, 200);
}

// The token is accepted from the query or from the cookie that the page's answer sets. Without
// either, even a path that is no route gets 403 rather than 404, so the answer does not tell which
// paths exist.
TEST_F(ScreenServerTest, AsksForTheTokenOnEveryRoute)
{
    // Asks for the token on loopback too, so the rule can be tested without listening on a network
    // address.
    limits.token_on_loopback = true;
    struct Case {
        const char* name;
        const char* method;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    std::vector<std::pair<std::string, int>> answered;
    std::string token;
    std::string cookie;
    serve([&] {
        // The URL must end in a token of 32 hexadecimal digits. The match points into `url`, which
        // does not change while the client runs.
        const std::smatch found = [&] {
            std::smatch match;
            std::regex_search(url, match, std::regex(R"(\?token=([0-9a-f]{32})$)"));
            return match;
        }();
        ASSERT_FALSE(found.empty()) << url;
        token = found[1];
        // Changes the first digit only, 0 to 1 and any other to 0, so the token keeps its length
        // and form but always differs.
        std::string wrong = token;
        wrong[0] = wrong[0] == '0' ? '1' : '0';
        // Browsers do not keep cookies apart by port, so the port in the name keeps the tokens of
        // two servers on one machine from replacing each other.
        const std::string kept = "handset_token_" + std::to_string(port) + "=" + token;
        const std::string origin = "http://192.0.2.7:" + std::to_string(port);
        const Case cases[] = {
            { "the page without the token", "GET", "/", {}, 403 },
            { "the page with another token", "GET", "/?token=" + wrong, {}, 403 },
            { "the page with a token cut short", "GET", "/?token=" + token.substr(1), {}, 403 },
            { "the page with the token", "GET", "/?token=" + token, {}, 200 },
            { "the page with the cookie", "GET", "/", { { "Cookie", "a=b; " + kept } }, 200 },
            { "a step without either", "POST", "/step", {}, 403 },
            { "a step with the cookie", "POST", "/step", { { "Cookie", kept } }, 200 },
            { "a sound without either", "GET", "/speech/1.wav", {}, 403 },
            { "a sound with the cookie", "GET", "/speech/1.wav", { { "Cookie", kept } }, 200 },
            { "the events without either", "GET", "/events", {}, 403 },
            { "a path that is none, without", "GET", "/nothing", {}, 403 },
            // The token, not the name, says who asks: the machine may be reached by any name, but
            // another origin's page may not send the request.
            { "another name", "GET", "/",
                { { "Host", "192.0.2.7:" + std::to_string(port) }, { "Cookie", kept } }, 200 },
            { "a page of that name", "POST", "/step",
                { { "Host", "192.0.2.7:" + std::to_string(port) }, { "Origin", origin }, { "Cookie", kept } },
                200 },
            { "a page of another origin", "POST", "/step",
                { { "Origin", "http://attacker.example" }, { "Cookie", kept } }, 403 },
        };
        for (const Case& c : cases) {
            httplib::Client talk = client();
            const httplib::Result result = std::string(c.method) == "GET"
                ? talk.Get(c.path.c_str(), c.headers)
                : talk.Post(c.path.c_str(), c.headers, "tap 1", "text/plain");
            answered.emplace_back(c.name, result ? result->status : -1);
            // Only the page opened with the right token in its query is looked at for the cookie.
            if (result && c.path == "/?token=" + token) {
                cookie = result->get_header_value("Set-Cookie");
            }
        }
    });
    // HttpOnly keeps the cookie from the page's scripts, and SameSite=Strict keeps browsers from
    // sending it with requests that other sites start.
    EXPECT_EQ(cookie,
        "handset_token_" + std::to_string(port) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    // An ASSERT that failed in the client would leave this list short, and the loop below reads it
    // by index.
    ASSERT_EQ(answered.size(), 14U);
    // In the order of the cases above; that table is local to the client, so a case added there
    // needs its status here and a new count above.
    const std::vector<int> expected
        = { 403, 403, 403, 200, 200, 403, 200, 403, 200, 403, 403, 200, 200, 403 };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(answered[i].second, expected[i]) << answered[i].first;
    }
    // Two of the four posted steps are allowed, the one with the cookie and the one from a page of
    // the same name; the refused two never reach the host.
    EXPECT_EQ(steps, (std::vector<std::string> { "tap 1", "tap 1" }));
}

// The first server takes whatever port is free, and the second then asks for that very port, so
// the test depends on no fixed number.
TEST(ScreenServer, RefusesAPortThatAnotherServerHolds)
{
    // Nothing runs this loop: start() has to succeed or fail by itself, without a task on the
    // loop's thread.
    ServeLoop loop(false);
    const ScreenSource source { [] { return std::string(); },
        [](std::string_view) { return support::Status(); } };
    ScreenServer first(source, loop);
    ASSERT_TRUE(first.start({}).ok());
    const std::string url = first.url();
    const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
    ScreenServer second(source, loop);
    const support::Status taken = second.start({ "127.0.0.1", port });
    // A port in use has a code of its own, and the message names the address and port on a single
    // line.
    EXPECT_EQ(taken.code(), support::Code::busy);
    const std::string& refused = taken.message();
    EXPECT_NE(refused.find("cannot listen on 127.0.0.1 port " + std::to_string(port)), std::string::npos)
        << refused;
    EXPECT_EQ(refused.find('\n'), std::string::npos);
    // Only the first server is stopped by hand. The second is stopped by its destructor, which
    // calls stop() even though its start() failed.
    first.stop();
}

} // namespace
} // namespace hostkit
