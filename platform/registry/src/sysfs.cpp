// The live source: every directory of ROOT/block is a whole disk. Each becomes an "IOMedia" entry whose
// parent is an "IOBlockStorageDriver" entry exporting the counters of the disk's stat file; each of its
// partitions becomes an "IOMedia" child that is not whole. The tool runs in about a millisecond, so the
// source reads as few files as it can: two per disk and one directory for all partitions (when the tree
// has no class/block directory, each disk's own directory instead).
#include "model_impl.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace registry::detail {
namespace {

class file_descriptor {
public:
    explicit file_descriptor(int fd)
        : fd_(fd)
    {
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    ~file_descriptor()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

struct directory_closer {
    void operator()(DIR* d) const { closedir(d); }
};
using directory = std::unique_ptr<DIR, directory_closer>;

// An attribute file, read to its end: sysfs answers most in one read, but a stat file of a newer kernel
// or a file in a recorded tree may be longer than any buffer chosen here.
std::optional<std::string> read_attribute(int dir, const char* path)
{
    const file_descriptor fd { openat(dir, path, O_RDONLY | O_CLOEXEC) };
    if (fd.get() < 0) {
        return std::nullopt;
    }
    std::string text;
    std::size_t done = 0;
    for (;;) {
        text.resize(done + 512);
        const ssize_t n = read(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

std::optional<std::uint64_t> parse_decimal(std::string_view& text)
{
    const auto start = text.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(start);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc {} || (end != text.data() + text.size() && std::strchr(" \t\n", *end) == nullptr)) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return n;
}

value counter(std::uint64_t n)
{
    return make_uint(n);
}

std::optional<value> block_size_of(int block, const std::string& disk)
{
    const auto text = read_attribute(block, (disk + "/queue/logical_block_size").c_str());
    if (!text) {
        return std::nullopt;
    }
    std::string_view rest { *text };
    const auto n = parse_decimal(rest);
    if (!n || rest.find_first_not_of(" \t\n") != std::string_view::npos) {
        return std::nullopt;
    }
    return counter(*n);
}

// The stat file: reads, merged reads, sectors read, milliseconds reading, then the same four for writes.
value statistics_of(int block, const std::string& disk)
{
    const auto text = read_attribute(block, (disk + "/stat").c_str());
    if (!text) {
        return {};
    }
    std::string_view rest { *text };
    std::uint64_t field[8];
    for (auto& f : field) {
        const auto n = parse_decimal(rest);
        if (!n) {
            return {};
        }
        f = *n;
    }
    constexpr std::uint64_t sector = 512;
    constexpr std::uint64_t ns_per_ms = 1000000;
    return dictionary(
        { { "Operations (Read)", counter(field[0]) }, { "Bytes (Read)", counter(field[2] * sector) },
            { "Total Time (Read)", counter(field[3] * ns_per_ms) },
            { "Operations (Write)", counter(field[4]) }, { "Bytes (Write)", counter(field[6] * sector) },
            { "Total Time (Write)", counter(field[7] * ns_per_ms) } });
}

std::vector<std::string> directory_names(const directory& d)
{
    std::vector<std::string> names;
    while (const dirent* item = readdir(d.get())) {
        if (item->d_name[0] != '.' && item->d_type != DT_REG) {
            names.emplace_back(item->d_name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

using partition_map = std::unordered_map<std::string, std::vector<std::string>>;

// Without ROOT/class/block: a partition is a directory inside its disk's that holds a "partition" file.
partition_map partitions_in_disk_directories(int block, const std::vector<std::string>& disks)
{
    partition_map partitions;
    for (const auto& disk : disks) {
        const int fd = openat(block, disk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        const directory d { fdopendir(fd) };
        if (!d) {
            close(fd);
            continue;
        }
        for (const auto& name : directory_names(d)) {
            if (name.size() > disk.size() && name.compare(0, disk.size(), disk) == 0
                && faccessat(fd, (name + "/partition").c_str(), F_OK, 0) == 0) {
                partitions[disk].push_back(name);
            }
        }
    }
    return partitions;
}

// ROOT/class/block names every block device, whole or a partition; a partition's link leads into the
// directory of its disk (".../block/sda/sda1"). Answers, for each disk, its partitions by name.
partition_map partitions_of(const std::string& root, int block, const std::vector<std::string>& disks)
{
    const std::string class_path = root + "/class/block";
    const directory all { opendir(class_path.c_str()) };
    if (!all) {
        return partitions_in_disk_directories(block, disks);
    }
    partition_map partitions;
    for (const auto& name : directory_names(all)) {
        if (std::binary_search(disks.begin(), disks.end(), name)) {
            continue;
        }
        char target[PATH_MAX];
        const ssize_t n = readlinkat(dirfd(all.get()), name.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            continue;
        }
        std::string_view link { target, static_cast<std::size_t>(n) };
        const auto last = link.rfind('/');
        if (last == std::string_view::npos || link.substr(last + 1) != name) {
            continue;
        }
        link = link.substr(0, last);
        const std::string disk { link.substr(link.rfind('/') + 1) };
        if (std::binary_search(disks.begin(), disks.end(), disk)) {
            partitions[disk].push_back(name);
        }
    }
    return partitions;
}

value media_properties(const std::string& name, bool whole, const std::optional<value>& block_size)
{
    dictionary_entries entries;
    entries.emplace_back(make_string("BSD Name"), make_string(name));
    entries.emplace_back(make_string("Whole"), make_boolean(whole));
    if (block_size) {
        entries.emplace_back(make_string("Preferred Block Size"), *block_size);
    }
    return make_dictionary(std::move(entries));
}

} // namespace

support::Result<registry_contents> read_sysfs(const std::string& root)
{
    const std::string block_path = root + "/block";
    const directory block { opendir(block_path.c_str()) };
    if (!block) {
        return support::Status(
            errno == ENOENT || errno == ENOTDIR ? support::Code::not_found : support::Code::io,
            std::generic_category().message(errno));
    }
    registry_contents contents;
    const std::vector<std::string> disks = directory_names(block);
    auto partitions = partitions_of(root, dirfd(block.get()), disks);

    contents.classes = { { "IOMedia", "IOService" }, { "IOBlockStorageDriver", "IOService" } };
    for (const auto& name : disks) {
        const auto block_size = block_size_of(dirfd(block.get()), name);

        entry_record& driver = contents.entries.emplace_back();
        driver.id = name + " driver";
        driver.class_name = "IOBlockStorageDriver";
        driver.name = "IOBlockStorageDriver";
        if (value statistics = statistics_of(dirfd(block.get()), name)) {
            driver.properties = dictionary({ { "Statistics", std::move(statistics) } });
        }

        entry_record& media = contents.entries.emplace_back();
        media.id = name;
        media.class_name = "IOMedia";
        media.name = name;
        media.parents = { name + " driver" };
        media.properties = media_properties(name, true, block_size);

        for (auto& partition : partitions[name]) {
            entry_record& part = contents.entries.emplace_back();
            part.class_name = "IOMedia";
            part.name = partition;
            part.parents = { name };
            part.properties = media_properties(partition, false, block_size);
            part.id = std::move(partition);
        }
    }
    return contents;
}

} // namespace registry::detail
