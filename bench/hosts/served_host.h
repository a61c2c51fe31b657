// The settings host serving the student sample on a free loopback port, for the benchmarks that time
// it over HTTP: started, its port read from the first line it prints, the rest of what it prints read
// and dropped, and stopped with SIGTERM when the object goes.
#pragma once

#include "support/status.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// The median, the 99th percentile and the largest of a benchmark's samples, in the samples' unit.
struct Figures {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

inline Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
    };
    return { at(0.5), at(0.99), samples.back() };
}

class ServedHost {
public:
    // Starts program; bench names the benchmark in the message of a host that names no address.
    static support::Result<std::unique_ptr<ServedHost>> start(const char* program, const char* bench)
    {
        int out[2];
        if (pipe(out) != 0) {
            return support::Status(support::Code::io, std::string(bench) + ": cannot make a pipe");
        }
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(program, program, "--bundle", EDVIRA_SETTINGS_BUNDLE_DIR, "--lang", "en", "--world",
                STUDENT_WORLD, "--serve", "127.0.0.1:0", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        auto host = std::unique_ptr<ServedHost>(new ServedHost(pid)); // NOLINT: the constructor is private
        std::string line;
        for (char c = 0; read(out[0], &c, 1) == 1 && c != '\n';) {
            line += c;
        }
        host->drain_ = std::thread([fd = out[0]] {
            char buffer[4096];
            while (read(fd, buffer, sizeof buffer) > 0) { }
            close(fd);
        });
        std::smatch found;
        if (!std::regex_search(line, found, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) {
            return support::Status(
                support::Code::io, std::string(bench) + ": no address in \"" + line + "\"");
        }
        host->port_ = std::stoi(found[1]);
        return host;
    }

    ServedHost(const ServedHost&) = delete;
    ServedHost& operator=(const ServedHost&) = delete;
    ~ServedHost()
    {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        drain_.join();
    }

    int port() const { return port_; }

private:
    explicit ServedHost(pid_t pid)
        : pid_(pid)
    {
    }

    pid_t pid_;
    int port_ = 0;
    std::thread drain_;
};
