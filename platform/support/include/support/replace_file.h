// Writing a file for a person: the target is checked before anything else runs, the new contents go
// to a temporary file beside it, which is synced and renamed over it, so that the target holds either
// what it held or all that was written, never part of it.
//
// A target is refused when it is a folder, a device, a FIFO or a socket; when it is a dangling
// symbolic link; and, unless forced, when it is a regular file whose contents are not of the writer's
// kind. A symbolic link is followed: the file it leads to is replaced and the link stays. A replaced
// file keeps its mode and (where the writer may give it) its owner and group; a new one takes 0666
// less the umask. Every failure answers a Status whose message is one line, the name shown as
// support::visible() makes it: Code::unsupported for a target that is never replaced, invalid_input for
// a file not of the writer's kind, and the code of the system's error otherwise (not found, read-only,
// full, I/O).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "support/status.h"
#include "support/visible.h"

namespace support {

struct ReplaceRules {
    // What the writer writes, for the refusal of a file that is not one ("a snapshot", "a WAV track").
    std::string kind;
    // Whether a file that starts with these bytes (its first `sniff` bytes, or all of it when shorter)
    // is of that kind: ok when it is, else a failure whose message says why not. Unset: every regular
    // file may be replaced.
    std::function<Status(std::string_view start)> check_start;
    std::size_t sniff = 4096;
    bool force = false; // replace a regular file even when it is not of the kind
};

class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&& other) noexcept;
    // Removes the temporary file unless committed.
    ~FileReplacement();

    // Checks `path` as a target by the rules; nothing is opened but a regular file to read its start.
    Status check(std::string_view path, ReplaceRules rules);
    // Makes the temporary file beside the checked target, to be written through fd().
    Status open();
    int fd() const { return fd_; }
    Status write(std::string_view bytes);
    // Syncs the temporary file, gives it the replaced file's mode and owner, and renames it over the
    // target. On failure the temporary file is removed and the target is as it was.
    Status commit();
    // Removes the temporary file; the target is as it was.
    void abandon();

    // The file to be replaced, links followed.
    const std::string& target() const { return target_; }

private:
    static std::string shown(std::string_view name) { return visible(name); }

    ReplaceRules rules_;
    std::string target_;
    std::string temporary_;
    bool replaces_ = false; // a file is there
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    int fd_ = -1;
};

// check(), open(), write(text) and commit() in one.
Status replace_file(std::string_view path, std::string_view text, ReplaceRules rules);

} // namespace support
