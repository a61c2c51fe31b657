// The screen server on loopback: its own routes and nothing else, Host and Origin checked, one bounded
// step a request run on the thread that runs the loop, and the screen and captions sent as events.
#include "hostkit/serve.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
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
        ASSERT_EQ(parsed.has_value(), c.where.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->address, c.where->first);
            EXPECT_EQ(parsed->port, c.where->second);
        }
    }
}

TEST(RowRange, ParsesListFromAndCount)
{
    struct Case {
        std::string query;
        std::optional<RowRange> range;
    };
    const Case cases[] = {
        { "list=3.1&from=0&count=40", RowRange { "3.1", 0, 40 } },
        { "count=1&list=a_b-2&from=999999", RowRange { "a_b-2", 999999, 1 } },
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

class ScreenServerTest : public ::testing::Test {
protected:
    // Runs the loop on this thread while client() talks to the server from another.
    template <class Client> void serve(Client&& client)
    {
        ServeLoop loop(false);
        ScreenServer* server_ref = nullptr;
        ScreenServer server({ [this] {
                                 on_loop_thread = std::this_thread::get_id() == loop_thread;
                                 return std::string("<!DOCTYPE html><p>page</p>");
                             },
                                [this, &server_ref](std::string_view step) -> std::string {
                                    on_loop_thread = std::this_thread::get_id() == loop_thread;
                                    steps.emplace_back(step);
                                    server_ref->publish_screen(
                                        "<main id=\"screen\">" + std::string(step) + "</main>");
                                    server_ref->publish_caption("<li>said</li>");
                                    return step == "bad" ? "cannot" : "";
                                },
                                [this](std::uint64_t number) -> std::optional<std::string> {
                                    sounds_asked.push_back(number);
                                    if (number > sounds_kept) {
                                        return std::nullopt;
                                    }
                                    return "RIFF" + std::to_string(number);
                                },
                                [this](const RowRange& range) -> std::optional<std::string> {
                                    on_loop_thread = std::this_thread::get_id() == loop_thread;
                                    if (range.list != "1.0" || range.from + range.count > 10) {
                                        return std::nullopt;
                                    }
                                    return "<ul data-first=\"" + std::to_string(range.from) + "\"></ul>";
                                } },
            loop);
        server_ref = &server;
        ASSERT_EQ(server.start({}), "");
        const std::string url = server.url();
        ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
        port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
        std::thread talking([&] {
            client();
            loop.stop();
        });
        loop.run();
        talking.join();
        server.stop();
    }

    httplib::Client client() const
    {
        httplib::Client made("127.0.0.1", port);
        made.set_connection_timeout(5);
        made.set_read_timeout(5);
        return made;
    }

    std::thread::id loop_thread = std::this_thread::get_id();
    std::atomic<bool> on_loop_thread { false };
    std::vector<std::string> steps;
    std::uint64_t sounds_kept = 2; // the host has the sound of captions 1 and 2
    std::vector<std::uint64_t> sounds_asked; // by the server's own thread, read after it stopped
    int port = 0;
};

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
    EXPECT_EQ(answered, expected);
    EXPECT_TRUE(on_loop_thread);
}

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
        listen.Get("/events", [&](const char* data, std::size_t size) {
            received.append(data, size);
            if (!stepping.joinable()) {
                // Listening now: a step makes a screen and a caption.
                stepping = std::thread([this] { client().Post("/step", "tap 2", "text/plain"); });
            }
            return received.find("event: caption") == std::string::npos;
        });
        if (stepping.joinable()) {
            stepping.join();
        }
    });
    EXPECT_NE(received.find("event: screen\ndata: <main id=\"screen\">tap 2</main>\n\n"), std::string::npos)
        << received;
    EXPECT_NE(received.find("event: caption\ndata: <li>said</li>\n\n"), std::string::npos) << received;
}

TEST_F(ScreenServerTest, AnswersACaptionsSoundOnlyWhileTheHostHasIt)
{
    struct Case {
        std::string path;
        httplib::Headers headers;
        int status;
        std::string body;
    };
    std::vector<Case> answered;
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

TEST(ScreenServer, AnswersNoSoundForAHostThatHasNone)
{
    ServeLoop loop(false);
    ScreenServer server(
        { [] { return std::string(); }, [](std::string_view) { return std::string(); } }, loop);
    ASSERT_EQ(server.start({}), "");
    const std::string url = server.url();
    httplib::Client talk("127.0.0.1", std::stoi(url.substr(std::string("http://127.0.0.1:").size())));
    talk.set_connection_timeout(5);
    talk.set_read_timeout(5);
    const httplib::Result result = talk.Get("/speech/1.wav");
    EXPECT_EQ(result ? result->status : -1, 404);
    server.stop();
}

} // namespace
} // namespace hostkit
