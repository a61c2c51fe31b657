// A directory tree made for one test and removed afterwards: fake /sys trees and snapshot files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace registry::testing {

class temp_tree {
public:
    temp_tree();
    temp_tree(const temp_tree&) = delete;
    temp_tree& operator=(const temp_tree&) = delete;
    ~temp_tree();

    const std::filesystem::path& root() const { return root_; }
    // Writes a file at a path relative to the root, making its directories.
    std::filesystem::path write(std::string_view relative, std::string_view content) const;
    void write_all(const std::vector<std::pair<std::string, std::string>>& files) const;
    // Makes a symbolic link at a path relative to the root that points at target, as written.
    void link(std::string_view relative, std::string_view target) const;

private:
    std::filesystem::path root_;
};

} // namespace registry::testing
