// The live source on fake /sys trees: whole disks, their partitions, their drivers' counters, and the
// files that are missing or do not hold a number.
#include "registry_test_support.h"

#include "support/testing/temp_dir.h"

namespace {

using namespace registry::testing;
using support::testing::TempDir;

// The flag that number_get_int64 returns is dropped. Because n starts at -1, a value that no
// expectation here uses, a lookup that writes nothing cannot pass for a counter.
std::int64_t number_of(value_ref dictionary, const char* key)
{
    std::int64_t n = -1;
    number_get_int64(dictionary_get_value(dictionary, key), &n);
    return n;
}

class sysfs : public ::testing::Test {
protected:
    // Each device covers one case: sda is complete, vdb has no stat file, zram0 has a short stat
    // file and a block size followed by a word, and loop0 is a plain file where a directory
    // belongs.
    void SetUp() override
    {
        // As in sysfs, the devices live under devices/ and block/ and class/block/ link to them.
        tree.write_all({
            { "devices/sda/stat", "  100 5 2000 30 40 2 800 7 0 37 37 0 0 0 0\n" },
            { "devices/sda/queue/logical_block_size", "512\n" },
            { "devices/sda/sda2/partition", "2\n" },
            { "devices/sda/sda1/partition", "1\n" },
            { "devices/sda/sda1/stat", "1 0 8 1 0 0 0 0 0 1 1\n" },
            { "devices/ghost/ghost1/partition", "1\n" },
            { "block/vdb/queue/logical_block_size", "4096\n" },
            { "block/zram0/stat", "1 2 3\n" },
            { "block/zram0/queue/logical_block_size", "4096 bytes\n" },
            { "block/loop0", "a file, not a device directory" },
        });
        tree.link("block/sda", "../devices/sda");
        // A relative target is resolved from the folder that holds the link, so links in block/
        // climb one level and those in class/block/ climb two.
        tree.link("class/block/sda", "../../devices/sda");
        tree.link("class/block/sda2", "../../devices/sda/sda2");
        tree.link("class/block/sda1", "../../devices/sda/sda1");
        tree.link("class/block/ghost1", "../../devices/ghost/ghost1"); // its disk is not in block/
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // source that was not installed.
        ASSERT_TRUE(registry::install_sysfs(tree.path().string()).ok());
    }

    TempDir tree;
};

TEST_F(sysfs, whole_disks_and_partitions_are_media)
{
    // loop0 is absent because block/loop0 is not a directory. In the second list ghost1 is absent,
    // since no disk in block/ could be its parent.
    EXPECT_EQ(matching("IOMedia", "Whole", boolean_value(true)),
        (std::vector<std::string> { "sda", "vdb", "zram0" }));
    EXPECT_EQ(
        matching("IOMedia", "Whole", boolean_value(false)), (std::vector<std::string> { "sda1", "sda2" }));

    const registry_entry_t sda = find("IOMedia", "sda");
    registry_iterator_t it = 0;
    ASSERT_EQ(registry_entry_child_iterator(sda, "IOService", &it), KERNEL_SUCCESS);
    EXPECT_EQ(names(it), (std::vector<std::string> { "sda1", "sda2" }));
    registry_release(sda);

    const registry_entry_t sda1 = find("IOMedia", "sda1");
    value_ref properties = nullptr;
    ASSERT_EQ(registry_entry_properties(sda1, &properties), KERNEL_SUCCESS);
    EXPECT_TRUE(string_equal(dictionary_get_value(properties, "BSD Name"), "sda1"));
    EXPECT_FALSE(boolean_get_value(dictionary_get_value(properties, "Whole")));
    // sda1 has no queue directory of its own, so this 512 is the one written for its disk, sda.
    EXPECT_EQ(number_of(properties, "Preferred Block Size"), 512);
    value_release(properties);
    registry_release(sda1);
    // The ledger is compared last, once the test has released what it took. A release left out
    // above should show up here.
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

TEST_F(sysfs, a_disk_driver_exports_the_counters_of_the_stat_file)
{
    const registry_entry_t sda = find("IOMedia", "sda");
    registry_entry_t driver = 0;
    // The driver is the parent of the disk, so the counters are reached by going one step up from
    // the medium.
    ASSERT_EQ(registry_entry_parent(sda, "IOService", &driver), KERNEL_SUCCESS);
    EXPECT_TRUE(registry_conforms_to(driver, "IOBlockStorageDriver"));
    value_ref statistics = registry_entry_property(driver, "Statistics");
    // Six of the fields are exported: the first, third, fourth, fifth, seventh and eighth. The
    // merge counts, 5 and 2 in this tree, are not among them.
    EXPECT_EQ(dictionary_get_count(statistics), 6U);
    EXPECT_EQ(number_of(statistics, "Operations (Read)"), 100);
    // The stat file counts sectors of 512 bytes: 2000 of them make 1,024,000 bytes.
    EXPECT_EQ(number_of(statistics, "Bytes (Read)"), 2000 * 512);
    // The file gives milliseconds and the registry nanoseconds, so 30 becomes 30,000,000.
    EXPECT_EQ(number_of(statistics, "Total Time (Read)"), 30'000'000);
    EXPECT_EQ(number_of(statistics, "Operations (Write)"), 40);
    EXPECT_EQ(number_of(statistics, "Bytes (Write)"), 800 * 512);
    EXPECT_EQ(number_of(statistics, "Total Time (Write)"), 7'000'000);
    value_release(statistics);
    registry_release(driver);
    registry_release(sda);
}

TEST_F(sysfs, a_missing_or_short_stat_file_exports_no_statistics)
{
    for (const char* name : { "vdb", "zram0" }) {
        SCOPED_TRACE(name);
        const registry_entry_t disk = find("IOMedia", name);
        registry_entry_t driver = 0;
        ASSERT_EQ(registry_entry_parent(disk, "IOService", &driver), KERNEL_SUCCESS);
        // The three numbers of zram0 would be enough for a read count, yet nothing is exported:
        // the statistics are there in full or not at all. The driver entry itself exists in both
        // cases.
        EXPECT_EQ(registry_entry_property(driver, "Statistics"), nullptr);
        registry_release(driver);
        registry_release(disk);
    }
}

TEST_F(sysfs, a_block_size_that_is_not_a_number_is_left_out)
{
    const registry_entry_t vdb = find("IOMedia", "vdb");
    value_ref size = registry_entry_property(vdb, "Preferred Block Size");
    std::int64_t n = 0;
    number_get_int64(size, &n);
    EXPECT_EQ(n, 4096);
    value_release(size);
    registry_release(vdb);
    const registry_entry_t zram0 = find("IOMedia", "zram0");
    // "4096 bytes" is not read as 4096 up to the blank. The property is missing rather than zero,
    // while the line break after vdb's 4096 does no harm.
    EXPECT_EQ(registry_entry_property(zram0, "Preferred Block Size"), nullptr);
    registry_release(zram0);
}

TEST(sysfs_root, without_class_block_partitions_are_found_in_their_disks_directories)
{
    const TempDir tree;
    tree.write_all({
        { "block/mmcblk0/stat", "1 0 2 0 0 0 0 0 0 0 0\n" },
        { "block/mmcblk0/mmcblk0p2/partition", "2\n" },
        { "block/mmcblk0/mmcblk0p1/partition", "1\n" },
        { "block/mmcblk0/mmcblk0boot/size", "0\n" },
    });
    ASSERT_TRUE(registry::install_sysfs(tree.path().string()).ok());
    // A directory inside the disk counts as a partition when it holds a partition file.
    // mmcblk0boot holds only a size file and is therefore not listed.
    EXPECT_EQ(matching("IOMedia", "Whole", boolean_value(false)),
        (std::vector<std::string> { "mmcblk0p1", "mmcblk0p2" }));
}

// The counters are read whole however far into the file they lie (a kernel pads each field with blanks).
TEST(sysfs_root, a_stat_file_longer_than_one_read_is_read_whole)
{
    const TempDir tree;
    // The first digit lies at offset 600, so a reader that stopped after a shorter first read
    // would see nothing but blanks.
    const std::string padding(600, ' ');
    tree.write_all({ { "block/nvme0n1/stat", padding + "7 0 16 3 5 0 24 9 0 0 0\n" } });
    ASSERT_TRUE(registry::install_sysfs(tree.path().string()).ok());
    const registry_entry_t disk = find("IOMedia", "nvme0n1");
    registry_entry_t driver = 0;
    ASSERT_EQ(registry_entry_parent(disk, "IOService", &driver), KERNEL_SUCCESS);
    value_ref statistics = registry_entry_property(driver, "Statistics");
    EXPECT_EQ(number_of(statistics, "Operations (Read)"), 7);
    // This is the eighth field, the last one exported, so a text cut off before it would fail
    // here.
    EXPECT_EQ(number_of(statistics, "Total Time (Write)"), 9'000'000);
    value_release(statistics);
    registry_release(driver);
    registry_release(disk);
}

TEST(sysfs_root, without_a_block_directory_every_match_fails)
{
    const TempDir tree;
    ::testing::internal::CaptureStderr();
    const auto line = registry::install_sysfs(tree.path().string());
    // The capture is ended before the first assertion, because a failing ASSERT returns at once
    // and would leave stderr redirected for later tests.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(
        line.message(), "device registry: " + tree.path().string() + "/block: No such file or directory");
    EXPECT_EQ(err, line.message() + "\n");
    // The failed installation is not ignored by later calls: a match reports failure instead of an
    // empty list, which would look like a machine without disks.
    EXPECT_EQ(matching("IOMedia"), (std::vector<std::string> { "(match failed)" }));
}

} // namespace
