// What a recording holds and how it is written: the layout, every kind of value written so that it reads
// back as the same kind, and the registries that the format cannot hold.
#include "registry/model.h"
#include "registry/snapshot_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace {

// Installing replaces the one registry of the process, and it stays in place after the return;
// other tests read it through the registry calls. A failure is recorded without stopping the test,
// and the result is then an empty text.
std::string recorded(std::string_view snapshot)
{
    const support::Status reason = registry::install_snapshot_text(snapshot);
    EXPECT_TRUE(reason.ok()) << reason.message();
    const support::Result<std::string> text = registry::write_snapshot();
    EXPECT_TRUE(text.ok()) << text.message();
    return text.value_or("");
}

// Classes by name with their superclasses spelled out, match errors, then one entry a line with its
// members in one order; 3.0 is the integer 3, a fraction keeps its point, integers beyond both 64-bit
// ranges stay beyond them
// (-9223372036854775809 reads as the double -2^63, which as a plain literal would fit), control
// characters are escaped and other text is kept as it is.
constexpr const char* every_kind = R"j({
  "classes": {
    "Alpha": "IOService",
    "Unlisted": "IOService",
    "Zeta": "Alpha"
  },
  "match_errors": {
    "Alpha": 0,
    "Zeta": 5
  },
  "entries": [
    {"id": "a", "class": "Alpha", "name": "first", "properties": {"int": -7, "big": 18446744073709551615, "real": 3, "fraction": -0.5, "tiny": 1e-300, "huge": 100000000000000000000, "low": -9223372036854775809, "yes": true, "no": false, "nested": {"k": {}}, "indirect": {"$indirect": "hidden"}, "text": "tab\t quote\" back\\ nul\u0000 bell\u0007 del\u007f c1\u0085 line\u2028 é ✓"}},
    {"id": "z", "class": "Zeta", "parents": ["a"], "properties_error": 2, "driver": {"open_error": 3, "methods": {"28": {"error": 5, "output": {"tier_mode": 2, "main_size_blocks": -1, "main_free_blocks": 0, "capacity_size_blocks": 0, "capacity_free_blocks": 9}}, "7": {"output": {"tier_mode": 0, "main_size_blocks": 0, "main_free_blocks": 0, "capacity_size_blocks": 0, "capacity_free_blocks": 0}}}}, "space": {"free_extents": [1, 2], "volumes": [{"files": [0], "directories": [], "snapshots": 1, "root_tree_nodes": 0, "extentref_tree_nodes": 0, "extents": 0}]}, "statistics_result": {"n": 1}},
    {"id": "u", "class": "Unlisted", "parents": ["z", "a"], "properties": {}},
    {"id": "bare", "class": "IOService", "driver": {}}
  ]
}
)j";

// The input differs from the recording on purpose. Alpha has null for a superclass and is written
// with IOService, Unlisted is added because an entry uses it, and IOService itself is left out.
// Fields missing from a method's output or a volume are written as zeros, so method 7 gets five of
// them. The comment member is dropped, and the members of an entry come out in a fixed order.
TEST(snapshot_writer, writes_every_kind_of_value_as_it_reads_back)
{
    EXPECT_EQ(recorded(R"j({"classes": {"Zeta": "Alpha", "Alpha": null, "IOService": "Root"},
        "match_errors": {"Alpha": 0, "Zeta": 5},
        "entries": [
          {"id": "a", "class": "Alpha", "name": "first", "properties": {"int": -7, "big": 18446744073709551615,
            "real": 3.0, "fraction": -0.5, "tiny": 1e-300, "huge": 100000000000000000000,
            "low": -9223372036854775809, "yes": true, "no": false, "nested": {"k": {}},
            "indirect": {"$indirect": "hidden"},
            "text": "tab\t quote\" back\\ nul\u0000 bell\u0007 del\u007f c1\u0085 line\u2028 \u00e9 ✓"}},
          {"id": "z", "class": "Zeta", "parents": ["a"], "properties_error": 2, "driver": {"open_error": 3,
            "methods": {"28": {"error": 5, "output": {"tier_mode": 2, "main_size_blocks": -1,
              "capacity_free_blocks": 9}}, "7": {}}},
            "space": {"volumes": [{"files": [0], "snapshots": 1}], "free_extents": [1, 2]},
            "statistics_result": {"n": 1}, "comment": "not part of the registry"},
          {"id": "u", "class": "Unlisted", "parents": ["z", "a"], "properties": {}},
          {"id": "bare", "class": "IOService", "driver": {}}]})j"),
        every_kind);
    // A recording is its own recording: loading it and writing it again changes no byte.
    EXPECT_EQ(recorded(every_kind), every_kind);
}

// Each number converts after the round trip as it did before it: to the same integer, and exactly or not.
TEST(snapshot_writer, numbers_read_back_to_the_same_conversion)
{
    // Many of these sit where a double loses the difference. 2.99999999999999999999 rounds to 3
    // and 1e-400 to 0, so writing the rounded value would turn an inexact conversion into an exact
    // one. 9007199254740993.5 lies just above 2^53, where doubles no longer hold each integer, and
    // others lie at the ends of the signed and unsigned 64-bit ranges.
    const char* const literals[] = { "0", "-0", "3.0", "2.5", "-0.5", "1e-300", "1e-400", "-1e-400",
        "2.99999999999999999999", "3.00000000000000000001", "-2.99999999999999999999",
        "0.99999999999999999999", "9007199254740993.5", "9223372036854775807.3", "-9223372036854775807.3",
        "9223372036854775808.5", "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
        "18446744073709551616", "100000000000000000000000000000.5", "1e30", "-1e30", "1.5e3" };
    // Reads n from the first IOMedia entry of whatever registry is installed at the time of the
    // call. It returns the integer together with the flag that tells whether the conversion was
    // exact, as either may change alone.
    const auto conversion = [] {
        value_ref properties = nullptr;
        registry_iterator_t it = 0;
        EXPECT_EQ(registry_get_matching_services(registry_matching("IOMedia"), &it), KERNEL_SUCCESS);
        const registry_entry_t e = registry_iterator_next(it);
        EXPECT_EQ(registry_entry_properties(e, &properties), KERNEL_SUCCESS);
        std::int64_t n = 0;
        const bool exact = number_get_int64(dictionary_get_value(properties, "n"), &n);
        value_release(properties);
        registry_release(e);
        registry_release(it);
        return std::pair { n, exact };
    };
    for (const char* literal : literals) {
        SCOPED_TRACE(literal);
        const std::string first = recorded(
            std::string {
                R"j({"classes": {}, "entries": [{"id": "e", "class": "IOMedia", "properties": {"n": )j" }
            + literal + "}}]}");
        const auto before = conversion();
        // This call does more than compare: it installs the recording, and the conversion after it
        // reads that registry. If the two lines changed places, the original would be compared
        // with itself.
        EXPECT_EQ(recorded(first), first);
        EXPECT_EQ(conversion(), before);
    }
}

TEST(snapshot_writer, an_empty_registry)
{
    // Both empty containers stay on one line, and match_errors is left out altogether when there
    // are none.
    EXPECT_EQ(
        recorded(R"j({"classes": {}, "entries": []})j"), "{\n  \"classes\": {},\n  \"entries\": []\n}\n");
}

// Registries made in code that no snapshot could describe: the writer says so and leaves the text alone.
TEST(snapshot_writer, refuses_what_the_format_cannot_hold)
{
    struct refusal {
        const char* what;
        registry::property value;
        std::string error;
    };
    // JSON has no way to write infinity. The last case would be written without complaint but
    // change its kind: {"$indirect": "x"} loads as an indirect string, not as a dictionary with
    // one key.
    const refusal refusals[] = {
        { "a text that is not UTF-8", registry::property { std::string_view { "sd\xff\x01" } },
            "entry \"e\": the text \"sd\\xFF\\u0001\" is not UTF-8" },
        { "an infinite number", registry::property { HUGE_VAL },
            "entry \"e\": a number that is not finite has no JSON form" },
        { "a key that would read back as an indirect string",
            registry::property { registry::dictionary({ { "$indirect", "x" } }) },
            "entry \"e\": a dictionary key \"$indirect\" would read back as an indirect string" },
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        registry::registry_contents contents;
        // The reference points into contents, so it must not be used once contents has been moved
        // into install.
        auto& e = contents.entries.emplace_back();
        e.id = "e";
        e.class_name = "IOMedia";
        e.properties = registry::dictionary({ { "value", r.value } });
        ASSERT_TRUE(registry::install(std::move(contents)).ok());
        const support::Result<std::string> text = registry::write_snapshot();
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.message(), r.error);
        EXPECT_EQ(text.code(), support::Code::unsupported);
    }

    registry::registry_contents contents;
    auto& e = contents.entries.emplace_back();
    e.id = "c";
    e.class_name = "OrvexOXELContainer";
    e.driver = std::make_unique<registry::driver_record>();
    // Method 28 answers with 1, 2, 3 here. A snapshot stores a reply as the named fields of the
    // container information, such as tier_mode, so this one has no place in it. The message names
    // the entry and the method.
    e.driver->methods.push_back({ 28, { 0, { 1, 2, 3 } } });
    ASSERT_TRUE(registry::install(std::move(contents)).ok());
    EXPECT_EQ(registry::write_snapshot().message(),
        "entry \"c\": method 28: a reply other than the container information");
}

TEST(snapshot_writer, a_source_that_did_not_load_is_not_written)
{
    EXPECT_FALSE(registry::install_snapshot_text("{").ok());
    // The failed load is remembered. Writing then gives an error with its own code, not_found,
    // instead of a recording with no entries that would pass for a real one.
    const support::Result<std::string> text = registry::write_snapshot();
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.message(), "the registry's source could not be loaded");
    EXPECT_EQ(text.code(), support::Code::not_found);
}

TEST(snapshot_writer, tells_a_snapshot_from_other_text_without_installing_it)
{
    const std::string snapshot
        = R"j({"classes": {}, "entries": [{"id": "x", "class": "IOMedia", "name": "x"}]})j";
    ASSERT_TRUE(registry::install_snapshot_text(snapshot).ok());
    EXPECT_TRUE(registry::check_snapshot(snapshot).ok());
    EXPECT_EQ(registry::check_snapshot("notes\n").code(), support::Code::invalid_input);
    // The text is valid JSON but lacks classes, which even a snapshot without any classes spells
    // out as an empty object.
    EXPECT_FALSE(registry::check_snapshot(R"j({"entries": []})j").ok()) << "JSON, but not a snapshot";
    const std::string text = registry::write_snapshot().value_or("");
    // Had a check installed its text, the broken notes would have left a source that did not load,
    // and value_or would give an empty text without this id.
    EXPECT_NE(text.find("\"id\": \"x\""), std::string::npos) << "the installed registry stays";
}

} // namespace
