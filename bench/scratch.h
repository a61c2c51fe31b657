// Where the benchmarks keep the files they make: a folder of this user's alone in the temporary
// directory ($TMPDIR, else /tmp), so that no other user can plant a file there or swap one for a link.
// A file that is made once and reused by later runs is written under a unique name beside it and
// renamed into place only when whole, so a run killed halfway leaves nothing a later run would reuse.
// Each call answers why it cannot be done, for the benchmark's main to print and exit 1 with.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include "support/status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace bench_scratch {

inline support::Status refusal(const std::filesystem::path& path, const char* why)
{
    return { support::Code::io, "bench: " + path.string() + ": " + why };
}

// The folder, made on first use with mode 0700. One that exists already is taken only if it is a
// folder (not a link to one) owned by this user that no one else may enter.
inline support::Result<std::filesystem::path> folder()
{
    static const support::Result<std::filesystem::path> made
        = []() -> support::Result<std::filesystem::path> {
        const std::filesystem::path path
            = std::filesystem::temp_directory_path() / ("handset-bench-" + std::to_string(::geteuid()));
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return refusal(path, std::strerror(errno));
        }
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0) {
            return refusal(path, std::strerror(errno));
        }
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
            return refusal(
                path, "not a folder of this user's alone (remove it, or set TMPDIR to another folder)");
        }
        return path;
    }();
    return made;
}

inline support::Result<std::filesystem::path> file(std::string_view name)
{
    auto made = folder();
    if (!made.ok()) {
        return std::move(made).status();
    }
    return made.value() / name;
}

// True when a file made before is there to reuse: a plain file, not a link.
inline support::Result<bool> made_before(const std::filesystem::path& file)
{
    struct stat st { };
    if (::lstat(file.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        return refusal(file, "not a plain file (remove it)");
    }
    return true;
}

// A new empty file beside file, of a name no other run uses, to write file's content under.
inline support::Result<std::filesystem::path> partial(const std::filesystem::path& file)
{
    std::string name = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return refusal(file, std::strerror(errno));
    }
    ::close(fd);
    return std::filesystem::path(name);
}

// Puts a whole partial in file's place.
inline support::Status publish(const std::filesystem::path& partial, const std::filesystem::path& file)
{
    if (std::rename(partial.c_str(), file.c_str()) != 0) {
        return refusal(file, std::strerror(errno));
    }
    return {};
}

// What a benchmark's main answers when its set-up cannot be done: the reason, and exit status 1.
inline int failed(const support::Status& why)
{
    std::fprintf(stderr, "%s\n", why.message().c_str());
    return 1;
}

} // namespace bench_scratch
