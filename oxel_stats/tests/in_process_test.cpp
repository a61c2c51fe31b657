// oxel_stats run inside the test process against registries built in code: every handle and property
// value that a run obtains is given back, on every path that ends a disk, a container or the run early.
#include "oxel_stats.h"

#include "registry/model.h"

#include <gtest/gtest.h>

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using registry::dictionary;

// What one run leaves behind: both texts, the exit status and the registry's count of handles and
// values still held. The status starts at -1, which no case expects, so a result that was never
// filled in cannot pass for a real one.
struct run_result {
    std::string out;
    std::string err;
    int status = -1;
    registry::ledger ledger;
};

// Answers the whole content of a stream, whatever its position. Each block is appended with its
// length, so zero bytes in the output survive; an empty file gives an empty text.
std::string read_all(FILE* file)
{
    std::string text;
    // The tool wrote through a duplicate descriptor that shares this file's offset, which
    // therefore stands at the end of the output. Without the rewind nothing would be read.
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, n);
    }
    return text;
}

// Runs the tool with its standard output and error sent to files, as a fresh start of getopt.
run_result run(std::vector<std::string> args)
{
    // Text the test process has buffered so far must leave before descriptors 1 and 2 are
    // switched, or it would be written into the capture files and taken for output of the tool.
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    // Copies of the real output and error, needed to put them back after the run. The switch is
    // made on descriptors, so it catches what goes through stdio as well as direct writes.
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);

    // The program name takes the place of argv[0], which getopt skips. The vector was passed by
    // value, so the caller's arguments stay as they were.
    args.insert(args.begin(), "oxel_stats");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) {
        // These pointers lead into the strings of args, so args must not grow or change from here
        // until the tool returns.
        argv.push_back(a.data());
    }
    // As for a real main, argv[argc] is null. The terminator is not counted in argc, which is
    // taken from args and not from argv.
    argv.push_back(nullptr);
    optind = 0; // glibc's getopt starts over
    run_result r;
    r.status = oxel_stats_main(static_cast<int>(args.size()), argv.data());

    // Flushed while 1 and 2 still lead to the files. After the switch back, text left in the
    // buffers would go to the real output and be missing from the result.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    // Descriptors 1 and 2 hold the originals again, so the copies are closed; otherwise each run
    // would use up two more descriptors of the test process.
    close(saved_out);
    close(saved_err);
    r.out = read_all(out);
    r.err = read_all(err);
    std::fclose(out);
    std::fclose(err);
    // Read once the tool has returned, so whatever is still counted here is something the run
    // obtained and did not give back.
    r.ledger = registry::current_ledger();
    return r;
}

// A registry under construction. Entries refer to their parents by id, and changes count only
// until install, which moves the contents out.
struct world {
    registry::registry_contents contents;

    // Answers the new record so that a caller can set further fields, such as name or
    // properties_error, in the same statement. Use the reference before the next add, which may
    // move the records.
    registry::entry_record& add(std::string id, std::string class_name, std::vector<std::string> parents = {},
        registry::value properties = {})
    {
        registry::entry_record& e = contents.entries.emplace_back();
        e.id = std::move(id);
        e.class_name = std::move(class_name);
        e.parents = std::move(parents);
        e.properties = std::move(properties);
        return e;
    }

    // A whole disk below a driver that carries statistics, the pair a device report needs. The
    // cases of skipped disks each leave out or spoil one part of this.
    void disk(const std::string& name)
    {
        add(name + "-driver", "IOBlockStorageDriver", {},
            dictionary(
                { { "Statistics", dictionary({ { "Operations (Read)", 3 }, { "Bytes (Write)", 9 } }) } }));
        add(name, "IOMedia", { name + "-driver" },
            dictionary({ { "BSD Name", name }, { "Whole", true }, { "Preferred Block Size", 512 } }));
    }

    // A composite container on disk<n> with both stores, three volumes and contents to compute from;
    // answers the container entry so that a case can change it.
    registry::entry_record& container(const std::string& n)
    {
        // Parents are linked upwards: volumes to the container, the container to its media, the
        // media to the scheme, and the scheme to both stores. With n = 5 the stores are disk0s5
        // and disk1s5, and the media is disk5.
        add("main" + n, "IOMedia", {}, dictionary({ { "BSD Name", "disk0s" + n }, { "TierType", "Main" } }));
        add("second" + n, "IOMedia", {},
            dictionary({ { "BSD Name", "disk1s" + n }, { "TierType", "Secondary" } }));
        add("scheme" + n, "OrvexOXELContainerScheme", { "main" + n, "second" + n },
            dictionary(
                { { "OXELComposited", true }, { "Statistics", dictionary({ { "Bytes (Read)", 5 } }) } }));
        add("media" + n, "OrvexOXELMedia", { "scheme" + n }, dictionary({ { "BSD Name", "disk" + n } }));
        registry::entry_record& c = add("container" + n, "OrvexOXELContainer", { "media" + n },
            dictionary({ { "Statistics", dictionary({ { "Blocks", 1 } }) } }));
        // Cases reach into this record to make the connection fail through open_error, or to make
        // the call fail through the error of methods[0], so method 28 must stay the first entry.
        c.driver = std::make_unique<registry::driver_record>();
        // The reply gives the Main store 10 blocks with 5 free and the Secondary one 8 with 4
        // free. The last test expects these numbers in the Main tier and Capacity tier lines.
        c.driver->methods.emplace_back(
            28, registry::method_reply { 0, registry::container_info_reply(2, 10, 5, 8, 4) });
        c.space = std::make_unique<registry::container_space>();
        c.space->free_extents = { 1, 2, 9 };
        // Contents are given for one volume, though three volume entries follow. The 0 in its
        // first list is what the last test finds as the single file under [0, 1) bytes.
        c.space->volumes.push_back({ { 0, 100, 5000 }, { 3 }, 1, 2, 3, 4 });
        const std::string container_id = "container" + n;
        // Only this volume gets a name and statistics; the second has just a BSD name and the
        // third no properties, so one container covers all three shapes.
        add("vol" + n + "a", "OrvexOXELVolume", { container_id },
            dictionary(
                { { "BSD Name", "disk" + n + "s1" }, { "Statistics", dictionary({ { "Bytes Read", 7 } }) } }))
            .name
            = "Data";
        add("vol" + n + "b", "OrvexOXELVolume", { container_id },
            dictionary({ { "BSD Name", "disk" + n + "s2" } }));
        add("vol" + n + "c", "OrvexOXELVolume", { container_id });
        // Found again by position, so the answer does not depend on c outliving three more adds.
        // The three volumes follow the container, which makes it fourth from the end: in a world
        // of these eight entries, index 8 - 4 = 4.
        return contents.entries[contents.entries.size() - 4];
    }
};

void install(world& w)
{
    const support::Status installed = registry::install(std::move(w.contents));
    ASSERT_TRUE(installed.ok()) << installed.message();
}

// One row of the table: build fills an empty world, args go to the tool, and status is the exit
// status it must give. The name also becomes part of the test's name.
struct ledger_case {
    std::string name;
    std::function<void(world&)> build;
    std::vector<std::string> args;
    int status;
};

// GoogleTest finds this by argument-dependent look-up and shows the case's name in its messages;
// without it the parameter would be printed as raw bytes.
void PrintTo(const ledger_case& c, std::ostream* os)
{
    *os << c.name;
}

// Finds an entry of the world by id, for cases that change one.
registry::entry_record& entry(world& w, const std::string& id)
{
    for (auto& e : w.contents.entries) {
        if (e.id == id) {
            return e;
        }
    }
    // A mistyped id ends the test here, instead of leaving the world unchanged and the case
    // testing something else.
    throw std::invalid_argument(id);
}

// The builders are only stored here and run inside their own tests, so no case sees the world of
// another. Failed matches and usage errors expect status 1; disks or containers that lack
// something expect 0.
std::vector<ledger_case> ledger_cases()
{
    return {
        { "a full report",
            [](world& w) {
                w.disk("disk0");
                w.container("5");
            },
            { "-e" }, 0 },
        { "a full report without -e",
            [](world& w) {
                w.disk("disk0");
                w.container("5");
            },
            {}, 0 },
        { "the usage error", [](world& w) { w.disk("disk0"); }, { "-x" }, 1 },
        { "the disk match fails",
            [](world& w) {
                w.contents.match_errors = { { "IOMedia", 5 } };
            },
            {}, 1 },
        { "the container match fails",
            [](world& w) {
                // The disk is there so that the run has already obtained something for it when the
                // container match fails.
                w.disk("disk0");
                w.contents.match_errors = { { "OrvexOXELContainer", 5 } };
            },
            {}, 1 },
        { "disks that are skipped",
            [](world& w) {
                // Each of these media fails at a different point: no BSD name, no parent, a parent
                // that has statistics but is no driver, a driver without statistics, and
                // properties that cannot be read. None of them makes the run fail.
                w.add("no-name", "IOMedia", {}, dictionary({ { "Whole", true } }));
                w.add("orphan", "IOMedia", {}, dictionary({ { "BSD Name", "disk1" }, { "Whole", true } }));
                w.add("scheme", "PartitionScheme", {},
                    dictionary({ { "Statistics", dictionary({ { "Bytes (Read)", 1 } }) } }));
                w.add("not-a-driver", "IOMedia", { "scheme" },
                    dictionary({ { "BSD Name", "disk2" }, { "Whole", true } }));
                w.add("mute-driver", "IOBlockStorageDriver");
                w.add("silent", "IOMedia", { "mute-driver" },
                    dictionary({ { "BSD Name", "disk3" }, { "Whole", true } }));
                w.add("closed", "IOMedia", {}, dictionary({ { "Whole", true } })).properties_error = 2;
            },
            {}, 0 },
        { "a container without media", [](world& w) { w.add("c", "OrvexOXELContainer"); }, {}, 0 },
        { "media that are not OXEL media",
            [](world& w) {
                w.container("5");
                entry(w, "media5").class_name = "IOMedia";
            },
            {}, 0 },
        { "media without a BSD name",
            [](world& w) {
                w.container("5");
                entry(w, "media5").properties = {};
            },
            {}, 0 },
        { "the connection cannot be opened", [](world& w) { w.container("5").driver->open_error = 2; },
            { "-e" }, 0 },
        { "method 28 fails", [](world& w) { w.container("5").driver->methods[0].second.error = 4; }, { "-e" },
            0 },
        { "media without a scheme",
            [](world& w) {
                w.container("5");
                entry(w, "media5").parents = {};
            },
            {}, 0 },
        { "a scheme of another class",
            [](world& w) {
                w.container("5");
                entry(w, "scheme5").class_name = "PartitionScheme";
            },
            {}, 0 },
        { "two Main stores",
            [](world& w) {
                // The Secondary store becomes another Main one, so the container has two
                // candidates for one tier and none for the other.
                w.container("5");
                entry(w, "second5").properties
                    = dictionary({ { "BSD Name", "disk9" }, { "TierType", "Main" } });
            },
            {}, 0 },
        { "a result put in place of the given dictionary",
            [](world& w) {
                w.container("5").statistics_result = dictionary(
                    { { "Number of volumes", 1 }, { "vol_1", dictionary({ { "Number of files", 2 } }) } });
            },
            {}, 0 },
    };
}

// Needs no members; it exists so that TEST_P has a fixture carrying the parameter type.
class ledger_after_run : public ::testing::TestWithParam<ledger_case> { };

TEST_P(ledger_after_run, holds_nothing)
{
    world w;
    GetParam().build(w);
    install(w);
    const run_result r = run(GetParam().args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    // Checked whatever the status was, as a run that stops early must give back as much as one
    // that completes.
    EXPECT_EQ(r.ledger.handles, 0U);
    EXPECT_EQ(r.ledger.values, 0U);
}

// GoogleTest accepts only letters, digits and underscores here and wants each name once. "a full
// report without -e" becomes "a_full_report_without__e", so two cases must differ in more than
// punctuation.
std::string case_name(const ::testing::TestParamInfo<ledger_case>& info)
{
    std::string name;
    for (const char ch : info.param.name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // may hold.
        name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(oxel_stats, ledger_after_run, ::testing::ValuesIn(ledger_cases()), case_name);

// The result dictionary of the second container cannot be made: the first container has been reported,
// the run ends with status 1 and no message, and nothing is left held.
TEST(in_process, result_dictionary_that_cannot_be_made)
{
    world w;
    w.container("5");
    w.container("6");
    install(w);
    // Set after the world is built and installed, so that the count applies to the run: one result
    // dictionary succeeds, for container 5, and the next, for container 6, fails.
    registry::fail_dictionary_creation_after(1);
    const run_result r = run({});
    // The setting outlasts the run and later tests share the process, so it is lifted before any
    // check.
    registry::fail_dictionary_creation_after(-1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // The spelling is that of the tool's own output and has to match it letter by letter.
    EXPECT_NE(r.out.find("OXEL Tandex Cointainer: disk5\n"), std::string::npos);
    EXPECT_EQ(r.out.find("disk6"), std::string::npos);
    EXPECT_EQ(r.ledger.handles, 0U);
    EXPECT_EQ(r.ledger.values, 0U);
}

// The keys of a result are found by their text also where the text must be converted first, as a look-up
// by text finds them; a value whose text is not directly available is still printed as an empty text.
TEST(in_process, result_keys_whose_text_must_be_converted_are_found)
{
    world w;
    // Written as pairs of values because the keys themselves must be indirect strings, which the
    // text keys used with dictionary elsewhere cannot express.
    std::vector<std::pair<registry::value, registry::value>> volume;
    volume.emplace_back(registry::indirect_string("Number of files"), registry::number(3));
    std::vector<std::pair<registry::value, registry::value>> result;
    // Bucket 1 has a plain key and an indirect value, so the key is found but its line prints
    // empty between "zero" and "two". The buckets are added as 1, 0, 2 and expected as 0, 1, 2, so
    // the order comes from the index in the key.
    result.emplace_back(registry::string("free_extents_hist_1"), registry::indirect_string("hidden"));
    result.emplace_back(registry::indirect_string("free_extents_hist_0"), registry::string("zero"));
    result.emplace_back(registry::indirect_string("free_extents_hist_2"), registry::string("two"));
    result.emplace_back(registry::indirect_string("Histogram for free extents sizes, number of buckets is"),
        registry::number(3));
    result.emplace_back(registry::indirect_string("Number of volumes"), registry::number(1));
    result.emplace_back(registry::indirect_string("vol_1"), registry::dictionary_of(std::move(volume)));
    w.container("5").statistics_result = registry::dictionary_of(std::move(result));
    install(w);
    const run_result r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(
        r.out.find(
            "\tFree extents histogram:\n\t\tzero\n\t\t\n\t\ttwo\n\tVolume vol_1:\n\t\tnum_of_files = 3\n"),
        std::string::npos)
        << r.out;
}

// A volume that names its container twice is one volume of it: printed once and counted once.
TEST(in_process, a_volume_listing_its_container_twice_is_reported_once)
{
    world w;
    w.container("5");
    entry(w, "vol5a").parents = { "container5", "container5" };
    install(w);
    const run_result r = run({});
    EXPECT_EQ(r.status, 0);
    const std::string volume = "\t\tVolume Data on disk5s1\n";
    const auto first = r.out.find(volume);
    // Must stop the test when the line is missing: npos + 1 wraps to 0, and the search for a
    // second copy would start at the beginning.
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(r.out.find(volume, first + 1), std::string::npos);
    // Container 5 has three volume entries, of which vol5c has no properties, and the report
    // counts 2. Counting vol5a for each mention would raise that.
    EXPECT_NE(r.out.find("\tThe number of volumes is 2 \n"), std::string::npos);
}

// Names and keys that hold control characters, as a snapshot may, are printed with them escaped: the
// report keeps its lines and nothing reaches the terminal as a control sequence.
TEST(in_process, control_characters_of_names_and_keys_are_printed_as_escapes)
{
    world w;
    w.add("driver", "IOBlockStorageDriver", {},
        dictionary({ { "Statistics", dictionary({ { "Operations (Read)", 3 } }) } }));
    w.add("disk", "IOMedia", { "driver" },
        dictionary({ { "BSD Name", "disk\x1B[2J0\n" }, { "Whole", true }, { "Preferred Block Size", 512 } }));
    w.container("5");
    entry(w, "vol5a").name = "Da\x1B]0;x\x07ta";
    // The bytes C2 85 are the UTF-8 form of the control character U+0085, so escaping has to look
    // at characters and not only at single bytes.
    entry(w, "vol5a").properties = dictionary({ { "BSD Name", "disk5\xC2\x85s1\x7F" },
        { "Statistics", dictionary({ { "Bytes\rRead", 7 }, { "Files\tOpened", 2 } }) } });
    install(w);
    const run_result r = run({});
    EXPECT_EQ(r.status, 0);
    for (const char* line : {
             "Device: disk\\x1B[2J0\\n, block size 512\n",
             "\t\tVolume Da\\x1B]0;x\\x07ta on disk5\\u0085s1\\x7F\n",
             "\t\t\tBytes\\rRead = 7\n",
             "\t\t\tFiles\\tOpened = 2\n",
             "\tMain tier on disk0s5: size 10 blocks, 5 blocks free\n",
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
    // Newline and tab are left out of this set because the report itself uses them for its layout.
    EXPECT_EQ(r.out.find_first_of("\x1B\x07\r\x7F"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\xC2\x85"), std::string::npos) << r.out;
}

// A name read from /sys may hold bytes that are not UTF-8: they are printed as escapes too, and the
// characters around them as they are.
TEST(in_process, bytes_of_names_that_are_not_utf8_are_printed_as_escapes)
{
    world w;
    w.container("5");
    entry(w, "vol5a").name = "Caf\xC3\xA9\xFF\xC3";
    entry(w, "vol5a").properties = dictionary({ { "BSD Name", "disk5s1" } });
    install(w);
    const run_result r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\t\tVolume Caf\xC3\xA9\\xFF\\xC3 on disk5s1\n"), std::string::npos) << r.out;
}

// Bucket texts of a result carried by the snapshot are anyone's text: they are escaped as names are, while
// the texts the statistics library makes itself are printed as they are.
TEST(in_process, control_characters_of_carried_bucket_texts_are_printed_as_escapes)
{
    world w;
    // The stated bucket counts match the hist keys present, 2 and 1. "[1, 2)" shows that ordinary
    // characters around a control sequence stay as they are.
    w.container("5").statistics_result = dictionary({
        { "Histogram for free extents sizes, number of buckets is", 2 },
        { "free_extents_hist_0", "[1, 2)\x1B[2J" },
        { "free_extents_hist_1", "two\n\xC2\x9B" },
        { "Number of volumes", 1 },
        { "vol_1",
            dictionary({ { "Histogram for number of files per directory, number of buckets is", 1 },
                { "files_per_dir_hist_0", "\x7F" } }) },
    });
    install(w);
    const run_result r = run({ "-e" });
    EXPECT_EQ(r.status, 0);
    for (const char* line : {
             "\tFree extents histogram:\n\t\t[1, 2)\\x1B[2J\n\t\ttwo\\n\\u009B\n",
             "\t\tfile per direcotories hitogram:\n\t\t\t\\x7F\n",
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
    EXPECT_EQ(r.out.find_first_of("\x1B\x7F"), std::string::npos) << r.out;
}

// A run in a process that has run the tool before reads its options afresh and prints the same report.
TEST(in_process, runs_again_alike)
{
    world w;
    w.disk("disk0");
    w.container("5");
    install(w);
    const run_result extended = run({ "-e" });
    // The plain run stands between the two extended ones, so an option left over from the run
    // before it would show as a report equal to the extended one.
    const run_result plain = run({});
    const run_result again = run({ "--extended-statistics" });
    EXPECT_EQ(extended.status, 0);
    // The long option must give the very report of the short one, which also shows that earlier
    // runs left the installed registry as it was.
    EXPECT_EQ(again.out, extended.out);
    EXPECT_NE(plain.out, extended.out);
    EXPECT_NE(extended.out.find("\t\tfile sizes hitogram:\n\t\t\t[0, 1) bytes: 1\n"), std::string::npos);
    EXPECT_NE(extended.out.find("\tMain tier on disk0s5: size 10 blocks, 5 blocks free\n"
                                "\tCapacity tier on disk1s5: size 8 blocks, 4 blocks free\n"),
        std::string::npos);
}

} // namespace
