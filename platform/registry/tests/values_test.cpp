// Property values and the ledger: copies into buffers, changes to dictionaries, the count of what is
// held, and the stop on a release of something not held.
#include "registry_test_support.h"

#include <string>
#include <vector>

namespace {

using namespace registry::testing;

// The size passed includes the closing NUL. Size 7 just holds the 6 bytes. Size 6 leaves room for
// 5, which would split the second é, so the copy stops after 4 bytes; size 4 leaves room for 3,
// which would split the first é, so only "ab" remains. A shortened copy is still terminated, and
// false tells the caller that text was lost.
TEST(values, a_copy_that_does_not_fit_keeps_whole_characters)
{
    value_ref s = string_create("ab\xc3\xa9\xc3\xa9"); // "abéé", 6 bytes
    char buffer[8];
    EXPECT_TRUE(string_get_cstring(s, buffer, 7));
    EXPECT_STREQ(buffer, "ab\xc3\xa9\xc3\xa9");
    EXPECT_FALSE(string_get_cstring(s, buffer, 6));
    EXPECT_STREQ(buffer, "ab\xc3\xa9");
    EXPECT_FALSE(string_get_cstring(s, buffer, 4));
    EXPECT_STREQ(buffer, "ab");
    value_release(s);
}

TEST(values, a_mutable_dictionary_replaces_in_place_and_keeps_its_order)
{
    value_ref d = dictionary_create_mutable();
    value_ref one = number_create(1);
    value_ref two = number_create(2);
    dictionary_set_value(d, "b", one);
    dictionary_set_value(d, "a", one);
    dictionary_set_value(d, "b", two);
    // The dictionary has its own hold on what was set, so the creator's holds can go before the
    // values are read back.
    value_release(one);
    value_release(two);
    EXPECT_EQ(dictionary_get_count(d), 2U);
    std::int64_t n = 0;
    number_get_int64(dictionary_get_value(d, "b"), &n);
    EXPECT_EQ(n, 2);
    std::vector<std::string> keys;
    dictionary_apply(
        d,
        [](value_ref key, value_ref, void* k) {
            // The applier is a plain function pointer, so the lambda can capture nothing and the
            // vector reaches it through the context argument. The key's text is copied here, which
            // lets the names outlive the dictionary.
            static_cast<std::vector<std::string>*>(k)->push_back(string_get_cstring_ptr(key));
        },
        &keys);
    // Setting "b" a second time changed its value but left it in first place.
    EXPECT_EQ(keys, (std::vector<std::string> { "b", "a" }));
    value_release(d);
    // Releasing the dictionary also gave back the replaced value and the two it still held.
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

TEST(values, a_large_dictionary_finds_every_key)
{
    std::string text
        = R"j({"classes": {}, "entries": [{"id": "a", "name": "a", "class": "X", "properties": {)j";
    // Builds "k0": 0, "k1": 1 and so on up to k99, with the comma put before each pair but the
    // first so that the JSON stays valid.
    for (int i = 0; i < 100; ++i) {
        text += (i == 0 ? "" : ", ") + ("\"k" + std::to_string(i) + "\": ") + std::to_string(i);
    }
    load(text + "}}]}");
    const registry_entry_t a = find("X", "a");
    value_ref properties = nullptr;
    ASSERT_EQ(registry_entry_properties(a, &properties), KERNEL_SUCCESS);
    for (int i = 0; i < 100; ++i) {
        std::int64_t n = -1;
        number_get_int64(dictionary_get_value(properties, ("k" + std::to_string(i)).c_str()), &n);
        EXPECT_EQ(n, i);
    }
    // A key just past the last one, sharing its prefix with real keys, must not be found.
    EXPECT_EQ(dictionary_get_value(properties, "k100"), nullptr);
    value_release(properties);
    registry_release(a);
}

TEST(values, calls_on_absent_or_other_kinds_answer_the_neutral_result)
{
    value_ref n = number_create(5);
    // The buffer starts with text so that the check below proves a failed copy empties it and does
    // not merely leave it alone.
    char buffer[4] = "xyz";
    EXPECT_EQ(dictionary_get_value(n, "k"), nullptr);
    EXPECT_EQ(dictionary_get_value(nullptr, "k"), nullptr);
    EXPECT_EQ(string_get_cstring_ptr(n), nullptr);
    EXPECT_FALSE(string_get_cstring(n, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(string_equal(n, "5"));
    EXPECT_FALSE(boolean_get_value(n));
    // Starts at 9 for the same reason: a failed read stores 0, so callers cannot count on a
    // default they set beforehand.
    std::int64_t out = 9;
    EXPECT_FALSE(number_get_int64(nullptr, &out));
    EXPECT_EQ(out, 0);
    dictionary_set_value(n, "k", n); // not a dictionary: nothing happens
    value_release(n);
}

TEST(ledger, counts_what_is_held_until_it_is_given_back)
{
    load(
        R"j({"classes": {}, "entries": [{"id": "a", "name": "a", "class": "X", "properties": {"K": "v"}}]})j");
    registry_iterator_t it = 0;
    // The matching dictionary is never released here, yet the ledger shows no values held
    // afterwards: the call takes over the caller's hold.
    ASSERT_EQ(registry_get_matching_services(registry_matching("X"), &it), KERNEL_SUCCESS);
    // The first count is of handles, here the iterator, and the second is of holds on values.
    EXPECT_EQ(registry::current_ledger(), (registry::ledger { 1, 0 }));
    const registry_entry_t a = registry_iterator_next(it);
    value_ref k = registry_entry_property(a, "K");
    value_ref again = value_retain(k);
    registry_connection_t c = 0;
    ASSERT_EQ(registry_open_connection(a, registry_task_self(), 0, &c), KERNEL_SUCCESS);
    // Three handles are held (iterator, entry, connection) and two value holds. k and again are
    // one value, but the retain counts separately and needs its own release.
    EXPECT_EQ(registry::current_ledger(), (registry::ledger { 3, 2 }));
    registry_close_connection(c);
    value_release(k);
    value_release(again);
    registry_release(a);
    registry_release(it);
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

// A dictionary made whole from its entries keeps their order, finds each key also once it is large enough
// to be indexed, and leaves out what a dictionary cannot hold.
TEST(values, a_dictionary_of_entries_keeps_them_in_order)
{
    std::vector<std::pair<registry::value, registry::value>> entries;
    // Room for the 20 good entries and the two below that are left out.
    entries.reserve(22);
    for (int i = 0; i < 20; ++i) {
        entries.emplace_back(registry::string("k" + std::to_string(i)), registry::number(i));
    }
    entries.emplace_back(registry::number(1), registry::number(1)); // a key that is not a string
    entries.emplace_back(registry::string("absent"), registry::value {});
    const registry::value d = registry::dictionary_of(std::move(entries));
    EXPECT_EQ(dictionary_get_count(d.get()), 20U);
    // Looking the keys up backwards means that a search which merely follows insertion order gains
    // nothing from it.
    for (int i = 19; i >= 0; --i) {
        std::int64_t n = -1;
        number_get_int64(dictionary_get_value(d.get(), ("k" + std::to_string(i)).c_str()), &n);
        EXPECT_EQ(n, i);
    }
    EXPECT_EQ(dictionary_get_value(d.get(), "absent"), nullptr);
    std::vector<std::string> keys;
    dictionary_apply(
        d.get(),
        [](value_ref key, value_ref, void* k) {
            static_cast<std::vector<std::string>*>(k)->push_back(string_get_cstring_ptr(key));
        },
        &keys);
    ASSERT_EQ(keys.size(), 20U);
    EXPECT_EQ(keys.front(), "k0");
    EXPECT_EQ(keys.back(), "k19");
    dictionary_set_value(d.get(), "k0", boolean_value(true)); // not mutable: nothing happens
    // The refused change leaves the number in place; had it gone through, the type would be
    // boolean.
    EXPECT_EQ(value_get_type(dictionary_get_value(d.get(), "k0")), value_type_number);
}

// The walk goes on over entries that only the dictionary held, whichever kind of dictionary it is.
TEST(values, an_applier_may_release_the_dictionary_it_walks)
{
    std::vector<std::pair<registry::value, registry::value>> entries;
    value_ref changing = dictionary_create_mutable();
    for (int i = 0; i < 3; ++i) {
        const std::string key = "k" + std::to_string(i);
        entries.emplace_back(registry::string(key), registry::number(i));
        value_ref n = number_create(i);
        dictionary_set_value(changing, key.c_str(), n);
        // Leaves the dictionary as the only holder, which is the case under test: its release must
        // not take away a value still to be visited.
        value_release(n);
    }
    struct walk {
        value_ref dictionary;
        std::vector<std::int64_t> seen;
    };
    // hand_out passes the hold to the caller as a bare reference, so both dictionaries arrive here
    // with one hold that the applier gives back.
    for (value_ref d : { registry::dictionary_of(std::move(entries)).hand_out(), changing }) {
        walk state { d, {} };
        dictionary_apply(
            d,
            [](value_ref, value_ref value, void* context) {
                auto* w = static_cast<walk*>(context);
                // Only the first call releases. Clearing the pointer keeps the second and third
                // calls from releasing again, which would stop the process.
                if (w->dictionary != nullptr) {
                    value_release(w->dictionary);
                    w->dictionary = nullptr;
                }
                std::int64_t n = -1;
                number_get_int64(value, &n);
                w->seen.push_back(n);
            },
            &state);
        // All three values were seen even though the dictionary was released during the visit to
        // the first.
        EXPECT_EQ(state.seen, (std::vector<std::int64_t> { 0, 1, 2 }));
    }
    EXPECT_EQ(registry::current_ledger(), registry::ledger {});
}

TEST(values, the_length_of_a_text_counts_the_bytes_after_a_nul)
{
    using namespace std::string_view_literals;
    const registry::value plain = registry::string("ab\xc3\xa9");
    // The sv literal carries its length of 3; a plain C string would end at the NUL and give only
    // "a".
    const registry::value with_nul = registry::string("a\0b"sv);
    const registry::value indirect = registry::indirect_string("abc");
    const registry::value number = registry::number(5);
    EXPECT_EQ(string_get_cstring_length(plain.get()), 4U);
    EXPECT_EQ(string_get_cstring_length(with_nul.get()), 3U);
    // An indirect string answers 0 although it was made from three characters, as do a number and
    // null. A length of 0 therefore does not prove that a text is empty.
    EXPECT_EQ(string_get_cstring_length(indirect.get()), 0U);
    EXPECT_EQ(string_get_cstring_length(number.get()), 0U);
    EXPECT_EQ(string_get_cstring_length(nullptr), 0U);
}

// Only text that its maker declared printable is known to be: plain text made otherwise says nothing.
TEST(values, only_a_string_made_printable_is_known_to_be)
{
    // The last two bytes are the UTF-8 form of §, so printable is not limited to ASCII.
    const registry::value printable = registry::printable_string("[1, 2) bytes: 3 \xC2\xA7");
    const registry::value plain = registry::string("[1, 2) bytes: 3");
    value_ref created = string_create("abc");
    const registry::value number = registry::number(5);
    EXPECT_TRUE(string_is_printable(printable.get()));
    EXPECT_STREQ(string_get_cstring_ptr(printable.get()), "[1, 2) bytes: 3 \xC2\xA7");
    EXPECT_FALSE(string_is_printable(plain.get()));
    EXPECT_FALSE(string_is_printable(created));
    EXPECT_FALSE(string_is_printable(number.get()));
    EXPECT_FALSE(string_is_printable(nullptr));
    value_release(created);
}

TEST(values_death, printable_text_with_a_control_character_is_refused_in_checked_builds)
{
    // One of each kind: ESC from the low controls, DEL, and U+0085, a control character that takes
    // two bytes in UTF-8 and would be missed by a check of single bytes below 0x20.
    for (const char* text : { "a\x1B[2J", "a\x7F", "a\xC2\x85" }) {
        // In builds with NDEBUG the statement simply runs and is not expected to die.
        EXPECT_DEBUG_DEATH(static_cast<void>(registry::printable_string(text)), "") << text;
    }
}

using ledger_death = ::testing::Test;

TEST(ledger_death, a_handle_released_twice_stops_the_process)
{
    load(R"j({"classes": {}, "entries": [{"id": "a", "class": "X"}]})j");
    registry_iterator_t it = 0;
    ASSERT_EQ(registry_get_matching_services(registry_matching("X"), &it), KERNEL_SUCCESS);
    const registry_entry_t a = registry_iterator_next(it);
    registry_release(it);
    registry_release(a);
    // The death checks run their statement in a child process, so this one keeps its state and can
    // go on to try the released iterator as well.
    EXPECT_DEATH(registry_release(a), "device registry: handle 1 is not held");
    EXPECT_DEATH(registry_iterator_next(it), "is not held");
}

// The string stays alive inside the dictionary, so its second release is caught, not a use after free.
TEST(ledger_death, a_value_released_twice_stops_the_process)
{
    value_ref d = dictionary_create_mutable();
    value_ref s = string_create("held");
    dictionary_set_value(d, "k", s);
    // Gives back the creator's hold. The one that remains belongs to the dictionary, so any
    // further release by the test is one too many.
    value_release(s);
    EXPECT_DEATH(value_release(s), "released more often than it was obtained");
    // Still valid, because the extra release happened only in the child process.
    value_release(d);
}

} // namespace
