// Snapshots that do not follow the format: each is refused with one reason that says where it is wrong,
// and the registry then loads nothing and fails every match. The cases are files in malformed/: NAME.json
// is the snapshot, named for what is wrong with it, and NAME.reason the reason it is refused with.
#include "registry/model.h"
#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string contents_of(const std::filesystem::path& path)
{
    std::ifstream in { path, std::ios::binary };
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool every_match_fails()
{
    registry_iterator_t it = 0;
    return registry_get_matching_services(registry_matching("IOService"), &it) == KERNEL_FAILURE;
}

TEST(malformed, each_case_is_refused_with_its_reason)
{
    std::vector<std::filesystem::path> cases;
    for (const auto& item : std::filesystem::directory_iterator { MALFORMED_CASES }) {
        if (item.path().extension() == ".json") {
            cases.push_back(item.path());
        }
    }
    std::sort(cases.begin(), cases.end());
    ASSERT_FALSE(cases.empty());
    for (const auto& path : cases) {
        SCOPED_TRACE(path.filename().string());
        auto expected = contents_of(std::filesystem::path { path }.replace_extension(".reason"));
        ASSERT_FALSE(expected.empty()) << "no .reason file beside the case";
        expected.pop_back(); // the file's newline
        const auto reason = registry::install_snapshot_text(contents_of(path));
        ASSERT_FALSE(reason.ok());
        EXPECT_EQ(reason.message(), expected);
        EXPECT_TRUE(every_match_fails());
    }
}

// A cycle through many entries names a few of them and counts the rest, so the message stays short.
TEST(malformed, a_long_parent_cycle_is_named_in_a_short_line)
{
    constexpr int length = 10000;
    std::string text = R"j({"classes": {}, "entries": [)j";
    for (int i = 0; i < length; ++i) {
        text += (i == 0 ? "" : ",\n") + std::string { R"j({"id": "e)j" } + std::to_string(i)
            + R"j(", "class": "X", "parents": ["e)j" + std::to_string((i + 1) % length) + "\"]}";
    }
    const auto reason = registry::install_snapshot_text(text + "]}");
    ASSERT_FALSE(reason.ok());
    EXPECT_EQ(reason.message(),
        "line 10000, column 43: entry \"e9999\": parent cycle: \"e0\" -> \"e1\" -> \"e2\" -> \"e3\" -> "
        "\"e4\" "
        "-> \"e5\" -> ... (9994 more) -> \"e0\"");
}

TEST(malformed_file, is_reported_in_one_line_naming_the_file)
{
    const support::testing::TempDir tree;
    const std::string path = tree.write("bad.json", R"j({"classes": {}, "entries": [)j").string();
    ::testing::internal::CaptureStderr();
    const auto line = registry::install_snapshot(path);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.message(), "device registry: " + path + ": line 1, column 29: unexpected end of the file");
    EXPECT_EQ(err, line.message() + "\n");
    EXPECT_TRUE(every_match_fails());
}

// Past the first few thousand distinct keys, a new key is its dictionary's own rather than shared: a
// key twice is still refused where it comes the second time, among a few own keys, among many, beside
// shared keys and around a nested dictionary.
TEST(malformed, a_key_twice_past_the_shared_keys_is_refused_where_it_comes_again)
{
    // Filling a first dictionary with more distinct keys than are shared.
    std::string filler;
    for (int i = 0; i < 5000; ++i) {
        filler += (i == 0 ? "\"f" : ", \"f") + std::to_string(i) + "\": " + std::to_string(i);
    }
    std::string many;
    for (int i = 0; i < 20; ++i) {
        many += "\"m" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    }
    struct twice_case {
        const char* what;
        std::string dictionary; // the key at the start of its second line comes the second time
        const char* key;
    };
    const twice_case cases[] = {
        { "among a few own keys", R"j({"x1": 1, "x2": 2,
"x1": 3})j",
            "x1" },
        { "among many own keys", "{" + many + "\n\"m7\": 0}", "m7" },
        { "a shared key beside own ones", R"j({"x1": 1, "f0": 2, "x2": 3,
"f0": 4})j",
            "f0" },
        { "an own key around a dictionary that holds it", R"j({"x1": 1, "D": {"x1": 2, "x2": 3},
"x1": 4})j",
            "x1" },
        { "in the filling dictionary's own keys", "{" + filler + ",\n\"f4999\": 0}", "f4999" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reason = registry::install_snapshot_text(
            R"j({"classes": {}, "entries": [{"id": "a", "class": "X", "properties": {"F": {)j" + filler
            + "}, \"D\": " + c.dictionary + "}}]}");
        ASSERT_FALSE(reason.ok());
        EXPECT_EQ(reason.message(),
            std::string { "line 2, column 1: entry \"a\": duplicate key \"" } + c.key + "\"");
        EXPECT_TRUE(every_match_fails());
    }
}

// A path is outside text as well: its control characters are shown, not sent to the terminal.
TEST(malformed_file, a_path_with_control_characters_stays_one_visible_line)
{
    const support::testing::TempDir tree;
    const std::string dir = tree.path().string();
    ::testing::internal::CaptureStderr();
    const auto line = registry::install_snapshot(dir + "/new\nline\x1b[2J\x7f");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.message(),
        "device registry: " + dir + "/new\\nline\\u001B[2J\\u007F: No such file or directory");
    EXPECT_EQ(err, line.message() + "\n");
}

// A file without an end, such as a device, is refused at its first NUL byte instead of being read on.
TEST(malformed_file, a_device_that_never_ends_is_refused_at_its_first_nul)
{
    ::testing::internal::CaptureStderr();
    const auto line = registry::install_snapshot("/dev/zero");
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.message(), "device registry: /dev/zero: line 1, column 1: expected a JSON value");
    EXPECT_TRUE(every_match_fails());
}

// A bad snapshot after a good one leaves nothing of the good one behind.
TEST(malformed_file, replaces_what_was_loaded_before)
{
    ASSERT_TRUE(
        registry::install_snapshot_text(R"j({"classes": {}, "entries": [{"id": "a", "class": "IOMedia"}]})j")
            .ok());
    EXPECT_FALSE(every_match_fails());
    ASSERT_FALSE(registry::install_snapshot_text(
        R"j({"classes": {}, "entries": [{"id": "a", "class": "IOMedia"}, {"id": "a", "class": "IOMedia"}]})j")
                     .ok());
    EXPECT_TRUE(every_match_fails());
}

} // namespace
