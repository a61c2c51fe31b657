#include "hostkit/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>

namespace hostkit {

std::optional<std::string> read_text_file(const std::filesystem::path& file)
{
    // A C stream: the first C++ file stream of a run costs more than the small files hosts read.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    struct stat status { };
    if (!in || fstat(fileno(in.get()), &status) != 0 || S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    // A device or a pipe may never end (/dev/zero): text holds no NUL, so reading stops after the
    // first one and the caller refuses the text there. A regular file is read whole.
    const bool whole = S_ISREG(status.st_mode);
    std::string text;
    char chunk[4096];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, in.get());
        const std::string_view piece(chunk, got);
        const std::size_t nul = whole ? std::string_view::npos : piece.find('\0');
        text.append(piece.substr(0, nul == std::string_view::npos ? piece.size() : nul + 1));
        if (nul != std::string_view::npos || got < sizeof chunk) {
            break;
        }
    }
    if (std::ferror(in.get()) != 0) {
        return std::nullopt;
    }
    return text;
}

std::string read_standard_input()
{
    std::string text;
    char chunk[4096];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin)) {
        text.append(chunk, got);
    }
    return text;
}

std::filesystem::path program_directory()
{
    // readlink alone: the library's read_symlink looks at the link first, and its code is cold.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return std::filesystem::path(std::move(target)).parent_path();
        }
        target.resize(target.size() * 2);
    }
}

} // namespace hostkit
