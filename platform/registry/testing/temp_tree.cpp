/*
 * Makes a uniquely named directory under the system's temporary directory on construction, fills
 * it with files and symbolic links on request, and deletes the whole tree on destruction. Each
 * path given is joined to root_, so it has to be relative: an absolute one would replace the root
 * instead of extending it.
 */
#include "temp_tree.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace registry::testing {

temp_tree::temp_tree()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "registry-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    root_ = pattern;
}

temp_tree::~temp_tree()
{
    // With an error_code a failed removal is reported rather than thrown; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path temp_tree::write(std::string_view relative, std::string_view content) const
{
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out { path, std::ios::binary };
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

void temp_tree::write_all(const std::vector<std::pair<std::string, std::string>>& files) const
{
    for (const auto& [path, content] : files) {
        write(path, content);
    }
}

void temp_tree::link(std::string_view relative, std::string_view target) const
{
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
}

} // namespace registry::testing
