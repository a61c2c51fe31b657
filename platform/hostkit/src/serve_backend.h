// What a ScreenServer asks of its HTTP side, which lives in a library of its own that a host opens
// only when it serves.
#pragma once

#include "hostkit/serve.h"

#include <functional>
#include <memory>
#include <string>

namespace hostkit {

class ScreenBackend {
public:
    virtual ~ScreenBackend() = default;
    virtual support::Status start(const ServeAddress& where, const ServeLimits& limits) = 0;
    virtual std::string url() const = 0;
    virtual void publish_screen(const std::string& screen_html) = 0;
    virtual void publish_caption(const std::string& caption_html) = 0;
    virtual void stop() = 0;
};

// Runs a task on the host's main thread (ServeLoop::post), from any thread.
using PostToMain = std::function<void(std::function<void()>)>;

} // namespace hostkit

// The HTTP side's one entry: makes the server of `source` into `made`.
extern "C" void handset_make_screen_server(
    hostkit::ScreenSource source, hostkit::PostToMain post, std::unique_ptr<hostkit::ScreenBackend>& made);
