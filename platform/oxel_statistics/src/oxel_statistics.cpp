#include "oxel_statistics/oxel_statistics.h"
#include "registry/model.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string_view>
#include <vector>

namespace {

struct bucket_scale {
    bool from_zero; // a first bucket [0, 1) before the powers of two
    const char* unit;
};

constexpr bucket_scale extent_scale { false, "blocks" };
constexpr bucket_scale size_scale { true, "bytes" };
constexpr bucket_scale directory_scale { true, "files" };

std::vector<std::uint64_t> histogram(std::span<const std::int64_t> values, const bucket_scale& scale)
{
    std::vector<std::uint64_t> buckets;
    for (const std::int64_t v : values) {
        if (v < (scale.from_zero ? 0 : 1)) {
            continue; // no bucket holds it
        }
        const auto width = static_cast<std::size_t>(std::bit_width(static_cast<std::uint64_t>(v)));
        const std::size_t index = scale.from_zero ? width : width - 1;
        if (index >= buckets.size()) {
            buckets.resize(index + 1, 0);
        }
        ++buckets[index];
    }
    return buckets;
}

// Text is built with to_chars: a container of many volumes has hundreds of thousands of buckets, and a
// formatted print per key and per text was most of the library's time.
class text_builder {
public:
    text_builder& operator<<(std::string_view text)
    {
        const std::size_t n = std::min(text.size(), sizeof buffer_ - 1 - used_);
        std::memcpy(buffer_ + used_, text.data(), n);
        used_ += n;
        return *this;
    }
    text_builder& operator<<(std::uint64_t n)
    {
        used_ = static_cast<std::size_t>(
            std::to_chars(buffer_ + used_, buffer_ + sizeof buffer_ - 1, n).ptr - buffer_);
        return *this;
    }
    std::string_view view() const { return { buffer_, used_ }; }

private:
    char buffer_[128];
    std::size_t used_ = 0;
};

// "[LOW, HIGH) UNIT: COUNT"
void put_bucket_text(text_builder& text, std::size_t index, std::uint64_t count, const bucket_scale& scale)
{
    std::uint64_t low = 0;
    std::uint64_t high = 1;
    if (scale.from_zero && index > 0) {
        low = std::uint64_t { 1 } << (index - 1);
        high = low << 1;
    } else if (!scale.from_zero) {
        low = std::uint64_t { 1 } << index;
        high = low << 1;
    }
    text << "[" << low << ", " << high << ") " << scale.unit << ": " << count;
}

// The keys of results, made once and shared by every dictionary: a result holds a few dozen keys per volume,
// and most of them repeat from volume to volume.
class result_keys {
public:
    value_ref named(std::string_view text)
    {
        for (const auto& [name, key] : named_) {
            if (name == text) {
                return key.get();
            }
        }
        return named_.emplace_back(text, registry::string(text)).second.get();
    }

    // The keys PREFIX0, PREFIX1, ... for bucket and volume keys; index them with key().
    class series {
    public:
        explicit series(std::vector<registry::value>& keys, std::string_view prefix)
            : keys_(keys)
            , prefix_(prefix)
        {
        }
        value_ref key(std::size_t index)
        {
            while (keys_.size() <= index) {
                text_builder key;
                key << prefix_ << std::uint64_t { keys_.size() };
                keys_.push_back(registry::string(key.view()));
            }
            return keys_[index].get();
        }

    private:
        std::vector<registry::value>& keys_;
        std::string_view prefix_;
    };
    series indexed(std::string_view prefix) { return series { indexed_[prefix], prefix }; }

private:
    std::vector<std::pair<std::string_view, registry::value>> named_;
    std::map<std::string_view, std::vector<registry::value>> indexed_;
};

result_keys& keys()
{
    static result_keys k;
    return k;
}

void put_number(value_ref dictionary, std::string_view key, std::int64_t n)
{
    dictionary_set_value(dictionary, keys().named(key), registry::number(n).get());
}

void put_histogram(value_ref dictionary, std::string_view count_key, std::string_view bucket_key,
    std::span<const std::int64_t> values, const bucket_scale& scale)
{
    const auto buckets = histogram(values, scale);
    put_number(dictionary, count_key, static_cast<std::int64_t>(buckets.size()));
    auto bucket_keys = keys().indexed(bucket_key);
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        text_builder text;
        put_bucket_text(text, i, buckets[i], scale);
        dictionary_set_value(dictionary, bucket_keys.key(i), registry::string(text.view()).get());
    }
}

registry::value volume_statistics(const registry::volume_space& volume, bool extended)
{
    registry::value d = registry::mutable_dictionary();
    put_number(d.get(), "Number of files", static_cast<std::int64_t>(volume.files.size()));
    put_number(d.get(), "Number of directories", static_cast<std::int64_t>(volume.directories.size()));
    put_number(d.get(), "Number of snapshots", volume.snapshots);
    put_number(d.get(), "Root tree node count", volume.root_tree_nodes);
    put_number(d.get(), "Extentref tree node count", volume.extentref_tree_nodes);
    put_number(d.get(), "Number of extents", volume.extents);
    if (extended) {
        put_histogram(d.get(),
            "Histogram for number of files of sizes in a specific range, number of buckets is",
            "files_sizes_hist_", volume.files, size_scale);
        put_histogram(d.get(), "Histogram for number of files per directory, number of buckets is",
            "files_per_dir_hist_", volume.directories, directory_scale);
    }
    return d;
}

} // namespace

kernel_return_t OXELStatisticsProcessContainer(
    registry_entry_t container, bool extended, value_ref* result, value_ref options)
{
    static_cast<void>(options);
    if (result == nullptr) {
        return KERNEL_FAILURE;
    }
    if (const registry::value computed = registry::entry_statistics_result(container)) {
        value_release(*result);
        *result = computed.hand_out();
        return KERNEL_SUCCESS;
    }
    const registry::container_space* space = registry::entry_space(container);
    if (space == nullptr) {
        return KERNEL_NO_SUCH_ENTRY;
    }
    put_histogram(*result, "Histogram for free extents sizes, number of buckets is", "free_extents_hist_",
        space->free_extents, extent_scale);
    put_number(*result, "Number of volumes", static_cast<std::int64_t>(space->volumes.size()));
    auto volume_keys = keys().indexed("vol_");
    for (std::size_t i = 0; i < space->volumes.size(); ++i) {
        dictionary_set_value(
            *result, volume_keys.key(i + 1), volume_statistics(space->volumes[i], extended).get());
    }
    return KERNEL_SUCCESS;
}
