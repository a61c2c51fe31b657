// Files a host reads: its script, and the folders beside the program; the page it writes.
#pragma once

#include "support/replace_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hostkit {

// The whole file, or none when it cannot be read. A directory cannot be read: it would open as
// a stream of nothing and pass for an empty script. A file that is not a regular file (a device, a
// pipe) is read up to its first NUL byte, so that one without an end is not read on for ever.
std::optional<std::string> read_text_file(const std::string& file);

// All of standard input.
std::string read_standard_input();

// The folder holding the running program; relative paths of the build and install trees start here.
std::filesystem::path program_directory();

// RELATIVE, a relative path to a file ("../lib/handset/KinoroModule.so"), taken from FOLDER, an
// absolute path, with "." and ".." folded by the text alone, as lexically_normal() folds them.
std::string joined_path(std::string_view folder, std::string_view relative);

// RELATIVE taken from the program's folder, as joined_path() folds it; RELATIVE itself when the
// program's own file cannot be found. Plain text: path objects cost a start-up more than the lookup itself.
std::string beside_program(std::string_view relative);

// The page --html writes, as every file made for a person is (support/replace_file.h): checked when the
// host starts, so that a refused file stops it before anything runs, and put in place when written. A
// file that does not start with "<!DOCTYPE html>" is replaced only when forced.
class PageFile {
public:
    support::Status check(const std::string& file, bool force);
    support::Status write(std::string_view page);

private:
    support::FileReplacement replacement_;
};

} // namespace hostkit
