#include "hostkit/files.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

namespace hostkit {

std::optional<std::string> read_text_file(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::ifstream in(file, std::ios::binary);
    if (!in || std::filesystem::is_directory(file, ignored)) {
        return std::nullopt;
    }
    if (std::filesystem::is_regular_file(file, ignored)) {
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) {
            return std::nullopt;
        }
        return text.str();
    }
    // A device or a pipe may never end (/dev/zero): text holds no NUL, so reading stops after the
    // first one and the caller refuses the text there.
    std::string text;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const std::string_view piece(chunk, static_cast<std::size_t>(in.gcount()));
        const std::size_t nul = piece.find('\0');
        text.append(piece.substr(0, nul == std::string_view::npos ? piece.size() : nul + 1));
        if (nul != std::string_view::npos) {
            break;
        }
    }
    if (in.bad()) {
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
