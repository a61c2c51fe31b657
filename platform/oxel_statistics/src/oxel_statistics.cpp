#include "oxel_statistics/oxel_statistics.h"
#include "registry/model.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <span>
#include <string>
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

std::string bucket_text(std::size_t index, std::uint64_t count, const bucket_scale& scale)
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
    char text[96];
    std::snprintf(text, sizeof text, "[%" PRIu64 ", %" PRIu64 ") %s: %" PRIu64, low, high, scale.unit, count);
    return text;
}

void put_number(value_ref dictionary, const char* key, std::int64_t n)
{
    dictionary_set_value(dictionary, key, registry::number(n).get());
}

void put_histogram(value_ref dictionary, const char* count_key, const char* bucket_key,
    std::span<const std::int64_t> values, const bucket_scale& scale)
{
    const auto buckets = histogram(values, scale);
    put_number(dictionary, count_key, static_cast<std::int64_t>(buckets.size()));
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        const std::string key = bucket_key + std::to_string(i);
        dictionary_set_value(
            dictionary, key.c_str(), registry::string(bucket_text(i, buckets[i], scale)).get());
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
    for (std::size_t i = 0; i < space->volumes.size(); ++i) {
        const std::string key = "vol_" + std::to_string(i + 1);
        dictionary_set_value(*result, key.c_str(), volume_statistics(space->volumes[i], extended).get());
    }
    return KERNEL_SUCCESS;
}
