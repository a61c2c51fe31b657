#include "hostkit/files.h"

#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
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
    std::ostringstream text;
    text << std::cin.rdbuf();
    return text.str();
}

std::filesystem::path program_directory()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

} // namespace hostkit
