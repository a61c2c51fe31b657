/*
 * Replaces a file's content by filling a temporary file in the same folder and renaming it over
 * the target, so the path names the old content until the new one is complete. The steps run in
 * order: check() resolves the target and records its mode and owner, open() makes the temporary,
 * write() fills it, and commit() syncs and renames it. fd_ and temporary_ carry the state between
 * them and tell what is still to be cleaned up. abandon(), which the destructor calls too, closes
 * and unlinks whatever they hold, so stopping after any step leaves the target as it was.
 */
#include "support/replace_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace support {
namespace {

std::string reason(int error)
{
    return std::generic_category().message(error);
}

// A failure of the system's, with the code its error number falls under.
Status system_failure(int error, std::string message)
{
    // Error numbers in none of the groups below, such as EIO or EBADF, stay Code::io.
    Code code = Code::io;
    if (error == ENOENT || error == ENOTDIR) {
        code = Code::not_found;
    } else if (error == EACCES || error == EPERM || error == EROFS) {
        code = Code::read_only;
    } else if (error == ENOSPC || error == EFBIG || error == EDQUOT) {
        code = Code::full;
    }
    return { code, std::move(message) + ": " + reason(error) };
}

// "d/a" gives "d", "a" gives "." and "/a" gives "/": a slash at index 0 is kept, since an empty
// folder name could not be opened by commit().
std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops the result of close(), which is why commit() closes the written file itself: there a late
// write error must be seen.
void close_quietly(int fd)
{
    if (fd >= 0) {
        (void)::close(fd);
    }
}

// The first `most` bytes of fd, or fewer at its end; the error number when a read fails.
int read_start(int fd, std::size_t most, std::string& start)
{
    char buffer[65536];
    // One read() may return less than was asked for, so the loop goes on until `most` bytes are
    // there or the file ends. With most at 100 and 40 bytes held, the next read asks for 60.
    while (start.size() < most) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, most - start.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            break;
        }
        start.append(buffer, static_cast<std::size_t>(n));
    }
    return 0;
}

} // namespace

// The source is left with fd_ at -1 and an empty temporary_, so its destructor neither closes nor
// unlinks what this object now owns. A plain move of the string would not promise that it ends up
// empty.
FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : rules_(std::move(other.rules_))
    , target_(std::move(other.target_))
    , temporary_(std::exchange(other.temporary_, {}))
    , replaces_(other.replaces_)
    , mode_(other.mode_)
    , owner_(other.owner_)
    , group_(other.group_)
    , fd_(std::exchange(other.fd_, -1))
{
}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept
{
    // Without this test a self-assignment would abandon its own temporary file.
    if (this != &other) {
        // The unfinished temporary of this object goes first; once its name is overwritten nothing
        // could remove it.
        abandon();
        rules_ = std::move(other.rules_);
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, {});
        replaces_ = other.replaces_;
        mode_ = other.mode_;
        owner_ = other.owner_;
        group_ = other.group_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileReplacement::~FileReplacement()
{
    abandon();
}

// Makes nothing on disk. An ok status means either that the target does not exist, with replaces_
// false, or that it is a regular file whose mode, owner and group are recorded for commit(). A
// link is resolved first, so the later rename replaces the file it leads to and the link itself
// stays.
Status FileReplacement::check(std::string_view path, ReplaceRules rules)
{
    rules_ = std::move(rules);
    target_ = std::string(path);
    replaces_ = false;
    struct stat info { };
    // A failing lstat() is not reported here; the stat() below meets the same path and sorts out
    // its error.
    if (::lstat(target_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> real(
            ::realpath(target_.c_str(), nullptr), &std::free);
        if (!real) {
            const int error = errno;
            // The link itself was just seen, so ENOENT can only concern what it points to.
            if (error == ENOENT) {
                return { Code::unsupported,
                    shown(target_) + ": a link to a file that does not exist; it is never replaced" };
            }
            return system_failure(error, shown(target_));
        }
        target_ = real.get();
    }
    if (::stat(target_.c_str(), &info) != 0) {
        // A missing target is fine: commit() will then create it by the rename.
        if (errno == ENOENT) {
            return {};
        }
        return system_failure(errno, shown(target_));
    }
    if (!S_ISREG(info.st_mode)) {
        return { Code::unsupported, shown(target_) + ": not a regular file; it is never replaced" };
    }
    replaces_ = true;
    // The mask keeps the permission, set-id and sticky bits and drops the file type, which
    // fchmod() does not take.
    mode_ = info.st_mode & 07777;
    owner_ = info.st_uid;
    group_ = info.st_gid;
    if (rules_.force || !rules_.check_start) {
        return {};
    }
    // Non-blocking, so that a FIFO put in its place since the stat() cannot hold the open.
    const int fd = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return system_failure(errno, shown(target_));
    }
    std::string start;
    struct stat opened { };
    // The descriptor is examined again because the path may name another file than it did at the
    // stat() above. What is checked here is surely what is read below.
    int error = ::fstat(fd, &opened) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(opened.st_mode)) {
        close_quietly(fd);
        return { Code::unsupported, shown(target_) + ": not a regular file; it is never replaced" };
    }
    if (error == 0) {
        error = read_start(fd, rules_.sniff, start);
    }
    close_quietly(fd);
    // The error was saved in a local before the close, which may change errno.
    if (error != 0) {
        return system_failure(error, shown(target_));
    }
    if (const Status ours = rules_.check_start(start); !ours.ok()) {
        return { Code::invalid_input,
            shown(target_) + " is not " + rules_.kind + " (" + ours.message() + "); --force replaces it" };
    }
    return {};
}

// Can be called again: a temporary left from an earlier call is removed first. The file is made
// beside the target because rename() cannot cross file systems.
Status FileReplacement::open()
{
    abandon();
    // Shared by the objects of this process, so two replacements of one target get different
    // names; the process number in the prefix keeps other processes apart.
    static std::atomic<unsigned> made { 0 };
    const std::string folder = folder_of(target_);
    // For "/etc/x.conf" in process 42 the first name is "/etc/.x.conf.42.0". The root folder turns
    // into an empty string so that the name does not begin with two slashes.
    const std::string prefix
        = (folder == "/" ? "" : folder) + "/." + base_of(target_) + "." + std::to_string(::getpid()) + ".";
    for (;;) {
        std::string name = prefix + std::to_string(made.fetch_add(1));
        // Made with 0666 so that the umask applies, as it would to a file made in its place.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = std::move(name);
            return {};
        }
        // O_EXCL refuses a name that exists, perhaps left by an earlier process with the same
        // number; the loop then takes the next count. Other errors would not go away with another
        // name.
        if (errno != EEXIST) {
            return system_failure(errno, shown(folder));
        }
    }
}

// Continues where the last call ended, so content may come in pieces. A failure leaves the partial
// temporary in place until abandon() or the destructor removes it.
Status FileReplacement::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return system_failure(errno, shown(target_));
        }
        // write() may take only part of the bytes; the rest goes round again.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status FileReplacement::commit()
{
    // No temporary is open: open() did not succeed, or commit() or abandon() has already run.
    if (fd_ < 0) {
        return system_failure(EBADF, shown(target_));
    }
    int error = 0;
    // The owner first: a change of owner clears set-id bits, which the mode then restores.
    if (replaces_) {
        struct stat made { };
        if (::fstat(fd_, &made) == 0 && (made.st_uid != owner_ || made.st_gid != group_)) {
            // Only a privileged writer may give a file away; the others keep what they may.
            if (::fchown(fd_, owner_, group_) != 0) {
                (void)::fchown(fd_, static_cast<uid_t>(-1), group_);
            }
        }
        if (::fchmod(fd_, mode_) != 0) {
            error = errno;
        }
    }
    // The data must reach the disk before the rename does, or a crash could leave the target's
    // name on an incomplete file.
    if (error == 0 && ::fsync(fd_) != 0) {
        error = errno;
    }
    // fd_ is given up before the close, so that abandon() below cannot close the same number
    // twice.
    const int fd = std::exchange(fd_, -1);
    // An error found earlier is kept, as it is nearer the cause.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        // The rename has not happened on this path, so removing the temporary leaves the target
        // with its old content.
        abandon();
        return system_failure(error, shown(target_));
    }
    // The temporary's name is gone since the rename; clearing it keeps abandon() from unlinking a
    // file made under that name later.
    temporary_.clear();
    const std::string folder = folder_of(target_);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder makes the rename itself last through a crash. A failure from here on is
    // reported although the target already has its new content.
    if (dir < 0 || ::fsync(dir) != 0) {
        error = errno;
    }
    close_quietly(dir);
    if (error != 0) {
        return system_failure(error, shown(folder));
    }
    return {};
}

// Safe to repeat, as both members are reset to their empty state on the way.
void FileReplacement::abandon()
{
    close_quietly(std::exchange(fd_, -1));
    if (!temporary_.empty()) {
        (void)::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

Status replace_file(std::string_view path, std::string_view text, ReplaceRules rules)
{
    // Each early return below destroys this object, which removes the temporary.
    FileReplacement file;
    if (Status checked = file.check(path, std::move(rules)); !checked.ok()) {
        return checked;
    }
    if (Status opened = file.open(); !opened.ok()) {
        return opened;
    }
    if (Status written = file.write(text); !written.ok()) {
        return written;
    }
    return file.commit();
}

} // namespace support
