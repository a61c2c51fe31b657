// Files a host reads: its script, and the folders beside the program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hostkit {

// The whole file, or none when it cannot be read. A directory cannot be read: it would open as
// a stream of nothing and pass for an empty script. A file that is not a regular file (a device, a
// pipe) is read up to its first NUL byte, so that one without an end is not read on for ever.
std::optional<std::string> read_text_file(const std::filesystem::path& file);

// All of standard input.
std::string read_standard_input();

// The folder holding the running program; relative paths of the build and install trees start here.
std::filesystem::path program_directory();

} // namespace hostkit
