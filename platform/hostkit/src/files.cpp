/*
 * Reads a host's input into memory, finds the running program's folder and folds relative paths
 * onto it as plain text, and puts a finished page in place through a support::FileReplacement. A
 * file that fails partway gives no text at all rather than the part already read. For the page,
 * control passes through check() and then write(): the first hands the rules to replacement_, and
 * the second opens, writes and commits with that same object.
 */
#include "hostkit/files.h"
#include "hostkit/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

namespace hostkit {

std::optional<std::string> read_text_file(const std::string& file)
{
    // The descriptor alone: a C stream or a path object costs more than the small files hosts read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // Closes the descriptor on every return below. The deleter is given the address of fd, so fd
    // must be declared before closer and outlive it.
    const std::unique_ptr<const int, void (*)(const int*)> closer(
        &fd, [](const int* open) { ::close(*open); });
    struct stat status { };
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    // A device or a pipe may never end (/dev/zero): text holds no NUL, so reading stops after the
    // first one and the caller refuses the text there. A regular file is read whole.
    const bool whole = S_ISREG(status.st_mode);
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        // At the end of the input got is 0, so piece is empty, nothing is appended and the test
        // below ends the loop.
        const std::string_view piece(chunk, static_cast<std::size_t>(got));
        const std::size_t nul = whole ? std::string_view::npos : piece.find('\0');
        // The NUL itself is kept, so that the caller can find it: "ab", NUL, "cd" from a pipe
        // gives three bytes.
        text.append(piece.substr(0, nul == std::string_view::npos ? piece.size() : nul + 1));
        if (nul != std::string_view::npos || got == 0) {
            break;
        }
    }
    return text;
}

std::string read_standard_input()
{
    std::string text;
    char chunk[4096];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin)) {
        text.append(chunk, got);
    }
    return text;
}

namespace {

// The running program's file, from /proc/self/exe, or "" when it cannot be read.
std::string program_file()
{
    // readlink alone: the library's read_symlink looks at the link first, and its code is cold.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0) {
            return {};
        }
        // readlink() cuts a long path without an error, so only a length below the buffer's proves
        // the path whole; exactly 256 bytes means another try with 512.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

} // namespace

std::filesystem::path program_directory()
{
    return std::filesystem::path(program_file()).parent_path();
}

std::string joined_path(std::string_view folder, std::string_view relative)
{
    std::string joined(folder);
    while (joined.size() > 1 && joined.back() == '/') {
        joined.pop_back();
    }
    std::size_t start = 0;
    while (start < relative.size()) {
        const std::size_t slash = relative.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
        const std::string_view part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            const std::size_t parent = joined.rfind('/');
            // From "/usr/bin" the cut leaves "/usr", from "/usr" it leaves "/", and ".." at the
            // root stays there.
            joined.resize(parent == 0 || parent == std::string::npos ? 1 : parent);
            continue;
        }
        if (joined.back() != '/') {
            joined += '/';
        }
        joined += part;
    }
    return joined;
}

std::string beside_program(std::string_view relative)
{
    const std::string file = program_file();
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) {
        return std::string(relative);
    }
    // A program directly under the root has its slash at 0; keeping one character makes the folder
    // "/" and not empty.
    return joined_path(std::string_view(file).substr(0, slash == 0 ? 1 : slash), relative);
}

support::Status PageFile::check(const std::string& file, bool force)
{
    support::ReplaceRules rules;
    rules.kind = "an HTML page";
    rules.check_start = [](std::string_view start) -> support::Status {
        if (!start.starts_with("<!DOCTYPE html>")) {
            return { support::Code::invalid_input, "it does not start with <!DOCTYPE html>" };
        }
        return {};
    };
    // The length of "<!DOCTYPE html>", which check_start compares; the two change together.
    rules.sniff = 15;
    rules.force = force;
    return replacement_.check(file, std::move(rules));
}

support::Status PageFile::write(std::string_view page)
{
    if (support::Status opened = replacement_.open(); !opened.ok()) {
        return opened;
    }
    // A failed write abandons the replacement and returns before commit(), so a partial page is
    // not put in place.
    if (support::Status written = replacement_.write(page); !written.ok()) {
        replacement_.abandon();
        return written;
    }
    return replacement_.commit();
}

} // namespace hostkit
