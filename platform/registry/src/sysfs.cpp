// The live source: every directory of ROOT/block is a whole disk. Each becomes an "IOMedia" entry whose
// parent is an "IOBlockStorageDriver" entry exporting the counters of the disk's stat file; each partition
// directory inside it becomes an "IOMedia" child that is not whole.
#include "model_impl.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace registry::detail {
namespace {

class file_descriptor {
public:
    explicit file_descriptor(int fd) : fd_(fd) {}
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    ~file_descriptor()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

struct directory_closer {
    void operator()(DIR* d) const { closedir(d); }
};
using directory = std::unique_ptr<DIR, directory_closer>;

// A small attribute file; sysfs answers each in one read.
std::optional<std::string> read_attribute(int dir, const char* path)
{
    const file_descriptor fd{openat(dir, path, O_RDONLY | O_CLOEXEC)};
    if (fd.get() < 0) {
        return std::nullopt;
    }
    char buffer[512];
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
        return std::nullopt;
    }
    return std::string{buffer, static_cast<std::size_t>(n)};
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
    if (ec != std::errc{} || (end != text.data() + text.size() && std::strchr(" \t\n", *end) == nullptr)) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return n;
}

value counter(std::uint64_t n) { return make_uint(n); }

std::optional<value> block_size_of(int disk)
{
    const auto text = read_attribute(disk, "queue/logical_block_size");
    if (!text) {
        return std::nullopt;
    }
    std::string_view rest{*text};
    const auto n = parse_decimal(rest);
    if (!n || rest.find_first_not_of(" \t\n") != std::string_view::npos) {
        return std::nullopt;
    }
    return counter(*n);
}

// The stat file: reads, merged reads, sectors read, milliseconds reading, then the same four for writes.
value statistics_of(int disk)
{
    const auto text = read_attribute(disk, "stat");
    if (!text) {
        return {};
    }
    std::string_view rest{*text};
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
    return dictionary({{"Operations (Read)", counter(field[0])},
                       {"Bytes (Read)", counter(field[2] * sector)},
                       {"Total Time (Read)", counter(field[3] * ns_per_ms)},
                       {"Operations (Write)", counter(field[4])},
                       {"Bytes (Write)", counter(field[6] * sector)},
                       {"Total Time (Write)", counter(field[7] * ns_per_ms)}});
}

std::vector<std::string> partitions_of(file_descriptor& disk, const std::string& name)
{
    std::vector<std::string> found;
    directory d{fdopendir(disk.get())};
    if (!d) {
        return found;
    }
    const int fd = disk.release();
    while (const dirent* item = readdir(d.get())) {
        const std::string_view sub{item->d_name};
        if (sub.size() > name.size() && sub.substr(0, name.size()) == name
            && faccessat(fd, (std::string{sub} + "/partition").c_str(), F_OK, 0) == 0) {
            found.emplace_back(sub);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

value media_properties(const std::string& name, bool whole, const std::optional<value>& block_size)
{
    std::vector<std::pair<value, value>> entries;
    entries.emplace_back(make_string("BSD Name"), make_string(name));
    entries.emplace_back(make_string("Whole"), make_boolean(whole));
    if (block_size) {
        entries.emplace_back(make_string("Preferred Block Size"), *block_size);
    }
    return make_dictionary(std::move(entries));
}

}  // namespace

std::optional<std::string> read_sysfs(const std::string& root, registry_spec& spec)
{
    const std::string block_path = root + "/block";
    const directory block{opendir(block_path.c_str())};
    if (!block) {
        return std::strerror(errno);
    }
    std::vector<std::string> disks;
    while (const dirent* item = readdir(block.get())) {
        if (item->d_name[0] != '.') {
            disks.emplace_back(item->d_name);
        }
    }
    std::sort(disks.begin(), disks.end());

    spec.classes = {{"IOMedia", "IOService"}, {"IOBlockStorageDriver", "IOService"}};
    for (const auto& name : disks) {
        file_descriptor disk{openat(dirfd(block.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (disk.get() < 0) {
            continue;
        }
        const auto block_size = block_size_of(disk.get());

        entry_spec& driver = spec.entries.emplace_back();
        driver.id = name + " driver";
        driver.class_name = "IOBlockStorageDriver";
        driver.name = "IOBlockStorageDriver";
        if (value statistics = statistics_of(disk.get())) {
            driver.properties = dictionary({{"Statistics", std::move(statistics)}});
        }

        entry_spec& media = spec.entries.emplace_back();
        media.id = name;
        media.class_name = "IOMedia";
        media.name = name;
        media.parents = {name + " driver"};
        media.properties = media_properties(name, true, block_size);

        for (auto& partition : partitions_of(disk, name)) {
            entry_spec& part = spec.entries.emplace_back();
            part.class_name = "IOMedia";
            part.name = partition;
            part.parents = {name};
            part.properties = media_properties(partition, false, block_size);
            part.id = std::move(partition);
        }
    }
    return std::nullopt;
}

}  // namespace registry::detail
