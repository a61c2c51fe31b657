#include "hostkit/files.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace hostkit {

std::optional<std::string> read_text_file(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::ifstream in(file, std::ios::binary);
    if (!in || std::filesystem::is_directory(file, ignored)) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return text.str();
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
