/*
 * Sorts the sizes in a container into buckets by powers of two and turns them, with plain
 * counters, into dictionary entries. Values go through histogram to counts, then through
 * histogram_texts to keys and texts. fill_volume_entries is the one source of a volume's entries,
 * both for the whole result and for a volume handed over on its own, so the two agree in content
 * and order. Keys and texts of small counts stay in the object behind keys() and are shared
 * between results. That object and the static volume_entries change without a lock, so calls must
 * not overlap.
 */
#include "oxel_statistics/oxel_statistics.h"
#include "registry/model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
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

// The counts of a histogram's buckets; a 64-bit value falls in one of at most 65.
struct bucket_counts {
    std::array<std::uint64_t, 65> counts {};
    // One past the highest bucket in use, so empty buckets below it are listed too; 0 when no
    // value was counted.
    std::size_t size = 0;
};

// The bit width of a value gives its bucket: 5 needs 3 bits, so it falls in bucket 3 of a scale
// from zero and in bucket 2 of the extents, both [4, 8). The extents 1, 1, 5, 4, 9 give the counts
// 2, 0, 2, 1 and size 4.
bucket_counts histogram(std::span<const std::int64_t> values, const bucket_scale& scale)
{
    bucket_counts buckets;
    for (const std::int64_t v : values) {
        // Without this, an extent of 0 blocks has width 0, and width - 1 would wrap round to a
        // huge index.
        if (v < (scale.from_zero ? 0 : 1)) {
            continue; // no bucket holds it
        }
        const auto width = static_cast<std::size_t>(std::bit_width(static_cast<std::uint64_t>(v)));
        const std::size_t index = scale.from_zero ? width : width - 1;
        buckets.size = std::max(buckets.size, index + 1);
        ++buckets.counts[index];
    }
    return buckets;
}

// Text is built with to_chars: a container of many volumes has hundreds of thousands of buckets, and a
// formatted print per key and per text was most of the library's time.
class text_builder {
public:
    text_builder& operator<<(std::string_view text)
    {
        // Text that does not fit is cut off. The longest bucket text has two bounds of 19 digits
        // and a count of at most 20, about 71 characters, so it stays whole.
        const std::size_t n = std::min(text.size(), sizeof buffer_ - 1 - used_);
        std::memcpy(buffer_ + used_, text.data(), n);
        used_ += n;
        return *this;
    }
    text_builder& operator<<(std::uint64_t n)
    {
        // to_chars writes no terminator and answers the place after the last digit, from which the
        // length is worked out again.
        used_ = static_cast<std::size_t>(
            std::to_chars(buffer_ + used_, buffer_ + sizeof buffer_ - 1, n).ptr - buffer_);
        return *this;
    }
    // Points into this object and has no terminating zero: use it while the builder lives and
    // before more is added.
    std::string_view view() const { return { buffer_, used_ }; }

private:
    char buffer_[128];
    std::size_t used_ = 0;
};

// "[LOW, HIGH) UNIT: COUNT"
registry::value bucket_text(std::size_t index, std::uint64_t count, const bucket_scale& scale)
{
    // These bounds stand for bucket 0 of a scale from zero; the branches replace them for the
    // others. Bucket 3 from zero gives low = 1 << 2 = 4 and high = 8, as bucket 2 does on the
    // extent scale.
    std::uint64_t low = 0;
    std::uint64_t high = 1;
    if (scale.from_zero && index > 0) {
        low = std::uint64_t { 1 } << (index - 1);
        high = low << 1;
    } else if (!scale.from_zero) {
        low = std::uint64_t { 1 } << index;
        high = low << 1;
    }
    text_builder text;
    text << "[" << low << ", " << high << ") " << scale.unit << ": " << count;
    return registry::printable_string(text.view());
}

// The keys PREFIX0, PREFIX1, ... of bucket and volume keys, made once each and shared by every result.
class key_series {
public:
    explicit key_series(std::string_view prefix)
        : prefix_(prefix)
    {
    }
    // Makes every key up to index that is still missing. The reference points into a vector that a
    // later, higher index can move, so use it at once or take its get().
    const registry::value& key(std::size_t index)
    {
        while (keys_.size() <= index) {
            text_builder key;
            key << prefix_ << std::uint64_t { keys_.size() };
            keys_.push_back(registry::string(key.view()));
        }
        return keys_[index];
    }

private:
    // Only a view: the prefix's characters must outlive the series, as the string literals in
    // result_keys do.
    std::string_view prefix_;
    std::vector<registry::value> keys_;
};

// One histogram's keys and bucket texts. Most buckets of a container hold few values, and their texts
// repeat from volume to volume, so the texts of counts below shared_counts are made once and shared.
class histogram_texts {
public:
    histogram_texts(const char* count_key, std::string_view bucket_prefix, const bucket_scale& scale)
        : count_key_(registry::string(count_key))
        , bucket_keys_(bucket_prefix)
        , scale_(scale)
    {
    }
    const registry::value& count_key() const { return count_key_; }
    const registry::value& bucket_key(std::size_t index) { return bucket_keys_.key(index); }
    // Answers a handle of the caller's own for any count; shared_text answers a reference into the
    // table, which a higher index may move.
    registry::value text(std::size_t index, std::uint64_t count)
    {
        if (count >= shared_counts) {
            return bucket_text(index, count, scale_);
        }
        return shared_text(index, count);
    }
    // For a count below shared_counts.
    const registry::value& shared_text(std::size_t index, std::uint64_t count)
    {
        if (shared_.size() <= index) {
            shared_.resize(index + 1);
        }
        // One row per bucket and one slot per count, so count has to be below 16 here. A slot is
        // empty until its text is first asked for.
        registry::value& shared = shared_[index][count];
        if (!shared) {
            shared = bucket_text(index, count, scale_);
        }
        return shared;
    }
    // Counts 0 to 15 are shared; 16 is the first whose text is made afresh each time.
    static constexpr std::size_t shared_counts = 16;

private:
    registry::value count_key_;
    key_series bucket_keys_;
    const bucket_scale& scale_;
    std::vector<std::array<registry::value, shared_counts>> shared_;
};

struct result_keys {
    histogram_texts free_extents { "Histogram for free extents sizes, number of buckets is",
        "free_extents_hist_", extent_scale };
    histogram_texts file_sizes {
        "Histogram for number of files of sizes in a specific range, number of buckets is",
        "files_sizes_hist_", size_scale
    };
    histogram_texts files_per_directory { "Histogram for number of files per directory, number of buckets is",
        "files_per_dir_hist_", directory_scale };
    registry::value volume_count = registry::string("Number of volumes");
    key_series volumes { "vol_" };
    registry::value files = registry::string("Number of files");
    registry::value directories = registry::string("Number of directories");
    registry::value snapshots = registry::string("Number of snapshots");
    registry::value root_tree_nodes = registry::string("Root tree node count");
    registry::value extentref_tree_nodes = registry::string("Extentref tree node count");
    registry::value extents = registry::string("Number of extents");
};

// Made on the first call and kept until the program ends. It goes on changing afterwards, as key
// series and shared texts grow on demand.
result_keys& keys()
{
    static result_keys k;
    return k;
}

// A volume's entries, borrowed from the keys and texts that the library keeps and from held, which keeps
// the values of this volume's own.
struct volume_entries {
    // These pairs own nothing: they are good only while held is unchanged and the object behind
    // keys() lives.
    std::vector<std::pair<value_ref, value_ref>> entries;
    std::vector<registry::value> held;
};

// The returned ref is used after held has grown further, so it must name the value itself and not
// the handle's place in the vector.
value_ref hold(volume_entries& v, registry::value value)
{
    return v.held.emplace_back(std::move(value)).get();
}

value_ref number_of(volume_entries& v, std::int64_t n)
{
    return hold(v, registry::number(n));
}

// The number of buckets comes first, then the buckets in rising order. With no values only the
// number is added, as 0.
void add_histogram(volume_entries& v, histogram_texts& texts, const bucket_counts& buckets)
{
    v.entries.emplace_back(texts.count_key().get(), number_of(v, static_cast<std::int64_t>(buckets.size)));
    for (std::size_t i = 0; i < buckets.size; ++i) {
        const std::uint64_t count = buckets.counts[i];
        // A small count borrows the text that keys() keeps; a text made for this volume has to go
        // into held, or it would be gone before the entry is read.
        value_ref text = count < histogram_texts::shared_counts ? texts.shared_text(i, count).get()
                                                                : hold(v, texts.text(i, count));
        v.entries.emplace_back(texts.bucket_key(i).get(), text);
    }
}

// A volume's entries, in the order of its dictionary.
void fill_volume_entries(volume_entries& v, const registry::volume_space& volume, bool extended)
{
    result_keys& k = keys();
    // The entries go before the values they refer to. Both vectors keep their capacity for the
    // next volume.
    v.entries.clear();
    v.held.clear();
    v.entries.emplace_back(k.files.get(), number_of(v, static_cast<std::int64_t>(volume.files.size())));
    v.entries.emplace_back(
        k.directories.get(), number_of(v, static_cast<std::int64_t>(volume.directories.size())));
    v.entries.emplace_back(k.snapshots.get(), number_of(v, volume.snapshots));
    v.entries.emplace_back(k.root_tree_nodes.get(), number_of(v, volume.root_tree_nodes));
    v.entries.emplace_back(k.extentref_tree_nodes.get(), number_of(v, volume.extentref_tree_nodes));
    v.entries.emplace_back(k.extents.get(), number_of(v, volume.extents));
    if (extended) {
        add_histogram(v, k.file_sizes, histogram(volume.files, size_scale));
        add_histogram(v, k.files_per_directory, histogram(volume.directories, directory_scale));
    }
}

// A volume's dictionary is made whole from its entries: its keys are known to be distinct.
registry::value volume_statistics(const registry::volume_space& volume, bool extended)
{
    // Static so that its vectors are not allocated again for each volume.
    static volume_entries v;
    fill_volume_entries(v, volume, extended);
    std::vector<std::pair<registry::value, registry::value>> entries;
    entries.reserve(v.entries.size());
    for (const auto& [key, value] : v.entries) {
        // The entries are borrowed, so each needs an owning handle before held is cleared below.
        entries.emplace_back(registry::value::share(key), registry::value::share(value));
    }
    // v.entries still names the values dropped here; nothing reads it before the next fill clears
    // it.
    v.held.clear();
    return registry::dictionary_of(std::move(entries));
}

// The value is often a temporary that ends with the call, so the dictionary must keep a hold of
// its own on it.
void put_entry(value_ref dictionary, const registry::value& key, const registry::value& value)
{
    dictionary_set_value(dictionary, key.get(), value.get());
}

} // namespace

kernel_return_t OXELStatisticsProcessContainerSummary(
    registry_entry_t container, value_ref* result, value_ref options, bool* volumes_left_out)
{
    static_cast<void>(options);
    if (result == nullptr || volumes_left_out == nullptr) {
        return KERNEL_FAILURE;
    }
    *volumes_left_out = false;
    // A carried result wins even when the container has contents as well.
    if (const registry::value computed = registry::entry_statistics_result(container)) {
        // The caller's dictionary is given up here, since *result is about to name another; the
        // caller then owns what hand_out gives instead.
        value_release(*result);
        *result = computed.hand_out();
        return KERNEL_SUCCESS;
    }
    // Looked up before anything is put, so that a failing call leaves *result untouched.
    const registry::container_space* space = registry::entry_space(container);
    if (space == nullptr) {
        return KERNEL_NO_SUCH_ENTRY;
    }
    result_keys& k = keys();
    const auto free_extents = histogram(space->free_extents, extent_scale);
    put_entry(
        *result, k.free_extents.count_key(), registry::number(static_cast<std::int64_t>(free_extents.size)));
    for (std::size_t i = 0; i < free_extents.size; ++i) {
        put_entry(*result, k.free_extents.bucket_key(i), k.free_extents.text(i, free_extents.counts[i]));
    }
    put_entry(*result, k.volume_count, registry::number(static_cast<std::int64_t>(space->volumes.size())));
    *volumes_left_out = true;
    return KERNEL_SUCCESS;
}

kernel_return_t OXELStatisticsApplyVolume(
    registry_entry_t container, bool extended, std::int64_t index, dictionary_applier applier, void* context)
{
    if (applier == nullptr) {
        return KERNEL_FAILURE;
    }
    const registry::container_space* space = registry::entry_space(container);
    // The order of the tests matters: space is checked before its volumes are read, and index < 1
    // before the cast, which would turn -1 into a huge number.
    if (space == nullptr || registry::entry_statistics_result(container) || index < 1
        || static_cast<std::uint64_t>(index) > space->volumes.size()) {
        return KERNEL_NO_SUCH_ENTRY;
    }
    // Held until the next call, so that what the applier was handed stays valid as long as promised.
    static volume_entries v;
    fill_volume_entries(v, space->volumes[static_cast<std::size_t>(index - 1)], extended);
    // The loop walks the static v, so an applier that called this function again would clear the
    // entries under it.
    for (const auto& [key, value] : v.entries) {
        applier(key, value, context);
    }
    return KERNEL_SUCCESS;
}

kernel_return_t OXELStatisticsProcessContainer(
    registry_entry_t container, bool extended, value_ref* result, value_ref options)
{
    bool volumes_left_out = false;
    const kernel_return_t kr
        = OXELStatisticsProcessContainerSummary(container, result, options, &volumes_left_out);
    if (kr != KERNEL_SUCCESS || !volumes_left_out) {
        return kr;
    }
    result_keys& k = keys();
    // Needs no null check: volumes are left out only when the summary has just found the contents.
    const std::vector<registry::volume_space>& volumes = registry::entry_space(container)->volumes;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        // Keys count from 1, so volumes[0] becomes "vol_1". The series makes "vol_0" on the way,
        // but no result uses it.
        put_entry(*result, k.volumes.key(i + 1), volume_statistics(volumes[i], extended));
    }
    return KERNEL_SUCCESS;
}
