// A page load while many connections are held: settings_host --serve on the student sample, 1,000
// open event streams and 500 clients that send their request one byte a second (each one cut by the
// server starts again at once), and meanwhile GET / on a new connection, timed from request to response,
// spread over 8 s.
// The anchor is the same GET / on the idle host, before anything is held. Each GET / waits at most
// 5 s; one not answered by then counts as 5 s and is reported.
//
//   held_connections_bench [ROUNDS] [SETTINGS_HOST]
//
// The second argument runs another build of the host (another HTTP side) on the same load.
#include <httplib.h>

#include "served_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kStreams = 1000;
constexpr int kSlow = 500;
constexpr std::chrono::seconds kPageWait { 5 };

int connect_to(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pollfd watched { fd, POLLOUT, 0 };
    poll(&watched, 1, 5000);
    return fd;
}

// GET / on a new connection each time; answers the time of each in ms, and how many were not
// answered within kPageWait.
std::vector<double> time_pages(int port, int rounds, int& unanswered, std::chrono::milliseconds apart = {})
{
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(apart);
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(kPageWait);
        client.set_read_timeout(kPageWait);
        const auto start = std::chrono::steady_clock::now();
        const httplib::Result result = client.Get("/");
        const auto end = std::chrono::steady_clock::now();
        if (!result || result->status != 200) {
            ++unanswered;
            samples.push_back(std::chrono::duration<double, std::milli>(kPageWait).count());
            continue;
        }
        samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const char* program = argc > 2 ? argv[2] : SETTINGS_HOST;
    // Both sides of 1,500 connections in this process and the host.
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2 * (kStreams + kSlow)) {
        std::fprintf(stderr, "held_connections_bench: %ju descriptors allowed, %d needed\n",
            static_cast<std::uintmax_t>(limit.rlim_cur), 2 * (kStreams + kSlow));
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    auto started = ServedHost::start(program, "held_connections_bench");
    if (!started.ok()) {
        std::fprintf(stderr, "%s\n", started.message().c_str());
        return 1;
    }
    std::unique_ptr<ServedHost> host = std::move(started).value();
    const int port = host->port();

    int idle_unanswered = 0;
    time_pages(port, 20, idle_unanswered); // warm up
    const Figures anchor = figures(time_pages(port, rounds, idle_unanswered));

    const std::string host_field = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string stream_request = "GET /events HTTP/1.1\r\n" + host_field + "\r\n";
    std::vector<int> streams;
    for (int i = 0; i < kStreams; ++i) {
        streams.push_back(connect_to(port));
        send(streams.back(), stream_request.data(), stream_request.size(), MSG_NOSIGNAL);
    }
    // Each slow client sends one byte of a head that never ends once a second; one that the server
    // closed is opened again.
    std::atomic<bool> holding { true };
    std::atomic<int> cut { 0 };
    std::thread slow([&] {
        const std::string head = "GET / HTTP/1.1\r\n" + host_field + "X-Slow: ";
        std::vector<int> clients;
        std::vector<std::size_t> sent(kSlow, 0);
        for (int i = 0; i < kSlow; ++i) {
            clients.push_back(connect_to(port));
        }
        for (int tick = 0; holding; ++tick) {
            for (int i = tick % 10; i < kSlow; i += 10) {
                const std::size_t at = static_cast<std::size_t>(i);
                const char byte = sent[at] < head.size() ? head[sent[at]] : 'a';
                char ignored[256];
                const bool closed = recv(clients[at], ignored, sizeof ignored, MSG_DONTWAIT) == 0;
                if (closed || send(clients[at], &byte, 1, MSG_NOSIGNAL) != 1) {
                    ++cut;
                    close(clients[at]);
                    clients[at] = connect_to(port);
                    sent[at] = 0;
                    continue;
                }
                ++sent[at];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const int fd : clients) {
            close(fd);
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2)); // every slow client has begun its request
    // Spread over 8 s, so that the server cuts the slow clients, which begin again, while it is timed.
    int held_unanswered = 0;
    const Figures held = figures(
        time_pages(port, rounds, held_unanswered, std::chrono::milliseconds(8000 / std::max(rounds, 1))));
    // How many streams had their head by now.
    int streaming = 0;
    for (const int fd : streams) {
        char buffer[512];
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        streaming
            += got > 0 && std::string_view(buffer, static_cast<std::size_t>(got)).starts_with("HTTP/1.1 200")
            ? 1
            : 0;
    }
    holding = false;
    slow.join();
    for (const int fd : streams) {
        close(fd);
    }

    std::printf("%-44s %10s %10s %10s %12s\n", "GET / on a new connection", "p50 ms", "p99 ms", "max ms",
        "unanswered");
    std::printf("%-44s %10.2f %10.2f %10.2f %12d\n", "anchor: the idle host", anchor.p50, anchor.p99,
        anchor.max, idle_unanswered);
    std::printf("%-44s %10.2f %10.2f %10.2f %12d\n", "1,000 event streams, 500 slow clients", held.p50,
        held.p99, held.max, held_unanswered);
    std::printf("event streams answered: %d of %d; slow clients cut and begun again: %d\n", streaming,
        kStreams, cut.load());
    std::printf("held / anchor at p50: %.2f, at p99: %.2f; target max under 100 ms\n", held.p50 / anchor.p50,
        held.p99 / anchor.p99);

    host.reset();
    return 0;
}
