// A host's screen served to a browser on this machine: one page, the events that keep it up to date,
// and the steps its clicks send. Safe by construction:
// - it listens on the loopback address unless another address is given explicitly;
// - it answers only its own routes: GET / (the page), GET /events (Server-Sent Events: "screen" with
//   the #screen element, "caption" with a caption's <li>), POST /step (one step, at most
//   kMaxStepBytes, in the host's step grammar), GET /speech/N.wav (the sound of the host's caption N,
//   while the host still keeps it);
// - a request whose Host or Origin is not this server's own is refused (403), so a web page cannot
//   reach it through a name of its own that it points here;
// - it reads nothing from disk: the page and its style and script are made in memory.
// Everything it asks of the host runs on the host's main thread, through ServeLoop.
#pragma once

#include "hostkit/options.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hostkit {

inline constexpr std::size_t kMaxStepBytes = 256;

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
    // Runs one step written as the host's steps are; answers why it could not run, or "".
    std::function<std::string(std::string_view step)> perform;
    // The sound of caption `number` (from 1) as a WAV file, or none. Unlike the others it is asked on
    // the server's own thread, and may wait a little for the sound to be made. Empty: no sound.
    std::function<std::optional<std::string>(std::uint64_t number)> speech_wav {};
};

class ScreenServer {
public:
    ScreenServer(ScreenSource source, ServeLoop& loop);
    ~ScreenServer();
    ScreenServer(const ScreenServer&) = delete;
    ScreenServer& operator=(const ScreenServer&) = delete;

    // Binds and starts answering on threads of its own; answers why it could not, or "".
    std::string start(const ServeAddress& where);
    // http://ADDRESS:PORT/
    std::string url() const;

    // From the main thread: the screen as it is now, sent to every page when it differs from the last.
    void publish_screen(const std::string& screen_html);
    // From the main thread: a caption's <li>, sent to every page.
    void publish_caption(const std::string& caption_html);

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace hostkit
