// A step over HTTP on the served student pane: settings_host --serve on the student sample, and a
// client on loopback that sends steps one at a time on one connection and times each from request
// to response. The anchor is a request the server refuses before any step runs (a step it cannot
// parse), so the ratio is what running the step and making the new screen add to HTTP itself.
// The host runs in its own process; what is timed here includes the client's side, so the figures
// bound the server's own time from above.
#include <httplib.h>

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

struct Figures {
    double p50_us = 0;
    double p99_us = 0;
    double max_us = 0;
};

Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
    };
    return { at(0.5), at(0.99), samples.back() };
}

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
    int out[2];
    if (pipe(out) != 0) {
        return 1;
    }
    const pid_t host = fork();
    if (host == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(SETTINGS_HOST, SETTINGS_HOST, "--bundle", EDVIRA_SETTINGS_BUNDLE_DIR, "--lang", "en", "--world",
            STUDENT_WORLD, "--serve", "127.0.0.1:0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // The first line is where it serves; the rest (the steps' echoes) is read and dropped.
    std::string line;
    for (char c = 0; read(out[0], &c, 1) == 1 && c != '\n';) {
        line += c;
    }
    std::smatch found;
    if (!std::regex_search(line, found, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) {
        std::fprintf(stderr, "served_step_bench: no address in \"%s\"\n", line.c_str());
        return 1;
    }
    std::thread drain([fd = out[0]] {
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) { }
    });
    httplib::Client client("127.0.0.1", std::stoi(found[1]));
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);

    const auto stop_host = [&] {
        kill(host, SIGTERM);
        int status = 0;
        waitpid(host, &status, 0);
        drain.join();
    };
    // The warm-up makes every page's cells once.
    const auto warm = time_steps(client, { "tap 1", "back" }, 200, 200);
    const auto timed = warm.ok() ? time_steps(client, { "tap 1", "back" }, 200, rounds) : warm;
    const auto refused = timed.ok() ? time_steps(client, { "nothing" }, 422, rounds) : timed;
    if (!refused.ok()) {
        stop_host();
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
    std::printf("%-34s %10.1f %10.1f %10.1f\n", "step (tap 1, back in turn)", steps.p50_us, steps.p99_us,
        steps.max_us);
    for (const auto& [name, samples] :
        { std::pair { "  tap 1 (opens an activity)", &taps }, std::pair { "  back", &backs } }) {
        const Figures kind = figures(*samples);
        std::printf("%-34s %10.1f %10.1f %10.1f\n", name, kind.p50_us, kind.p99_us, kind.max_us);
    }
    std::printf("%-34s %10.1f %10.1f %10.1f\n", "anchor: refused before any step", anchor.p50_us,
        anchor.p99_us, anchor.max_us);
    std::printf("step / anchor at p50: %.2f, at p99: %.2f; target p99 under 2000 us\n",
        steps.p50_us / anchor.p50_us, steps.p99_us / anchor.p99_us);

    stop_host();
    return 0;
}
