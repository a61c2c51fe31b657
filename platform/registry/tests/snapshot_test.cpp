// What a snapshot means: classes and matching, the order of keys and links, names, property errors,
// drivers, and how each JSON value becomes a property value.
#include "registry_test_support.h"

#include <cstring>
#include <limits>

namespace {

using namespace registry::testing;

// The listed classes form a chain, OrvexOXELMedia to IOMedia to StorageObject to IOService, so m
// answers to each name on it. Unlisted has no line in the table and hangs directly below
// IOService: it matches there and under its own name, but not under IOMedia.
TEST(snapshot, classes_derive_as_listed_and_unlisted_ones_from_IOService)
{
    load(
        R"j({"classes": {"StorageObject": "IOService", "IOMedia": "StorageObject", "OrvexOXELMedia": "IOMedia",
                          "IOService": "Root"},
              "entries": [{"id": "m", "name": "m", "class": "OrvexOXELMedia"},
                          {"id": "u", "name": "u", "class": "Unlisted"},
                          {"id": "s", "name": "s", "class": "IOService"},
                          {"id": "p", "name": "p", "class": "StorageObject"}]})j");
    EXPECT_EQ(matching("IOMedia"), (std::vector<std::string> { "m" }));
    EXPECT_EQ(matching("StorageObject"), (std::vector<std::string> { "m", "p" }));
    // The order is that of the entries in the file, not of their depth in the class tree.
    EXPECT_EQ(matching("IOService"), (std::vector<std::string> { "m", "u", "s", "p" }));
    EXPECT_EQ(matching("Root"), std::vector<std::string> {}); // IOService stays a root
    // A class nobody has is an empty result and not an error; a failed match would show as "(match
    // failed)".
    EXPECT_EQ(matching("Nothing"), std::vector<std::string> {});
    const registry_entry_t u = find("IOService", "u");
    EXPECT_TRUE(registry_conforms_to(u, "IOService"));
    EXPECT_TRUE(registry_conforms_to(u, "Unlisted"));
    EXPECT_FALSE(registry_conforms_to(u, "IOMedia"));
    registry_release(u);
}

// The class alone matches all four entries, so the property decides. Entry d has no properties and
// must drop out of each match that names one.
TEST(snapshot, a_match_requires_equal_property_values)
{
    load(R"j({"classes": {}, "entries": [
        {"id": "a", "name": "a", "class": "IOMedia", "properties": {"Whole": true, "Kind": {"x": 1, "y": "z"}}},
        {"id": "b", "name": "b", "class": "IOMedia", "properties": {"Whole": false, "Kind": {"y": "z", "x": 1.0}}},
        {"id": "c", "name": "c", "class": "IOMedia", "properties": {"Whole": 1}},
        {"id": "d", "name": "d", "class": "IOMedia"}]})j");
    // Entry c holds the number 1, which is not equal to true: values of different types do not
    // match.
    EXPECT_EQ(matching("IOMedia", "Whole", boolean_value(true)), (std::vector<std::string> { "a" }));
    EXPECT_EQ(matching("IOMedia", "Whole", boolean_value(false)), (std::vector<std::string> { "b" }));
    // Built with y before x, the order of b and the reverse of a. Both match, so the order of keys
    // does not count in a comparison, and b's 1.0 equals the integer 1.
    const registry::value kind = registry::dictionary({ { "y", "z" }, { "x", 1 } });
    EXPECT_EQ(matching("IOMedia", "Kind", kind.get()), (std::vector<std::string> { "a", "b" }));
}

TEST(snapshot, match_errors_answer_for_their_class_only)
{
    load(R"j({"classes": {"IOMedia": "IOService"}, "match_errors": {"IOMedia": 5, "IOService": 0},
              "entries": [{"id": "a", "name": "a", "class": "IOMedia"}]})j");
    registry_iterator_t it = 0;
    // Called directly because matching() turns a failure into "(match failed)" and would hide the
    // number. The 5 from the snapshot comes back unchanged.
    EXPECT_EQ(registry_get_matching_services(registry_matching("IOMedia"), &it), 5);
    // The error belongs to the class asked for, not to the entries found: a is an IOMedia, yet
    // asking for IOService still yields it. The 0 listed for IOService counts as no error.
    EXPECT_EQ(matching("IOService"), (std::vector<std::string> { "a" }));
    // Nothing here releases the matching dictionary given to the refused match, and the ledger
    // must be empty all the same.
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

// A callback for dictionary_apply whose context is a vector of strings. It copies the key's text,
// so the list outlives the dictionary. It needs keys with directly readable text, since
// string_get_cstring_ptr can return null, as it does for an indirect string.
void collect_key(value_ref key, value_ref, void* keys)
{
    static_cast<std::vector<std::string>*>(keys)->emplace_back(string_get_cstring_ptr(key));
}

TEST(snapshot, keys_and_links_keep_the_order_of_the_file)
{
    // c1 names p2 before the file has defined it, so a parent may be an entry that comes later.
    // The keys z, a, m and k2, k1 are out of alphabetical order, so sorting them anywhere would
    // show.
    load(R"j({"classes": {}, "entries": [
        {"id": "p1", "name": "p1", "class": "X"},
        {"id": "c1", "name": "c1", "class": "X", "parents": ["p2", "p1"],
         "properties": {"z": 1, "a": {"k2": 1, "k1": 2}, "m": 3}},
        {"id": "p2", "name": "p2", "class": "X"},
        {"id": "c2", "name": "c2", "class": "X", "parents": ["p1"]}]})j");
    const registry_entry_t c1 = find("X", "c1");
    value_ref properties = nullptr;
    ASSERT_EQ(registry_entry_properties(c1, &properties), KERNEL_SUCCESS);
    std::vector<std::string> keys;
    dictionary_apply(properties, collect_key, &keys);
    // Appends to the same list, so the nested keys follow the three outer ones. The nested
    // dictionary is borrowed from properties and must be read before that is released.
    dictionary_apply(dictionary_get_value(properties, "a"), collect_key, &keys);
    EXPECT_EQ(keys, (std::vector<std::string> { "z", "a", "m", "k2", "k1" }));
    value_release(properties);

    registry_entry_t parent = 0;
    // With several parents, the single-parent call gives the first one listed: p2, although p1
    // stands earlier in the file.
    ASSERT_EQ(registry_entry_parent(c1, "IOService", &parent), KERNEL_SUCCESS);
    registry_name_t name;
    registry_entry_name(parent, name);
    EXPECT_STREQ(name, "p2");
    registry_release(parent);
    registry_iterator_t it = 0;
    ASSERT_EQ(registry_entry_parent_iterator(c1, "IOService", &it), KERNEL_SUCCESS);
    EXPECT_EQ(names(it), (std::vector<std::string> { "p2", "p1" }));
    // An unknown plane is a plain failure, distinct from the KERNEL_NO_SUCH_ENTRY that p1 gets
    // below for having no parent in a plane that exists.
    EXPECT_EQ(registry_entry_parent(c1, "DevicePlane", &parent), KERNEL_FAILURE);

    const registry_entry_t p1 = find("X", "p1");
    ASSERT_EQ(registry_entry_child_iterator(p1, "IOService", &it), KERNEL_SUCCESS);
    // Children come in the order their own entries stand in the file, c1 before c2.
    EXPECT_EQ(names(it), (std::vector<std::string> { "c1", "c2" }));
    EXPECT_EQ(registry_entry_parent(p1, "IOService", &parent), KERNEL_NO_SUCH_ENTRY);
    registry_release(p1);
    registry_release(c1);
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

// A parent named twice is one link: the child is yielded once from either side.
TEST(snapshot, a_parent_listed_twice_is_one_parent)
{
    // v repeats c with another parent between, w repeats it directly after itself, so both spaced
    // and adjacent repeats are covered.
    load(R"j({"classes": {}, "entries": [
        {"id": "c", "name": "c", "class": "X"},
        {"id": "v", "name": "v", "class": "X", "parents": ["c", "o", "c"]},
        {"id": "o", "name": "o", "class": "X"},
        {"id": "w", "name": "w", "class": "X", "parents": ["c", "c"]}]})j");
    const registry_entry_t c = find("X", "c");
    const registry_entry_t v = find("X", "v");
    registry_iterator_t it = 0;
    ASSERT_EQ(registry_entry_child_iterator(c, "IOService", &it), KERNEL_SUCCESS);
    EXPECT_EQ(names(it), (std::vector<std::string> { "v", "w" }));
    ASSERT_EQ(registry_entry_parent_iterator(v, "IOService", &it), KERNEL_SUCCESS);
    // The first mention fixes the place: c, o, c becomes c, o and not o, c.
    EXPECT_EQ(names(it), (std::vector<std::string> { "c", "o" }));
    registry_release(v);
    registry_release(c);
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

// One byte-order mark may lead the file; places in messages are counted after it.
TEST(snapshot, a_leading_byte_order_mark_is_passed_over)
{
    // The last hex escape ends at the brace because a brace is no hex digit. Text starting with a
    // letter from a to f would be swallowed into the escape.
    load("\xEF\xBB\xBF{\"classes\": {}, \"entries\": [{\"id\": \"a\", \"name\": \"a\", \"class\": \"X\"}]}");
    EXPECT_EQ(matching("X"), (std::vector<std::string> { "a" }));
    // Only the first mark is skipped. The second is read as the start of a value and refused, at
    // column 1 because the first mark is not counted.
    const auto reason = registry::install_snapshot_text("\xEF\xBB\xBF\xEF\xBB\xBF{}");
    ASSERT_FALSE(reason.ok());
    EXPECT_EQ(reason.message(), "line 1, column 1: expected a JSON value");
}

TEST(snapshot, names_and_property_errors)
{
    // 200 bytes, well over the 127 that fit. Entry c has 126 of them and then a two-byte character
    // that would end at byte 128, so its name stops at 126 instead of keeping half the character.
    const std::string long_name(200, 'n');
    load(R"j({"classes": {}, "entries": [
        {"id": "a", "class": "X", "properties_error": 2, "properties": {"Kept": 1}},
        {"id": "b", "class": "X", "name": ")j"
        + long_name + R"j("},
        {"id": "c", "class": "X", "name": ")j"
        + long_name.substr(0, 126) + R"j(\u00e9 and more"}]})j");
    // A name is cut before the character that does not fit whole in 127 bytes.
    EXPECT_EQ(matching("X"),
        (std::vector<std::string> { "(no name)", long_name.substr(0, 127), long_name.substr(0, 126) }));

    // Taken by position rather than with find(), because a has no name to be found by. Both
    // entries stay usable after the iterator is released, since each is held by its own reference.
    registry_iterator_t it = 0;
    ASSERT_EQ(registry_get_matching_services(registry_matching("X"), &it), KERNEL_SUCCESS);
    const registry_entry_t a = registry_iterator_next(it);
    const registry_entry_t b = registry_iterator_next(it);
    registry_release(it);
    registry_name_t name;
    EXPECT_EQ(registry_entry_name(a, name), KERNEL_FAILURE);
    value_ref properties = nullptr;
    // The 2 given as properties_error answers only a request for the whole dictionary. Reading the
    // single key "Kept" below still succeeds.
    EXPECT_EQ(registry_entry_properties(a, &properties), KERNEL_NOT_PERMITTED);
    value_ref kept = registry_entry_property(a, "Kept");
    EXPECT_NE(kept, nullptr);
    value_release(kept);
    ASSERT_EQ(registry_entry_properties(b, &properties), KERNEL_SUCCESS);
    // An entry without "properties" has an empty dictionary, not an error, and the caller releases
    // it as usual.
    EXPECT_EQ(dictionary_get_count(properties), 0U);
    value_release(properties);
    registry_release(a);
    registry_release(b);
}

TEST(snapshot, drivers_answer_their_methods)
{
    load(R"j({"classes": {}, "entries": [
        {"id": "plain", "name": "plain", "class": "X"},
        {"id": "closed", "name": "closed", "class": "X", "driver": {"open_error": 5}},
        {"id": "busy", "name": "busy", "class": "X", "driver": {"methods": {"28": {"error": 77}}}},
        {"id": "full", "name": "full", "class": "X", "driver": {"methods": {
            "28": {"output": {"tier_mode": 2, "capacity_free_blocks": -9, "main_size_blocks": 100}}}}}]})j");
    // Runs one whole exchange on the named entry: find, open, call, close, release. It returns the
    // first status that is not success, so a refused open and a failing method both come back
    // through kr. When the open fails, out and written keep what they held before.
    const auto call = [](const char* name, std::uint32_t method, std::size_t capacity,
                          std::vector<std::int64_t>& out, std::size_t& written) {
        const registry_entry_t e = find("X", name);
        registry_connection_t c = 0;
        kernel_return_t kr = registry_open_connection(e, registry_task_self(), 0, &c);
        if (kr == KERNEL_SUCCESS) {
            // Thirteen words of a pattern, so that words the reply did not touch can be told from
            // words it set to zero.
            out.assign(13, 0x55);
            // Goes in as the room offered and comes back as the number of bytes written.
            written = capacity;
            kr = registry_call_struct_method(c, method, nullptr, 0, out.data(), &written);
            registry_close_connection(c);
        }
        registry_release(e);
        return kr;
    };
    std::vector<std::int64_t> out;
    std::size_t written = 0;
    EXPECT_EQ(call("plain", 28, 104, out, written), KERNEL_UNSUPPORTED);
    // open_error refuses the connection itself, so the method is not reached.
    EXPECT_EQ(call("closed", 28, 104, out, written), KERNEL_BUSY);
    // Here the connection opens and the method fails; its error number is passed on as it stands
    // in the snapshot.
    EXPECT_EQ(call("busy", 28, 104, out, written), 77);
    // The driver lists only method 28, so its neighbour 27 is unsupported.
    EXPECT_EQ(call("full", 27, 104, out, written), KERNEL_UNSUPPORTED);
    ASSERT_EQ(call("full", 28, 104, out, written), KERNEL_SUCCESS);
    EXPECT_EQ(written, 104U);
    // Thirteen words of eight bytes make the 104. Each field has a fixed place whatever its order
    // in the JSON: tier_mode is word 0, main_size_blocks word 1 and capacity_free_blocks word 4,
    // negative values included. Words the snapshot does not name are zero.
    EXPECT_EQ(out, (std::vector<std::int64_t> { 2, 100, 0, 0, -9, 0, 0, 0, 0, 0, 0, 0, 0 }));
    // With room for 16 bytes the reply is cut to its first two words and still succeeds. Word 2
    // keeps the pattern, so nothing was written beyond the room offered.
    ASSERT_EQ(call("full", 28, 16, out, written), KERNEL_SUCCESS);
    EXPECT_EQ(written, 16U);
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(out[2], 0x55);

    const registry_entry_t e = find("X", "plain");
    registry_connection_t c = 0;
    // The open accepts only this process's own task and, on the next line, only connection type 0.
    // Neither call yields a connection, so there is none to close.
    EXPECT_EQ(registry_open_connection(e, registry_task_self() + 1, 0, &c), KERNEL_NOT_PERMITTED);
    EXPECT_EQ(registry_open_connection(e, registry_task_self(), 1, &c), KERNEL_UNSUPPORTED);
    registry_release(e);
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

// json is the number as written in the snapshot, converted what number_get_int64 must store, and
// exact what it must return. An inexact number still stores a value, so both are checked for each
// case.
struct number_case {
    const char* json;
    std::int64_t converted;
    bool exact;
};

TEST(snapshot, numbers_convert_to_signed_64_bits)
{
    // Fractions are cut toward zero: 2.5 gives 2 and -2.5 gives -2. Numbers out of range stop at
    // the nearest limit, except that integers from 2^63 to 2^64 - 1 keep their bits and so turn
    // negative, the largest becoming -1. An exponent or a fraction does not itself make a number
    // inexact: 12.50e1 is exactly 125. 9007199254740993 is 2^53 + 1, which no double can hold, so
    // a conversion through double would lose its last digit.
    const number_case cases[] = {
        { "42", 42, true },
        // Plain integers around the lengths that are read eight digits at a time.
        { "1234567", 1234567, true },
        { "12345678", 12345678, true },
        { "10000000009", 10000000009, true },
        { "123456789012345678", 123456789012345678, true },
        { "9223372036854775807", std::numeric_limits<std::int64_t>::max(), true },
        { "1234567.5", 1234567, false },
        { "12345678e1", 123456780, true },
        { "-9223372036854775808", std::numeric_limits<std::int64_t>::min(), true },
        { "9223372036854775808", std::numeric_limits<std::int64_t>::min(), false }, // two's-complement bits
        { "18446744073709551615", -1, false },
        { "123456789012345678901234567890", std::numeric_limits<std::int64_t>::max(), false },
        { "-9223372036854775809", std::numeric_limits<std::int64_t>::min(), false },
        { "2.5", 2, false },
        { "-2.5", -2, false },
        { "3.0", 3, true },
        { "1e3", 1000, true },
        { "1e300", std::numeric_limits<std::int64_t>::max(), false },
        { "-1e300", std::numeric_limits<std::int64_t>::min(), false },
        { "-0", 0, true },
        // Exactness comes from the digits, not from the nearest double.
        { "2.0000000000000001", 2, false },
        { "0.99999999999999999", 0, false },
        { "-0.99999999999999999", 0, false },
        { "9007199254740993.0", 9007199254740993, true },
        { "900719925474099.3e1", 9007199254740993, true },
        { "12.50e1", 125, true },
        { "0.0e-5", 0, true },
        { "9223372036854775807.0", std::numeric_limits<std::int64_t>::max(), true },
        // Beyond the double range: an inexact number, not a refused file.
        { "1e999", std::numeric_limits<std::int64_t>::max(), false },
        { "-1e999", std::numeric_limits<std::int64_t>::min(), false },
        { "1e-999", 0, false },
        { "1e99999999999999999999", std::numeric_limits<std::int64_t>::max(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Each round loads a new snapshot in place of the last one, with the value and entry of
        // the round before already released.
        load(
            std::string {
                R"j({"classes": {}, "entries": [{"id": "a", "name": "a", "class": "X", "properties": {"N": )j" }
            + c.json + "}}]}");
        const registry_entry_t a = find("X", "a");
        value_ref n = registry_entry_property(a, "N");
        // No case expects 7, so a conversion that stored nothing would fail the comparison below.
        std::int64_t converted = 7;
        EXPECT_EQ(value_get_type(n), value_type_number);
        EXPECT_EQ(number_get_int64(n, &converted), c.exact);
        EXPECT_EQ(converted, c.converted);
        value_release(n);
        registry_release(a);
    }
}

// An indirect string is written as a dictionary with the single key "$indirect" but is a string to
// its readers: its type is string, and it differs only in having no direct pointer to its text.
TEST(snapshot, strings_booleans_and_indirect_strings)
{
    load(R"j({"classes": {}, "entries": [{"id": "a", "name": "a", "class": "X", "properties": {
        "Plain": "d\u00e9j\u00e0 \ud83d\ude00", "Hidden": {"$indirect": "behind"}, "Yes": true, "No": false}}]})j");
    const registry_entry_t a = find("X", "a");
    value_ref plain = registry_entry_property(a, "Plain");
    value_ref hidden = registry_entry_property(a, "Hidden");
    value_ref yes = registry_entry_property(a, "Yes");
    value_ref no = registry_entry_property(a, "No");
    EXPECT_STREQ(string_get_cstring_ptr(plain), "d\xc3\xa9j\xc3\xa0 \xf0\x9f\x98\x80");
    // Null here does not mean an empty or missing string. A caller has to fall back on
    // string_get_cstring, which copies the text out below.
    EXPECT_EQ(string_get_cstring_ptr(hidden), nullptr);
    char buffer[16];
    EXPECT_TRUE(string_get_cstring(hidden, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "behind");
    EXPECT_TRUE(string_equal(hidden, "behind"));
    EXPECT_EQ(value_get_type(hidden), value_type_string);
    EXPECT_TRUE(boolean_get_value(yes));
    EXPECT_FALSE(boolean_get_value(no));
    EXPECT_EQ(value_get_type(no), value_type_boolean);
    // registry_entry_property hands over a reference each time, so all four values are released
    // before the ledger is compared.
    for (value_ref v : { plain, hidden, yes, no }) {
        value_release(v);
    }
    registry_release(a);
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

// One list as JSON and the numbers it must give; the test puts the same text into two fields.
struct integer_list_case {
    const char* json;
    std::vector<std::int64_t> values;
};

// Lists of sizes mix the integers read on the quick path (plain, up to 18 digits, after a comma and any
// white space) with those that are not; each element keeps its value and its place.
TEST(snapshot, integer_lists_keep_every_element_in_order)
{
    // The third list puts white space before and after commas and a line end before the bracket.
    // In the sixth, 18 digits are followed by 19 and then by a single digit, so reading leaves the
    // quick path and returns to it. The last begins with 1e2 and 2.0, which are whole numbers
    // though not written as plain integers.
    const integer_list_case cases[] = {
        { "[]", {} },
        { "[ 5 ]", { 5 } },
        { "[1,2 , 3,\n\t4\r\n]", { 1, 2, 3, 4 } },
        { "[0, 7, 0]", { 0, 7, 0 } },
        { "[1234567, 12345678, 123456789]", { 1234567, 12345678, 123456789 } },
        { "[123456789012345678, 1234567890123456789, 6]", { 123456789012345678, 1234567890123456789, 6 } },
        { "[1e2, 2.0, 3, 9223372036854775807]", { 100, 2, 3, std::numeric_limits<std::int64_t>::max() } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        load(std::string {
                 R"j({"classes": {}, "entries": [{"id": "a", "name": "a", "class": "X", "space": )j" }
            + R"j({"free_extents": [3, 1], "volumes": [{"files": )j" + c.json + R"j(, "directories": )j"
            + c.json + "}]}}]}");
        const registry_entry_t a = find("X", "a");
        // A borrowed pointer that the test does not release; it is read before the entry is let
        // go.
        const registry::container_space* space = registry::entry_space(a);
        ASSERT_NE(space, nullptr);
        EXPECT_EQ(space->free_extents, (std::vector<std::int64_t> { 3, 1 }));
        // An assertion that stops the test, because the lines below index the first volume and
        // must not run on an empty list.
        ASSERT_EQ(space->volumes.size(), 1U);
        EXPECT_EQ(space->volumes[0].files, c.values);
        EXPECT_EQ(space->volumes[0].directories, c.values);
        registry_release(a);
    }
}

// A key may come again in a dictionary nested in one that holds it, and in the dictionaries beside it; a
// large dictionary finds each of its keys.
TEST(snapshot, a_key_is_one_dictionarys_once)
{
    // Forty keys, k0 to k39, each holding its own index, so that a lookup landing on the wrong key
    // gives a wrong number.
    std::string large;
    for (int i = 0; i < 40; ++i) {
        large += (i == 0 ? "\"k" : ", \"k") + std::to_string(i) + "\": " + std::to_string(i);
    }
    // Every N has a different value, 1 to 5, so a lookup that strayed into an outer, inner or
    // neighbouring dictionary would be seen. E also comes twice, once in D and once in F.
    load(R"j({"classes": {}, "entries": [{"id": "a", "name": "a", "class": "X", "properties": {"N": 1, )j"
         R"j("D": {"N": 2, "E": {"N": 3}}, "F": {"N": 4, "E": {"N": 5}}, "L": {)j"
        + large + "}}}]}");
    const registry_entry_t a = find("X", "a");
    const auto number_at = [](value_ref d, const char* key) {
        // No key in this snapshot holds -1, so it cannot pass for a value that was read.
        std::int64_t n = -1;
        number_get_int64(dictionary_get_value(d, key), &n);
        return n;
    };
    value_ref n = registry_entry_property(a, "N");
    value_ref d = registry_entry_property(a, "D");
    value_ref f = registry_entry_property(a, "F");
    value_ref l = registry_entry_property(a, "L");
    std::int64_t top = -1;
    EXPECT_TRUE(number_get_int64(n, &top));
    EXPECT_EQ(top, 1);
    EXPECT_EQ(number_at(d, "N"), 2);
    EXPECT_EQ(number_at(dictionary_get_value(d, "E"), "N"), 3);
    EXPECT_EQ(number_at(f, "N"), 4);
    EXPECT_EQ(number_at(dictionary_get_value(f, "E"), "N"), 5);
    EXPECT_EQ(dictionary_get_count(l), 40U);
    // Looked up from the last key to the first, against the order of the file, so finding them
    // cannot depend on asking in sequence.
    for (int i = 39; i >= 0; --i) {
        EXPECT_EQ(number_at(l, ("k" + std::to_string(i)).c_str()), i);
    }
    // Only the four values from registry_entry_property are released. The nested E dictionaries
    // came from dictionary_get_value and belong to D and F.
    for (value_ref v : { n, d, f, l }) {
        value_release(v);
    }
    registry_release(a);
}

// Past the first few thousand distinct keys, new keys are each dictionary's own: the same own key may
// come in dictionaries beside and inside each other, beside shared keys, and each is found again.
TEST(snapshot, keys_past_the_shared_ones_are_found_in_their_dictionaries)
{
    std::string filler;
    std::string large;
    for (int i = 0; i < 5000; ++i) {
        filler += (i == 0 ? "\"f" : ", \"f") + std::to_string(i) + "\": " + std::to_string(i);
    }
    for (int i = 0; i < 40; ++i) {
        // Each piece begins with a comma because the text is appended after "y": 5, not at the
        // start of a dictionary.
        large += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
    }
    // F has to come first: its 5000 keys use up the sharing, so x, y and the k keys after it are
    // new and become their dictionaries' own, while f0 is already shared. x then appears in A, in
    // B inside it, in C beside it and in the properties of another entry, with the values 1, 3, 4
    // and 6.
    load(R"j({"classes": {}, "entries": [{"id": "a", "name": "a", "class": "X", "properties": {"F": {)j"
        + filler + R"j(}, "A": {"x": 1, "f0": 2, "B": {"x": 3}}, "C": {"x": 4, "y": 5)j" + large
        + R"j(}}}, {"id": "b", "name": "b", "class": "X", "properties": {"x": 6}}]})j");
    const auto number_at = [](value_ref d, const char* key) {
        std::int64_t n = -1;
        number_get_int64(dictionary_get_value(d, key), &n);
        return n;
    };
    const registry_entry_t a = find("X", "a");
    const registry_entry_t b = find("X", "b");
    value_ref f = registry_entry_property(a, "F");
    value_ref d = registry_entry_property(a, "A");
    value_ref c = registry_entry_property(a, "C");
    value_ref x = registry_entry_property(b, "x");
    EXPECT_EQ(dictionary_get_count(f), 5000U);
    // The first and last filler keys and two neighbours between them, so that keys from early and
    // late in the filling are both looked up.
    for (const int i : { 0, 4095, 4096, 4999 }) {
        EXPECT_EQ(number_at(f, ("f" + std::to_string(i)).c_str()), i);
    }
    EXPECT_EQ(number_at(d, "x"), 1);
    // f0 is 0 in F and 2 here: the key may be shared between dictionaries, but its value is not.
    EXPECT_EQ(number_at(d, "f0"), 2);
    EXPECT_EQ(number_at(dictionary_get_value(d, "B"), "x"), 3);
    EXPECT_EQ(number_at(c, "x"), 4);
    EXPECT_EQ(number_at(c, "y"), 5);
    // x, y and the forty k keys. With this many own keys C is the large case, A and B the small
    // ones.
    EXPECT_EQ(dictionary_get_count(c), 42U);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(number_at(c, ("k" + std::to_string(i)).c_str()), i);
    }
    std::int64_t n = -1;
    EXPECT_TRUE(number_get_int64(x, &n));
    EXPECT_EQ(n, 6);
    for (value_ref v : { f, d, c, x }) {
        value_release(v);
    }
    registry_release(a);
    registry_release(b);
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

} // namespace
