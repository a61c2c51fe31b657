// A folder made fresh for one test in the system's temporary folder, and removed with all it holds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support::testing {

class TempDir {
public:
    // Throws when no folder can be made: the test cannot start.
    explicit TempDir(std::string_view prefix = "handset-test");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    // Writes a file at a path relative to the folder, making its folders; answers its path.
    std::filesystem::path write(std::string_view relative, std::string_view content) const;
    void write_all(const std::vector<std::pair<std::string, std::string>>& files) const;
    // Makes a symbolic link at a path relative to the folder that points at target, as written.
    void link(std::string_view relative, std::string_view target) const;

private:
    std::filesystem::path path_;
};

} // namespace support::testing
