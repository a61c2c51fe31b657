// A step over HTTP on the served student pane: settings_host --serve on the student sample, and a
// client on loopback that sends steps one at a time on one connection and times each from request
// to response. The anchor is a request the server refuses before any step runs (a step it cannot
// parse), so the ratio is what running the step and making the new screen add to HTTP itself.
// The host runs in its own process; what is timed here includes the client's side, so the figures
// bound the server's own time from above.
#include <httplib.h>

#include "served_host.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/status.h"

namespace {

// Times count requests with the bodies given in turn; fails on an unexpected status.
support::Result<std::vector<double>> time_steps(
    httplib::Client& client, const std::vector<std::string>& bodies, int expected, int count)
{
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string& body = bodies[static_cast<std::size_t>(i) % bodies.size()];
        const auto start = std::chrono::steady_clock::now();
        const httplib::Result result = client.Post("/step", body, "text/plain");
        const auto end = std::chrono::steady_clock::now();
        if (!result || result->status != expected) {
            return support::Status(support::Code::io,
                "served_step_bench: step \"" + body + "\": " + std::to_string(result ? result->status : -1));
        }
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    // The steps' echoes are read and dropped.
    auto started = ServedHost::start(SETTINGS_HOST, "served_step_bench");
    if (!started.ok()) {
        std::fprintf(stderr, "%s\n", started.message().c_str());
        return 1;
    }
    std::unique_ptr<ServedHost> host = std::move(started).value();
    httplib::Client client("127.0.0.1", host->port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);

    // The warm-up makes every page's cells once.
    const auto warm = time_steps(client, { "tap 1", "back" }, 200, 200);
    const auto timed = warm.ok() ? time_steps(client, { "tap 1", "back" }, 200, rounds) : warm;
    const auto refused = timed.ok() ? time_steps(client, { "nothing" }, 422, rounds) : timed;
    if (!refused.ok()) {
        host.reset();
        std::fprintf(stderr, "%s\n", refused.message().c_str());
        return 1;
    }
    const std::vector<double>& both = timed.value();
    std::vector<double> taps;
    std::vector<double> backs;
    for (std::size_t i = 0; i < both.size(); ++i) {
        (i % 2 == 0 ? taps : backs).push_back(both[i]);
    }
    const Figures steps = figures(both);
    const Figures anchor = figures(refused.value());
    std::printf("%-34s %10s %10s %10s\n", "requests", "p50 us", "p99 us", "max us");
    std::printf(
        "%-34s %10.1f %10.1f %10.1f\n", "step (tap 1, back in turn)", steps.p50, steps.p99, steps.max);
    for (const auto& [name, samples] :
        { std::pair { "  tap 1 (opens an activity)", &taps }, std::pair { "  back", &backs } }) {
        const Figures kind = figures(*samples);
        std::printf("%-34s %10.1f %10.1f %10.1f\n", name, kind.p50, kind.p99, kind.max);
    }
    std::printf("%-34s %10.1f %10.1f %10.1f\n", "anchor: refused before any step", anchor.p50, anchor.p99,
        anchor.max);
    std::printf("step / anchor at p50: %.2f, at p99: %.2f; target p99 under 2000 us\n",
        steps.p50 / anchor.p50, steps.p99 / anchor.p99);

    host.reset();
    return 0;
}
