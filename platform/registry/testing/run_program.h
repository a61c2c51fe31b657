// Runs a program of the build as a test would from a shell, and keeps what it wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace registry::testing {

struct transcript {
    std::string out;
    std::string err;
    int status = -1; // the exit status, or 128 and the signal that ended the program
};

// Runs program named argv0 (so that its messages name it so) with args and with this process's
// environment less its DEVICE_REGISTRY_ variables, plus env. Standard output and error go to files in
// scratch, or standard output to stdout_file when one is named.
transcript run_program(const std::string& program, const std::string& argv0,
    const std::vector<std::string>& args, const std::vector<std::string>& env,
    const std::filesystem::path& scratch, const std::string& stdout_file = "");

// Tabs and line ends made visible, so that a difference in white space shows in a failure.
std::string visible(const std::string& text);

std::string read_file(const std::filesystem::path& path);

} // namespace registry::testing
