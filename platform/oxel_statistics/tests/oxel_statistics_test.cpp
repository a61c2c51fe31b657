// The statistics library's result dictionaries: bucket texts from the container's contents, the volume
// counters, the extended flag, a result carried by the container put in place of the given one, and the
// same result made volume by volume.
#include "oxel_statistics/oxel_statistics.h"
#include "registry/model.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Installs a registry whose one entry has the given contents and carried result, then finds that
// entry again through class matching, as a client would. The entry returned is a reference the
// caller must give back with registry_release. A null space makes a container without contents,
// and a default result one that carries nothing. The checks are EXPECT, not ASSERT, because
// ASSERT's bare return does not compile in a function that returns a value.
registry_entry_t install_container(
    std::unique_ptr<registry::container_space> space, registry::value result = {})
{
    registry::registry_contents contents;
    registry::entry_record& e = contents.entries.emplace_back();
    e.id = "c";
    e.class_name = "OrvexOXELContainer";
    e.space = std::move(space);
    e.statistics_result = std::move(result);
    EXPECT_TRUE(registry::install(std::move(contents)).ok());
    registry_iterator_t it = 0;
    EXPECT_EQ(registry_get_matching_services(registry_matching("OrvexOXELContainer"), &it), KERNEL_SUCCESS);
    const registry_entry_t c = registry_iterator_next(it);
    // Only the iterator is given up here; the entry taken from it stays in use until the test
    // releases it.
    registry_release(it);
    return c;
}

// Starts from -1, which no count can be, so a read that leaves n untouched is not mistaken for a
// true count of 0.
std::int64_t number_at(value_ref dictionary, const std::string& key)
{
    std::int64_t n = -1;
    number_get_int64(dictionary_get_value(dictionary, key.c_str()), &n);
    return n;
}

// Collects a histogram by reading its bucket count and then the keys prefix0 up to
// prefix<count-1>. A count that reads as -1 gives an empty list just as 0 does, so tests that must
// tell an absent histogram from an empty one look at the count key itself.
std::vector<std::string> buckets(
    value_ref dictionary, const std::string& count_key, const std::string& prefix)
{
    std::vector<std::string> texts;
    for (std::int64_t i = 0; i < number_at(dictionary, count_key); ++i) {
        const char* text
            = string_get_cstring_ptr(dictionary_get_value(dictionary, (prefix + std::to_string(i)).c_str()));
        // A std::string must not be built from a null pointer, so a bucket that is counted but has
        // no text shows up as "(none)" in the comparison.
        texts.emplace_back(text != nullptr ? text : "(none)");
    }
    return texts;
}

// These keys must match the library's spelling character for character, since they are the only
// way the tests reach the histograms.
const char* const free_count = "Histogram for free extents sizes, number of buckets is";
const char* const sizes_count
    = "Histogram for number of files of sizes in a specific range, number of buckets is";
const char* const dirs_count = "Histogram for number of files per directory, number of buckets is";

std::unique_ptr<registry::container_space> sample_space()
{
    auto space = std::make_unique<registry::container_space>();
    space->free_extents = { 1, 1, 5, 4, 9 };
    // The fields in order are the file sizes, the number of files in each directory, then
    // snapshots, root tree nodes, extentref tree nodes and extents. The files and directories
    // counters are the lengths of the two lists, here 5 and 4. The last four differ from one
    // another, so two counters swapped by mistake would be noticed.
    space->volumes.push_back({ { 0, 0, 1, 3, 1024 }, { 0, 2, 2, 5 }, 1, 2, 3, 4 });
    // A volume with nothing in it must still get its own dictionary, with zero counters and no
    // buckets.
    space->volumes.push_back({});
    return space;
}

TEST(oxel_statistics, buckets_are_powers_of_two_up_to_the_largest_value)
{
    const registry_entry_t c = install_container(sample_space());
    value_ref result = dictionary_create_mutable();
    ASSERT_EQ(OXELStatisticsProcessContainer(c, true, &result, nullptr), KERNEL_SUCCESS);
    // Of the extents 1, 1, 5, 4 and 9, both 1s fall in [1, 2), 4 and 5 in [4, 8) and 9 in [8, 16).
    // Nothing is 2 or 3, yet that bucket is listed with 0.
    EXPECT_EQ(buckets(result, free_count, "free_extents_hist_"),
        (std::vector<std::string> {
            "[1, 2) blocks: 2", "[2, 4) blocks: 0", "[4, 8) blocks: 2", "[8, 16) blocks: 1" }));
    EXPECT_EQ(number_at(result, "Number of volumes"), 2);
    // Borrowed from result: it is not released on its own and must not be used once result has
    // been released.
    value_ref vol = dictionary_get_value(result, "vol_1");
    EXPECT_EQ(number_at(vol, "Number of files"), 5);
    EXPECT_EQ(number_at(vol, "Number of directories"), 4);
    EXPECT_EQ(number_at(vol, "Number of snapshots"), 1);
    EXPECT_EQ(number_at(vol, "Root tree node count"), 2);
    EXPECT_EQ(number_at(vol, "Extentref tree node count"), 3);
    EXPECT_EQ(number_at(vol, "Number of extents"), 4);
    const auto sizes = buckets(vol, sizes_count, "files_sizes_hist_");
    // Bucket 0 holds size 0 and bucket k the sizes from 2^(k-1) up to 2^k, so 1024 = 2^10 falls in
    // bucket 11 and makes 12 buckets. This is an ASSERT because the lines below index up to 11.
    ASSERT_EQ(sizes.size(), 12U);
    EXPECT_EQ(sizes[0], "[0, 1) bytes: 2");
    EXPECT_EQ(sizes[1], "[1, 2) bytes: 1");
    EXPECT_EQ(sizes[2], "[2, 4) bytes: 1");
    EXPECT_EQ(sizes[11], "[1024, 2048) bytes: 1");
    EXPECT_EQ(buckets(vol, dirs_count, "files_per_dir_hist_"),
        (std::vector<std::string> {
            "[0, 1) files: 1", "[1, 2) files: 0", "[2, 4) files: 2", "[4, 8) files: 1" }));
    // Its readers may print the texts it makes without looking for control characters in them.
    EXPECT_TRUE(string_is_printable(dictionary_get_value(vol, "files_per_dir_hist_3")));
    EXPECT_TRUE(string_is_printable(dictionary_get_value(result, "free_extents_hist_0")));
    value_ref empty = dictionary_get_value(result, "vol_2");
    EXPECT_EQ(number_at(empty, "Number of files"), 0);
    // Zero, not -1: the count key is present even when there are no files to put in buckets.
    EXPECT_EQ(number_at(empty, sizes_count), 0);
    EXPECT_EQ(dictionary_get_value(result, "vol_3"), nullptr);
    value_release(result);
    registry_release(c);
    // Compared only after both the result and the entry have been released, so that a reference
    // still held would show as a difference from an empty ledger.
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

// Texts of small counts are made once and shared by every volume and every later result; each bucket
// still reads its own count, on both sides of the largest count that is shared.
TEST(oxel_statistics, shared_bucket_texts_keep_each_buckets_count)
{
    auto space = std::make_unique<registry::container_space>();
    // The counts 16 and 15 here, and 20, 15, 3 and 1 in the volumes, are chosen to straddle the
    // largest count whose text is shared. If that limit moves, they have to move with it or the
    // test no longer covers both sides.
    space->free_extents = std::vector<std::int64_t>(16, 1);
    space->free_extents.insert(space->free_extents.end(), 15, 2);
    registry::volume_space many_empty;
    many_empty.files = std::vector<std::int64_t>(20, 0);
    many_empty.files.push_back(1);
    registry::volume_space few_empty;
    few_empty.files = { 0, 0, 0 };
    few_empty.files.insert(few_empty.files.end(), 15, 1);
    // The first bucket counts 20, then 3, then 20 again, so a text carried over from the volume
    // before would be seen in the second or the third.
    space->volumes = { many_empty, few_empty, many_empty };
    const registry_entry_t c = install_container(std::move(space));
    // The second run comes after the first result was released, so texts kept from the first run
    // must have outlived it.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        value_ref result = dictionary_create_mutable();
        ASSERT_EQ(OXELStatisticsProcessContainer(c, true, &result, nullptr), KERNEL_SUCCESS);
        EXPECT_EQ(buckets(result, free_count, "free_extents_hist_"),
            (std::vector<std::string> { "[1, 2) blocks: 16", "[2, 4) blocks: 15" }));
        const std::vector<std::string> many { "[0, 1) bytes: 20", "[1, 2) bytes: 1" };
        const std::vector<std::string> few { "[0, 1) bytes: 3", "[1, 2) bytes: 15" };
        EXPECT_EQ(buckets(dictionary_get_value(result, "vol_1"), sizes_count, "files_sizes_hist_"), many);
        EXPECT_EQ(buckets(dictionary_get_value(result, "vol_2"), sizes_count, "files_sizes_hist_"), few);
        EXPECT_EQ(buckets(dictionary_get_value(result, "vol_3"), sizes_count, "files_sizes_hist_"), many);
        value_release(result);
    }
    registry_release(c);
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

// The largest values fall in the last buckets that 64 bits can hold, with every bucket before them.
TEST(oxel_statistics, the_largest_values_fall_in_the_last_buckets)
{
    // This is 2^63 - 1, which falls in [2^62, 2^63). The upper bound 2^63 does not itself fit in a
    // signed 64-bit integer, so the text is right only if the bound is worked out without signed
    // overflow.
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    auto space = std::make_unique<registry::container_space>();
    space->free_extents = { largest };
    // The zero comes after the largest size, so the number of buckets must follow from the largest
    // value and not from the last one.
    space->volumes.push_back({ { largest, 0 }, {}, 0, 0, 0, 0 });
    const registry_entry_t c = install_container(std::move(space));
    value_ref result = dictionary_create_mutable();
    ASSERT_EQ(OXELStatisticsProcessContainer(c, true, &result, nullptr), KERNEL_SUCCESS);
    const auto extents = buckets(result, free_count, "free_extents_hist_");
    // Extent buckets start at 2^0 and end with the one that starts at 2^62, which makes 63. File
    // sizes have [0, 1) in front of these, hence 64 below. The size is asserted first because
    // back() on an empty vector is undefined.
    ASSERT_EQ(extents.size(), 63U);
    EXPECT_EQ(extents.back(), "[4611686018427387904, 9223372036854775808) blocks: 1");
    const auto sizes = buckets(dictionary_get_value(result, "vol_1"), sizes_count, "files_sizes_hist_");
    ASSERT_EQ(sizes.size(), 64U);
    EXPECT_EQ(sizes.front(), "[0, 1) bytes: 1");
    EXPECT_EQ(sizes[1], "[1, 2) bytes: 0");
    EXPECT_EQ(sizes.back(), "[4611686018427387904, 9223372036854775808) bytes: 1");
    value_release(result);
    registry_release(c);
}

TEST(oxel_statistics, without_the_flag_the_file_histograms_are_left_out)
{
    const registry_entry_t c = install_container(sample_space());
    value_ref result = dictionary_create_mutable();
    ASSERT_EQ(OXELStatisticsProcessContainer(c, false, &result, nullptr), KERNEL_SUCCESS);
    value_ref vol = dictionary_get_value(result, "vol_1");
    // Exactly the six counters, which also rules out bucket keys left behind without their count
    // key.
    EXPECT_EQ(dictionary_get_count(vol), 6U);
    EXPECT_EQ(dictionary_get_value(vol, sizes_count), nullptr);
    EXPECT_EQ(dictionary_get_value(vol, dirs_count), nullptr);
    // The flag governs only what goes into the volume dictionaries; the free-extent histogram
    // stays as it is.
    EXPECT_EQ(number_at(result, free_count), 4);
    value_release(result);
    registry_release(c);
}

TEST(oxel_statistics, a_carried_result_takes_the_place_of_the_given_dictionary)
{
    const registry::value carried = registry::dictionary({ { "Number of volumes", 7 } });
    // The container has contents as well, with two volumes, so reading 7 below shows that the
    // carried result wins over computing.
    const registry_entry_t c = install_container(sample_space(), carried);
    value_ref given = dictionary_create_mutable();
    value_ref result = given;
    ASSERT_EQ(OXELStatisticsProcessContainer(c, true, &result, nullptr), KERNEL_SUCCESS);
    // Compares the pointers: the caller gets the carried dictionary itself, not an equal copy.
    EXPECT_EQ(result, carried.get());
    EXPECT_EQ(number_at(result, "Number of volumes"), 7);
    // Only result is released. The reference to the given dictionary was handed over with the
    // call, so releasing given as well would be one release too many.
    value_release(result);
    registry_release(c);
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

TEST(oxel_statistics, a_container_without_contents_leaves_the_dictionary_empty)
{
    const registry_entry_t c = install_container(nullptr);
    value_ref result = dictionary_create_mutable();
    value_ref given = result;
    EXPECT_EQ(OXELStatisticsProcessContainer(c, true, &result, nullptr), KERNEL_NO_SUCH_ENTRY);
    // On failure the caller still owns the dictionary it passed in, and so releases it below as
    // usual.
    EXPECT_EQ(result, given);
    EXPECT_EQ(dictionary_get_count(result), 0U);
    value_release(result);
    registry_release(c);
}

// One entry as "KEY=VALUE;", nested dictionaries within braces; context: the text to append to.
void append_entry(value_ref key, value_ref value, void* context);

// Works together with append_entry, which calls back here for a nested dictionary. Entries appear
// in the order dictionary_apply visits them, so comparing two such texts compares the order of
// entries as well as their content.
std::string entries_text(value_ref dictionary)
{
    std::string text;
    dictionary_apply(dictionary, append_entry, &text);
    return text;
}

void append_entry(value_ref key, value_ref value, void* context)
{
    std::ostringstream out;
    out << string_get_cstring_ptr(key) << '=';
    // Declared ahead of the switch, because C++ does not allow a jump to a later case label past
    // an initialised variable.
    std::int64_t n = 0;
    switch (value_get_type(value)) {
    case value_type_dictionary:
        out << '{' << entries_text(value) << '}';
        break;
    case value_type_string:
        out << '"' << string_get_cstring_ptr(value) << '"';
        break;
    case value_type_number:
        number_get_int64(value, &n);
        out << n;
        break;
    default:
        // A value of another type is shown as present without its content.
        out << '?';
    }
    out << ';';
    *static_cast<std::string*>(context) += out.str();
}

// Volume by volume: the summary holds every entry of the whole result but the volumes, and each volume's
// entries handed over on their own are the whole result's, with and without the extended statistics.
TEST(oxel_statistics, a_result_made_volume_by_volume_is_the_whole_result)
{
    auto space = sample_space();
    // The size 2^20 needs 22 buckets, more than the other volumes, so the volumes differ in the
    // number of their entries too.
    space->volumes.push_back({ { 7, 1 << 20 }, { 3 }, 5, 6, 7, 300 });
    const registry_entry_t c = install_container(std::move(space));
    for (const bool extended : { true, false }) {
        SCOPED_TRACE(extended);
        value_ref whole = dictionary_create_mutable();
        ASSERT_EQ(OXELStatisticsProcessContainer(c, extended, &whole, nullptr), KERNEL_SUCCESS);
        value_ref summary = dictionary_create_mutable();
        // Starts as the opposite of what is expected, so the call has to set it.
        bool left_out = false;
        ASSERT_EQ(OXELStatisticsProcessContainerSummary(c, &summary, nullptr, &left_out), KERNEL_SUCCESS);
        EXPECT_TRUE(left_out);
        std::string volumes;
        for (std::int64_t i = 1; i <= 3; ++i) {
            // Writes the same "vol_N={...};" that append_entry makes for a nested dictionary, so
            // that the texts can be compared directly.
            volumes += "vol_" + std::to_string(i) + "={";
            ASSERT_EQ(OXELStatisticsApplyVolume(c, extended, i, append_entry, &volumes), KERNEL_SUCCESS);
            volumes += "};";
        }
        // The plain joining works only because the whole result lists its volumes last and by
        // rising index. The summary takes no extended flag, and fits both rounds because the flag
        // changes nothing outside the volumes.
        EXPECT_EQ(entries_text(summary) + volumes, entries_text(whole));
        // Outside the volumes there is nothing to hand over.
        for (const std::int64_t index : { std::int64_t { 0 }, std::int64_t { -1 }, std::int64_t { 4 },
                 std::numeric_limits<std::int64_t>::min() }) {
            SCOPED_TRACE(index);
            // With three volumes, 0 and 4 are the nearest indices on either side. The smallest
            // 64-bit value is there for a range check that subtracts 1 from the index first, which
            // would overflow.
            std::string nothing;
            EXPECT_EQ(
                OXELStatisticsApplyVolume(c, extended, index, append_entry, &nothing), KERNEL_NO_SUCH_ENTRY);
            EXPECT_EQ(nothing, "");
        }
        value_release(summary);
        value_release(whole);
    }
    registry_release(c);
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

// What the applier was handed stays valid after it returned, until the next call: a text and a number
// that are the volume's own as well as shared ones.
TEST(oxel_statistics, a_volumes_entries_stay_valid_until_the_next_call)
{
    auto space = std::make_unique<registry::container_space>();
    space->volumes.push_back({ std::vector<std::int64_t>(20, 0), {}, 0, 0, 0, 1000 });
    space->volumes.push_back({});
    const registry_entry_t c = install_container(std::move(space));
    // Holds the borrowed pointers without retaining them, so reading them later relies wholly on
    // the promised lifetime.
    std::vector<std::pair<value_ref, value_ref>> handed;
    // The lambda captures nothing, as it must to convert to a plain function pointer; the vector
    // reaches it through context.
    ASSERT_EQ(OXELStatisticsApplyVolume(
                  c, true, 1,
                  [](value_ref key, value_ref value, void* context) {
                      static_cast<std::vector<std::pair<value_ref, value_ref>>*>(context)->emplace_back(
                          key, value);
                  },
                  &handed),
        KERNEL_SUCCESS);
    std::string text;
    // Has to run before the second OXELStatisticsApplyVolume call below, which ends the validity
    // of these keys and values.
    for (const auto& [key, value] : handed) {
        append_entry(key, value, &text);
    }
    // The empty directory list gives a bucket count of 0 and no bucket keys after it.
    EXPECT_EQ(text,
        "Number of files=20;Number of directories=0;Number of snapshots=0;Root tree node count=0;"
        "Extentref tree node count=0;Number of extents=1000;"
            + std::string(sizes_count) + "=1;files_sizes_hist_0=\"[0, 1) bytes: 20\";" + dirs_count + "=0;");
    std::string next;
    ASSERT_EQ(OXELStatisticsApplyVolume(c, true, 2, append_entry, &next), KERNEL_SUCCESS);
    // Volume 2 has no files, so a bucket text from volume 1 here would mean that entries were left
    // over from the call before.
    EXPECT_EQ(next.find("bytes: 20"), std::string::npos);
    registry_release(c);
}

// A carried result is handed over whole, and a container without contents answers as the whole call does;
// neither has volumes to make.
TEST(oxel_statistics, a_summary_of_a_carried_result_or_of_no_contents_leaves_no_volume_out)
{
    // It has a "vol_1" of its own, so the refusal to hand over volume 1 below comes from the
    // result being carried and not from a missing volume.
    const registry::value carried = registry::dictionary(
        { { "Number of volumes", 1 }, { "vol_1", registry::dictionary({ { "Number of files", 3 } }) } });
    struct {
        const char* name;
        bool with_contents;
        registry::value result;
        kernel_return_t expected;
    } const cases[] = {
        { "carried, with contents", true, carried, KERNEL_SUCCESS },
        { "carried, without contents", false, carried, KERNEL_SUCCESS },
        { "no contents", false, {}, KERNEL_NO_SUCH_ENTRY },
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const registry_entry_t c = install_container(t.with_contents ? sample_space() : nullptr, t.result);
        value_ref given = dictionary_create_mutable();
        value_ref result = given;
        // Starts as true, so the call must write false in every case, including the one that
        // fails.
        bool left_out = true;
        EXPECT_EQ(OXELStatisticsProcessContainerSummary(c, &result, nullptr, &left_out), t.expected);
        EXPECT_FALSE(left_out);
        // When a result is carried its dictionary takes the place of the given one; otherwise the
        // given one stays. Either way result is the one reference left to release.
        EXPECT_EQ(result, t.result ? t.result.get() : given);
        std::string nothing;
        EXPECT_EQ(OXELStatisticsApplyVolume(c, true, 1, append_entry, &nothing), KERNEL_NO_SUCH_ENTRY);
        EXPECT_EQ(nothing, "");
        value_release(result);
        registry_release(c);
        EXPECT_EQ(registry::current_ledger(), registry::ledger {});
    }
}

} // namespace
