// A host's screen served to a browser on this machine: one page, the events that keep it up to date,
// and the steps its clicks send. Safe by construction:
// - it listens on the loopback address unless another address is given explicitly, and beyond
//   loopback answers only requests that carry the token it made at start (in the URL, then a cookie);
// - it answers only its own routes: GET / (the page), GET /events (Server-Sent Events: "screen" with
//   the #screen element, "caption" with a caption's <li>), POST /step (one step, at most
//   kMaxStepBytes, in the host's step grammar), GET /speech/N.wav (the sound of the host's caption N,
//   while the host still keeps it), GET /rows?list=ID&from=N&count=M (rows [N, N + M) of a long list
//   on the screen, at most kMaxRangeRows; 400 when malformed or not on the screen);
// - a request whose Host or Origin is not this server's own is refused (403), so a web page cannot
//   reach it through a name of its own that it points here;
// - a request's head and body are bounded (431, 413) and must arrive within ServeLimits::request_time;
//   no connection holds a thread: one thread serves them all, and event streams cost a socket each;
// - its pages may not be framed by another page;
// - it reads nothing from disk: the page and its style and script are made in memory.
// Everything it asks of the host runs on the host's main thread, through ServeLoop.
#pragma once

#include "hostkit/options.h"

#include "support/status.h"
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hostkit {

inline constexpr std::size_t kMaxStepBytes = 256;
inline constexpr std::size_t kMaxRangeRows = 1000;

// What GET /rows asks for: `count` rows of the list named `list` from its row `from` (from 0).
struct RowRange {
    std::string list;
    std::size_t from = 0;
    std::size_t count = 0;
};

// The query of GET /rows ("list=ID&from=N&count=M", in any order, each once, N and M decimal, M from
// 1 to kMaxRangeRows, ID of letters, digits, '.', '-' and '_'; besides them only the server's token);
// none when malformed.
std::optional<RowRange> parse_row_range(std::string_view query);

// A request's head, its request line and header fields, is at most this long and has at most this many
// fields; a longer one is answered 431.
inline constexpr std::size_t kMaxHeaderBytes = 16384;
inline constexpr std::size_t kMaxHeaderFields = 100;

struct ServeLimits {
    // A request (head and body) arrives whole within this time of the connection's opening or of the
    // previous answer on it; otherwise the connection is closed.
    std::chrono::milliseconds request_time { 5000 };
    // Asks for the token on loopback too (beyond loopback it is always asked for).
    bool token_on_loopback = false;
};

// Whether an address reaches beyond this machine: anything that is not loopback, including the
// addresses of every interface (0.0.0.0, 0, ::) and one that does not resolve.
bool beyond_loopback(std::string_view address);

// The warning a host prints on standard error when it serves beyond loopback, or "".
std::string network_warning(const ServeAddress& where);

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts later, so that only a
// ServeLoop takes them. A host that will serve calls it first, before it starts any thread.
void block_stop_signals();

// The host's main thread while it serves. On the real clock it runs the main queue, so timers fire
// as time passes; on the virtual clock it runs only what the server hands it, so time moves only
// inside steps (a "wait" step). Either way it returns after SIGINT or SIGTERM, or stop().
class ServeLoop {
public:
    explicit ServeLoop(bool real_clock);
    ~ServeLoop();
    ServeLoop(const ServeLoop&) = delete;
    ServeLoop& operator=(const ServeLoop&) = delete;

    void post(std::function<void()> task); // from any thread
    void run(); // on the main thread
    void stop(); // from any thread

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What the server asks of the host, always on its main thread.
struct ScreenSource {
    std::function<std::string()> page; // the whole live document
    // Runs one step written as the host's steps are; a failure says why it could not run.
    std::function<support::Status(std::string_view step)> perform;
    // The sound of caption `number` (from 1) as a WAV file, or none. Unlike the others it is asked on
    // the server's own thread, and may wait a little for the sound to be made. Empty: no sound.
    std::function<std::optional<std::string>(std::uint64_t number)> speech_wav {};
    // The #screen element as it is now: the first event of every new event stream. Empty: the last
    // one published.
    std::function<std::string()> screen {};
    // The HTML of a range of a list's rows, or none when the screen has no such list or range.
    // Empty: the host has no long lists.
    std::function<std::optional<std::string>(const RowRange& range)> rows {};
};

class ScreenServer {
public:
    ScreenServer(ScreenSource source, ServeLoop& loop);
    ~ScreenServer();
    ScreenServer(const ScreenServer&) = delete;
    ScreenServer& operator=(const ScreenServer&) = delete;

    // Binds and starts answering on a thread of its own. A port that another server holds is refused
    // (busy), never shared.
    support::Status start(const ServeAddress& where, const ServeLimits& limits = {});
    // http://ADDRESS:PORT/, and ?token=TOKEN when the token is asked for.
    std::string url() const;

    // From the main thread: the screen as it is now, sent to every page when it differs from the last,
    // with a number one higher than the last one's (the page ignores a screen older than its own).
    void publish_screen(const std::string& screen_html);
    // From the main thread: a caption's <li>, sent to every page.
    void publish_caption(const std::string& caption_html);

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace hostkit
