/*
 * Makes a uniquely named folder on construction and removes it with its content on destruction.
 * write() and link() make the folders on the way to their path first, so a test need not prepare
 * them.
 */
#include "support/testing/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace support::testing {

TempDir::TempDir(std::string_view prefix)
{
    std::string pattern
        = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp() writes the chosen letters over the six X's in place, so pattern holds the real
    // name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder: " + std::generic_category().message(errno));
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The form that takes an error code is used because an exception leaving a destructor would
    // end the test process.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view content) const
{
    std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out { file, std::ios::binary };
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
}

void TempDir::write_all(const std::vector<std::pair<std::string, std::string>>& files) const
{
    for (const auto& [relative, content] : files) {
        write(relative, content);
    }
}

void TempDir::link(std::string_view relative, std::string_view target) const
{
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    // The target is stored unresolved: a relative one is looked up from the link's own folder, and
    // it need not exist.
    std::filesystem::create_symlink(target, file);
}

} // namespace support::testing
