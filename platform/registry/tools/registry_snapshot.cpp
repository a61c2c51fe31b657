// registry_snapshot: writes the device registry it reads as one snapshot file, so that a tree seen on
// one machine can be replayed anywhere with DEVICE_REGISTRY_SNAPSHOT.
//
// Exit status 0 when the snapshot is written, 1 after a usage error or any failure. A file named with -o
// is replaced atomically (a temporary file in the same folder, flushed to disk, renamed over it), and only
// when it is a snapshot already, unless --force is given; a folder or a device is never replaced.
#include "registry/model.h"
#include "registry/snapshot_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <getopt.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* usage_text
    = "Usage: registry_snapshot [-o FILE] [--force]\n"
      "\n"
      "Writes the device registry as one snapshot: this machine's /sys, the tree\n"
      "under DEVICE_REGISTRY_SYSFS, or the snapshot that DEVICE_REGISTRY_SNAPSHOT\n"
      "names. Replay it with DEVICE_REGISTRY_SNAPSHOT=FILE.\n"
      "\n"
      "  -o, --output FILE  write FILE instead of standard output, atomically\n"
      "      --force        replace FILE even when it is not a snapshot\n"
      "  -h, --help         show this help and exit\n";

// Outside text with its control characters escaped, as the registry's own messages show it.
std::string visible(std::string_view text)
{
    return registry::visible_text(text);
}

class file_descriptor {
public:
    explicit file_descriptor(int fd)
        : fd_(fd)
    {
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    ~file_descriptor() { close_now(); }
    int get() const { return fd_; }
    // Closes now and answers whether the close succeeded.
    bool close_now()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int fd_;
};

std::optional<std::string> write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::generic_category().message(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::optional<std::string> read_all(int fd, std::string& text)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::generic_category().message(errno);
        }
        if (n == 0) {
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Why path may not be replaced; nothing when it does not exist or may be. Only a regular file is opened,
// since opening a device may act on it.
std::optional<std::string> check_target(const std::string& path, bool force)
{
    struct stat info { };
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return visible(path) + ": " + std::generic_category().message(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return visible(path) + ": not a regular file; it is never replaced";
    }
    if (force) {
        return std::nullopt;
    }
    const file_descriptor fd { open(path.c_str(), O_RDONLY | O_CLOEXEC) };
    std::string text;
    if (fd.get() < 0) {
        return visible(path) + ": " + std::generic_category().message(errno);
    }
    if (auto error = read_all(fd.get(), text)) {
        return visible(path) + ": " + *error;
    }
    if (const support::Status checked = registry::check_snapshot(text); !checked.ok()) {
        return visible(path) + " is not a snapshot (" + checked.message() + "); --force replaces it";
    }
    return std::nullopt;
}

// Writes text to a temporary file beside path, flushes it to disk and renames it over path.
std::optional<std::string> replace_file(const std::string& path, std::string_view text)
{
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = (folder == "/" ? "" : folder) + "/." + base + ".XXXXXX";
    file_descriptor fd { mkostemp(temporary.data(), O_CLOEXEC) };
    if (fd.get() < 0) {
        return visible(folder) + ": " + std::generic_category().message(errno);
    }
    const mode_t mask = umask(0);
    umask(mask);
    std::optional<std::string> error;
    if (fchmod(fd.get(), 0666 & ~mask) != 0 || (error = write_all(fd.get(), text)) || fsync(fd.get()) != 0
        || !fd.close_now()) {
        const std::string reason = error ? *error : std::generic_category().message(errno);
        unlink(temporary.c_str());
        return visible(temporary) + ": " + reason;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = std::generic_category().message(errno);
        unlink(temporary.c_str());
        return visible(path) + ": " + reason;
    }
    const file_descriptor dir { open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
    if (dir.get() < 0 || fsync(dir.get()) != 0) {
        return visible(folder) + ": " + std::generic_category().message(errno);
    }
    return std::nullopt;
}

int usage_error()
{
    std::fputs("Try 'registry_snapshot --help' for more information.\n", stderr);
    return 1;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "registry_snapshot: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    enum { force_option = 256 };
    static const option long_options[] = {
        { "output", required_argument, nullptr, 'o' },
        { "force", no_argument, nullptr, force_option },
        { "help", no_argument, nullptr, 'h' },
        { nullptr, 0, nullptr, 0 },
    };
    std::optional<std::string> output;
    bool force = false;
    int c = 0;
    // The program runs on one thread.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    while ((c = getopt_long(argc, argv, "o:h", long_options, nullptr)) != -1) {
        switch (c) {
        case 'o':
            output = optarg;
            break;
        case force_option:
            force = true;
            break;
        case 'h':
            std::fputs(usage_text, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        default:
            return usage_error();
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "registry_snapshot: unexpected argument '%s'\n", visible(argv[optind]).c_str());
        return usage_error();
    }
    if (output && output->empty()) {
        std::fputs("registry_snapshot: the output file name is empty\n", stderr);
        return usage_error();
    }

    if (output) {
        // Through a symbolic link, the file it leads to is replaced and the link stays.
        struct stat link { };
        if (lstat(output->c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            if (char* real = realpath(output->c_str(), nullptr)) {
                output = real;
                std::free(real);
            }
        }
        if (auto refusal = check_target(*output, force)) {
            return fail(*refusal);
        }
    }
    if (!registry::install_from_environment().ok()) {
        return 1; // the registry has said why
    }
    const support::Result<std::string> written = registry::write_snapshot();
    if (!written.ok()) {
        return fail(written.message()); // the registry has made its words visible
    }
    const std::string& text = *written;
    if (!output) {
        if (auto error = write_all(STDOUT_FILENO, text)) {
            return fail("standard output: " + *error);
        }
        return 0;
    }
    if (auto error = replace_file(*output, text)) {
        return fail(*error);
    }
    return 0;
}
