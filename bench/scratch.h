// Where the benchmarks keep the files they make: a folder of this user's alone in the temporary
// directory ($TMPDIR, else /tmp), so that no other user can plant a file there or swap one for a link.
// A file that is made once and reused by later runs is written under a unique name beside it and
// renamed into place only when whole, so a run killed halfway leaves nothing a later run would reuse.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace bench_scratch {

[[noreturn]] inline void refuse(const std::filesystem::path& path, const char* why)
{
    std::fprintf(stderr, "bench: %s: %s\n", path.c_str(), why);
    std::exit(1);
}

// The folder, made on first use with mode 0700. One that exists already is taken only if it is a
// folder (not a link to one) owned by this user that no one else may enter.
inline const std::filesystem::path& folder()
{
    static const std::filesystem::path made = [] {
        const std::filesystem::path path
            = std::filesystem::temp_directory_path() / ("handset-bench-" + std::to_string(::geteuid()));
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            refuse(path, std::strerror(errno));
        }
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0) {
            refuse(path, std::strerror(errno));
        }
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
            refuse(path, "not a folder of this user's alone (remove it, or set TMPDIR to another folder)");
        }
        return path;
    }();
    return made;
}

inline std::filesystem::path file(std::string_view name)
{
    return folder() / name;
}

// True when a file made before is there to reuse: a plain file, not a link.
inline bool made_before(const std::filesystem::path& file)
{
    struct stat st { };
    if (::lstat(file.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        refuse(file, "not a plain file (remove it)");
    }
    return true;
}

// A new empty file beside file, of a name no other run uses, to write file's content under.
inline std::filesystem::path partial(const std::filesystem::path& file)
{
    std::string name = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        refuse(file, std::strerror(errno));
    }
    ::close(fd);
    return name;
}

// Puts a whole partial in file's place.
inline void publish(const std::filesystem::path& partial, const std::filesystem::path& file)
{
    if (std::rename(partial.c_str(), file.c_str()) != 0) {
        refuse(file, std::strerror(errno));
    }
}

} // namespace bench_scratch
