// World files: a full world lands in the store, and a wrong one is refused with one line
// naming the file, the place and the fault, leaving the store as it was.
#include "edvira/objects.h"
#include "edvira/world.h"

#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace edvira {
namespace {

using support::testing::TempDir;

// Opens a store with an empty path and hands its ownership to the calling test, so nothing carries
// over between tests or between the cases of a table. Tests that need one world to outlive a
// store, limit its pages or look at the file with SQLite call Store::open with a real path
// instead. The usual path of a test is to open, optionally seed a known value, import, compare the
// message (empty means success), then read the store back.
std::unique_ptr<Store> open_store()
{
    Result<std::unique_ptr<Store>> opened = Store::open({});
    // An EXPECT and not an ASSERT, since gtest's ASSERT macros return without a value and so only
    // compile in functions returning void.
    EXPECT_TRUE(opened.ok()) << opened.message();
    // A unique_ptr cannot be copied, so it is moved out of the Result that holds it.
    return std::move(*opened);
}

// Puts one entry in each section and reads each back through the store's own accessors, so a
// section that was parsed but never written would show.
TEST(WorldTest, ImportsEverySection)
{
    // The activity names item i1 before the items section defines it, so the import has to accept
    // a reference to something later in the file.
    const char* world = R"({
      "user": {"roles": [1]},
      "browse_sync": true,
      "apps": [{"appIdentifier": "app.math", "bundleIdentifier": "org.example.math"}],
      "contexts": [{"objectID": "c1", "title": "Fractions", "type": 3, "appIdentifier": "app.math"}],
      "activities": [{"objectID": "a1", "parentObjectID": "c1", "dateLastModified": "2026-03-01T09:30:00Z",
                      "progress": 0.75, "duration": 3725, "primaryActivityItemIdentifier": null,
                      "additionalActivityItems": ["i1"]}],
      "items": [{"kind": "quantity", "objectID": "i1", "parentObjectID": "a1", "identifier": "pages",
                 "title": "Pages read", "dateCreated": "2026-03-01T09:00:00Z", "quantity": 7.5}],
      "faults": {"browseSyncWrite": {"error": true}, "currentUser": {"delay_ms": 150}}
    })";
    auto store = open_store();
    // Comparing the message with an empty text, not just asking for success, makes a failed run
    // print the import's own reason. ASSERT, as every later check reads what this import wrote.
    ASSERT_EQ(import_world_text(*store, world, "w.json").message(), "");
    EXPECT_EQ(*store->current_user_roles(), std::vector<std::int64_t> { 1 });
    EXPECT_TRUE(*store->browse_sync());
    EXPECT_EQ(*store->bundle_identifier_for_app("app.math"), "org.example.math");
    EXPECT_TRUE(store->fault("browseSyncWrite")->error);
    EXPECT_EQ(store->fault("currentUser")->delay_ms, 150);
    const Result<std::vector<Record>> activities = store->query(ObjectType::activity, nullptr, {}, 0);
    ASSERT_TRUE(activities.ok());
    ASSERT_EQ(activities->size(), 1U);
    const auto& activity = std::get<ActivityRecord>(activities->front());
    // Seconds since 1970 in UTC: 2026-03-01T00:00:00Z is 1772323200, and 9 h 30 min adds 34200.
    EXPECT_EQ(activity.date_last_modified, 1772357400.0);
    // The key is present with a JSON null, which has to read as no value and not as an empty text.
    EXPECT_FALSE(activity.primary_item_identifier.has_value());
    // The file gives only the identifier "i1"; the query answers with the whole item record, so
    // its quantity of 7.5 can be read from the activity.
    ASSERT_EQ(activity.additional_items.size(), 1U);
    EXPECT_EQ(activity.additional_items[0].quantity, 7.5);
}

// Keeps two states apart: a null user leaves no user at all, while an empty user object is a user
// whose list of roles is empty.
TEST(WorldTest, MissingKeysAreEmptyAndNullUserIsNoUser)
{
    auto store = open_store();
    // The activity without a single key must be accepted too: no key of an activity is required.
    ASSERT_EQ(import_world_text(*store, R"({"user": null, "activities": [{}]})", "w.json").message(), "");
    // The accessor answers a Result around an optional: the arrow passes the Result, and
    // has_value() then tells whether there is a user.
    EXPECT_FALSE(store->current_user_roles()->has_value());
    EXPECT_FALSE(*store->browse_sync());
    ASSERT_EQ(import_world_text(*store, R"({"user": {}})", "w.json").message(), "");
    // Equal only if the optional holds a value, so having no user would fail here although the
    // expected list is empty.
    EXPECT_EQ(*store->current_user_roles(), std::vector<std::int64_t> {});
}

// Runs each wrong world against a store of its own that already has a user, then checks the start
// of the message, that it is one line, and that the user is still there.
TEST(WorldTest, RefusesWrongWorldsNamingThePlace)
{
    struct Case {
        std::string json;
        const char* message;
    };
    // Lines and columns count from 1 and point at the first byte of the offending token. In
    // {"extra": {"deep": [1, 1e400]}} the number 1e400 starts at column 24. Where input ends too
    // soon, the place is just past the last byte: 24 bytes ending in "sco give column 25. Wrong
    // values are named by path instead, with array indexes from 0. The last date is half past
    // midnight at +01:00, which is 23:30 UTC on the last day of the year 0.
    const std::vector<Case> cases = {
        { "{\n  \"user\": {\"roles\": [1]},\n  oops\n}", "w.json: line 3, column 3: " },
        { "", "w.json: line 1, column 1: " },
        { "[]", "w.json: top level: expected an object" },
        { R"({"user": {"roles": "teacher"}})", "w.json: user.roles: expected an array" },
        { R"({"user": {"roles": [1, "2"]}})", "w.json: user.roles[1]: expected a whole number" },
        { R"({"browse_sync": "yes"})", "w.json: browse_sync: expected true or false" },
        { R"({"contexts": [{}, {"type": 1.5}]})", "w.json: contexts[1].type: expected a whole number" },
        { R"({"activities": [{"progress": "half"}]})", "w.json: activities[0].progress: expected a number" },
        { R"({"activities": [{"dateLastModified": "yesterday"}]})",
            "w.json: activities[0].dateLastModified: expected an RFC 3339 date, got \"yesterday\"" },
        { R"({"activities": [{"additionalActivityItems": [1]}]})",
            "w.json: activities[0].additionalActivityItems[0]: expected a text" },
        { R"({"items": [{"kind": "grade"}]})",
            "w.json: items[0].kind: expected \"score\", \"quantity\" or \"binary\"" },
        { R"({"items": [{"kind": "binary", "value": 1}]})",
            "w.json: items[0].value: expected true or false" },
        { R"({"faults": {"query:EDVUser": {}}})", "w.json: faults.query:EDVUser: unknown operation" },
        { R"({"faults": {"currentUser": {"delay_ms": -1}}})",
            "w.json: faults.currentUser.delay_ms: expected a delay of 0 or more" },
        // A text one byte longer than a world may hold, wherever it stands.
        { R"({"items": [{"kind": "score", "title": ")" + std::string(4097, 't') + R"("}]})",
            "w.json: items[0].title: expected a text of at most 4096 bytes" },
        { R"({"contexts": [{"objectID": ")" + std::string(4097, 'c') + R"("}]})",
            "w.json: contexts[0].objectID: expected a text of at most 4096 bytes" },
        { R"({"activities": [{"additionalActivityItems": ["a", ")" + std::string(4097, 'i') + R"("]}]})",
            "w.json: activities[0].additionalActivityItems[1]: expected a text of at most 4096 bytes" },
        { R"({"apps": {}})", "w.json: apps: expected an array" },
        // Numbers beyond a double's range, wherever they stand, and whole numbers beyond 64 bits.
        { R"({"extra": {"deep": [1, 1e400]}})", "w.json: line 1, column 24: number out of range" },
        { R"({"activities": [{"progress": -2e308}]})", "w.json: line 1, column 30: number out of range" },
        { R"({"extra": 1)" + std::string(400, '0') + "}", "w.json: line 1, column 11: number out of range" },
        { R"({"user": {"roles": [18446744073709551615]}})",
            "w.json: user.roles[0]: expected a whole number from -9223372036854775808 to "
            "9223372036854775807" },
        { R"({"contexts": [{"type": -9223372036854775809}]})",
            "w.json: contexts[0].type: expected a whole number from -9223372036854775808 to "
            "9223372036854775807" },
        { R"({"items": [{"kind": "binary", "valueType": 18446744073709551615}]})",
            "w.json: items[0].valueType: expected a whole number from -9223372036854775808 to "
            "9223372036854775807" },
        // A delay longer than a day, and one whose milliseconds would not fit the clock's units.
        { R"({"faults": {"currentUser": {"delay_ms": 86400001}}})",
            "w.json: faults.currentUser.delay_ms: expected a delay of at most a day (86400000)" },
        { R"({"faults": {"currentUser": {"delay_ms": 9223372036854775807}}})",
            "w.json: faults.currentUser.delay_ms: expected a delay of at most a day (86400000)" },
        // Syntax faults keep their own reason and place.
        { "{\"items\": [{\"title\": \"ok \xC3\x28\"}]}", "w.json: line 1, column 26: invalid UTF-8" },
        { "{\"items\": [{\"title\": \"\xED\xA0\x80\"}]}", "w.json: line 1, column 23: invalid UTF-8" },
        { R"({"items": [{"kind": "sco)", "w.json: line 1, column 25: unexpected end of input" },
        { "{\"a\": [1,\n 2,\n", "w.json: line 3, column 1: unexpected end of input" },
        { R"({"a": "\ud800"})", "w.json: line 1, column 8: invalid \\u escape" },
        { R"({"a": 1} {})",
            "w.json: line 1, column 10: unexpected character '{'; expected the end of input" },
        { std::string(2000, '['), "w.json: line 1, column 1001: nested deeper than 1000 levels" },
        // A syntax fault later in the file is named before an earlier wrong value.
        { R"({"browse_sync": "yes", "a": })", "w.json: line 1, column 29: unexpected character '}'" },
        // A date before the year 1 once its offset is applied.
        { R"({"activities": [{"dateLastModified": "0001-01-01T00:30:00+01:00"}]})",
            "w.json: activities[0].dateLastModified: expected an RFC 3339 date, got "
            "\"0001-01-01T00:30:00+01:00\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto store = open_store();
        // Seeds a role that no world in the table contains, so the last check of the loop can tell
        // an untouched store from one half written or emptied.
        EXPECT_TRUE(store->set_current_user(std::vector<std::int64_t> { 2 }).ok());
        const std::string error = import_world_text(*store, c.json, "w.json").message();
        // Cuts the error to the length of the expected text. A shorter error, or the empty one of
        // an import that wrongly succeeded, is left whole by substr and so still differs; the full
        // error is printed on failure.
        EXPECT_EQ(error.substr(0, std::string(c.message).size()), c.message) << error;
        // The comparison above sees only the beginning, so a line break in the rest of the message
        // needs its own check.
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(*store->current_user_roles(), std::vector<std::int64_t> { 2 }) << "store changed";
    }
}

// Bytes from the file never reach a message as they are: control characters are escaped, other
// bytes that are not text are named by the reason alone, and quoted text is cut short.
TEST(WorldTest, MessagesShowNoRawBytesOfTheFile)
{
    struct Case {
        std::string json;
        // The whole message, not a beginning as in the test above: a raw byte at the very end
        // would otherwise go unseen.
        std::string message;
    };
    const std::vector<Case> cases = {
        { "{\"a\": \"\x01\"}", "w.json: line 1, column 8: control character U+0001 in a text" },
        { "{\"a\": \x7F}", "w.json: line 1, column 7: unexpected character U+007F; expected a value" },
        { "{\"a\": \xC2\x9B}", "w.json: line 1, column 7: unexpected character U+009B; expected a value" },
        { "{\"a\": \xFF}", "w.json: line 1, column 7: invalid UTF-8" },
        { R"({"faults": {"a\u001b[2Jb\u009b": {}}})",
            "w.json: faults.a\\u001B[2Jb\\u009B: unknown operation" },
        { R"({"items": [{"dateCreated": "\u0007\"\\"}]})",
            "w.json: items[0].kind: expected \"score\", \"quantity\" or \"binary\"" },
        { R"({"items": [{"kind": "score", "dateCreated": "\u0007\"\\"}]})",
            R"(w.json: items[0].dateCreated: expected an RFC 3339 date, got "\u0007\"\\")" },
        { R"({"activities": [{"dateLastModified": ")" + std::string(100, 'x') + R"("}]})",
            "w.json: activities[0].dateLastModified: expected an RFC 3339 date, got \"" + std::string(64, 'x')
                + "...\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto store = open_store();
        EXPECT_EQ(import_world_text(*store, c.json, "w.json").message(), c.message);
    }
}

// What is not a fault: tiny numbers read as zero, whole numbers beyond 64 bits where any number
// will do, a delay of none and of a whole day, a text as long as a world may hold, a byte-order
// mark, and the last of two equal keys or sections.
TEST(WorldTest, ReadsTheEdgesOfTheFormat)
{
    // The byte-order mark is a literal of its own because escapes are not processed inside a raw
    // string; the compiler joins the two neighbours. The title is spliced in at 4096 bytes, one
    // less than the length the refusal test uses.
    const std::string world = "\xEF\xBB\xBF"
                              R"({
      "user": {"roles": [2]}, "user": {"roles": [1]},
      "faults": {"currentUser": {"delay_ms": 86400000}, "browseSyncRead": {"delay_ms": 0}},
      "items": [{"kind": "quantity", "objectID": "q", "title": ")"
        + std::string(4096, 't') + R"("}],
      "activities": [{"objectID": "gone"}],
      "activities": [{"objectID": "a1", "progress": 1e-400, "duration": 18446744073709551616,
                      "progress": 0.25, "additionalActivityItems": ["x", "y"]},
                     {"objectID": "a1", "additionalActivityItems": ["z"]}]
    })";
    auto store = open_store();
    ASSERT_EQ(import_world_text(*store, world, "w.json").message(), "");
    // Of the two user sections, roles 2 and then 1, the later one counts.
    EXPECT_EQ(*store->current_user_roles(), std::vector<std::int64_t> { 1 });
    // 24 * 60 * 60 * 1000 milliseconds, the longest delay accepted; one more is refused in the
    // table of wrong worlds.
    EXPECT_EQ(store->fault("currentUser")->delay_ms, 86400000);
    EXPECT_EQ(store->fault("browseSyncRead")->delay_ms, 0);
    const Result<std::vector<Record>> items = store->query(ObjectType::quantity_item, nullptr, {}, 0);
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 1U);
    EXPECT_EQ(std::get<ItemRecord>(items->front()).title.size(), 4096U) << "a text as long as may be";
    const Result<std::vector<Record>> activities = store->query(ObjectType::activity, nullptr, {}, 0);
    ASSERT_TRUE(activities.ok());
    // Three activities were written in the file. "gone" belongs to the first section, which the
    // second replaces, and the two records of "a1" become one.
    ASSERT_EQ(activities->size(), 1U) << "the repeated section and the repeated object replace";
    const auto& activity = std::get<ActivityRecord>(activities->front());
    EXPECT_EQ(activity.object_id, "a1");
    // Neither 1e-400 nor 0.25 is left: both belong to the first "a1", and the second, which
    // replaces it whole, has no progress key.
    EXPECT_EQ(activity.progress, 0);
    // The items of the replaced record, "x" and "y", must go with it and not be merged with "z".
    EXPECT_EQ(activity.additional_item_ids, std::vector<std::string> { "z" });

    // The tiny number needs an import of its own, since in the world above a later key and a later
    // record both hide it. 1e-400 is below the smallest positive double, about 4.9e-324, and so
    // becomes 0 where 1e400 is a fault.
    ASSERT_EQ(
        import_world_text(*store, R"({"activities": [{"objectID": "b", "progress": 1e-400}]})", "w.json")
            .message(),
        "");
    const auto tiny = store->query(ObjectType::activity, nullptr, {}, 0);
    ASSERT_TRUE(tiny.ok());
    EXPECT_EQ(std::get<ActivityRecord>(tiny->front()).progress, 0);
}

// Many activities are written many at a time; a later one of an identifier already written
// replaces it (and its additional items) and is stored last, as one at a time would.
TEST(WorldTest, ImportsManyActivitiesInOrder)
{
    std::string world = R"({"activities": [)";
    // Built beside the world in the same loop, so that the order expected follows from the same
    // identifiers that are written.
    std::vector<std::string> expected_order;
    for (int i = 0; i < 100; ++i) {
        // Record 70 takes the identifier of record 5, so "a70" never exists and the store ends
        // with 99 activities.
        const std::string id = i == 70 ? "a5" : "a" + std::to_string(i);
        // The replacement has one item where the first "a5" had three, so items left over from the
        // earlier record would show in the comparison below.
        const std::string items
            = i == 70 ? R"(["only"])" : "[\"" + id + "-0\", \"" + id + "-1\", \"" + id + "-2\"]";
        world += (i == 0 ? "" : ",") + std::string(R"({"objectID": ")") + id
            + R"(", "additionalActivityItems": )" + items + "}";
        // Record 5 is left out, as the later "a5" takes over. That one is pushed at i = 70, which
        // places it between "a69" and "a71".
        if (i != 5) {
            expected_order.push_back(id);
        }
    }
    world += "]}";
    auto store = open_store();
    ASSERT_EQ(import_world_text(*store, world, "w.json").message(), "");
    // The 0 as last argument must not cut the answer short: all 99 activities are expected back.
    const Result<std::vector<Record>> activities = store->query(ObjectType::activity, nullptr, {}, 0);
    ASSERT_TRUE(activities.ok());
    std::vector<std::string> order;
    for (const Record& record : *activities) {
        const auto& activity = std::get<ActivityRecord>(record);
        order.push_back(activity.object_id);
        const std::vector<std::string> items = activity.object_id == "a5"
            ? std::vector<std::string> { "only" }
            : std::vector<std::string> { activity.object_id + "-0", activity.object_id + "-1",
                  activity.object_id + "-2" };
        // Compares the order of the items within an activity as well as their identifiers.
        EXPECT_EQ(activity.additional_item_ids, items) << activity.object_id;
    }
    EXPECT_EQ(order, expected_order);
}

// Items too are written many at a time; a later one replaces an earlier one of its identifier,
// whether both go in one statement or not, and is stored last.
TEST(WorldTest, ImportsManyItemsInOrder)
{
    const std::map<int, std::string> repeats = { { 10, "i9" }, { 40, "i3" } }; // one in the same group
    std::string world = R"({"items": [)";
    std::vector<std::string> expected_order;
    // Each item's score is its position in the file, which lets the checks below tell which of two
    // items with one identifier was kept.
    for (int i = 0; i < 70; ++i) {
        const auto repeat = repeats.find(i);
        const std::string id = repeat != repeats.end() ? repeat->second : "i" + std::to_string(i);
        world += (i == 0 ? "" : ",") + std::string(R"({"kind": "score", "objectID": ")") + id
            + R"(", "score": )" + std::to_string(i) + "}";
        // Drops the earlier place of a repeated identifier before it is added at the end. For a
        // new identifier std::remove finds nothing and the erase is of an empty range. At i = 40
        // this takes "i3" from between "i2" and "i4" and puts it after "i39".
        expected_order.erase(
            std::remove(expected_order.begin(), expected_order.end(), id), expected_order.end());
        expected_order.push_back(id);
    }
    world += "]}";
    auto store = open_store();
    ASSERT_EQ(import_world_text(*store, world, "w.json").message(), "");
    const Result<std::vector<Record>> items = store->query(ObjectType::score_item, nullptr, {}, 0);
    ASSERT_TRUE(items.ok());
    std::vector<std::string> order;
    for (const Record& record : *items) {
        const auto& item = std::get<ItemRecord>(record);
        order.push_back(item.object_id);
        // Only the two repeated identifiers are checked for their score: "i9" was written with 9
        // and then 10, "i3" with 3 and then 40, and the later value has to win.
        if (item.object_id == "i9") {
            EXPECT_EQ(item.score, 10);
        } else if (item.object_id == "i3") {
            EXPECT_EQ(item.score, 40);
        }
    }
    EXPECT_EQ(order, expected_order);
}

// Every date of four-digit years is kept as that moment and boxed as that date, not cut at the
// limits of a nanosecond count (1677 and 2262).
TEST(WorldTest, KeepsDatesOfEveryYear)
{
    struct Case {
        const char* date;
        double seconds;
        const char* shown; // the boxed date, in UTC
    };
    // The 1582 date lies among the days skipped when the Gregorian calendar was introduced, so it
    // holds only if that calendar is carried back unbroken. 9223372800 seconds is just past the
    // 9223372036 that a signed 64-bit count of nanoseconds can reach. An offset of -01:00 adds an
    // hour to get UTC: 253402300799 + 3600 = 253402304399, which moves the last date into the year
    // 10000, a year the input format could not itself express.
    const std::vector<Case> cases = {
        { "0001-01-01T00:00:00Z", -62135596800.0, "0001-01-01T00:00:00Z" },
        { "1582-10-10T12:00:00Z", -12219681600.0, "1582-10-10T12:00:00Z" },
        { "1600-02-29T23:59:59-01:00", -11670908401.0, "1600-03-01T00:59:59Z" },
        { "2262-04-12T00:00:00Z", 9223372800.0, "2262-04-12T00:00:00Z" },
        { "9999-12-31T23:59:59Z", 253402300799.0, "9999-12-31T23:59:59Z" },
        { "9999-12-31T23:59:59-01:00", 253402304399.0, "10000-01-01T00:59:59Z" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        auto store = open_store();
        const std::string world
            = std::string(R"({"activities": [{"objectID": "a", "dateLastModified": ")") + c.date + R"("}]})";
        ASSERT_EQ(import_world_text(*store, world, "w.json").message(), "");
        const auto activities = store->query(ObjectType::activity, nullptr, {}, 0);
        ASSERT_TRUE(activities.ok());
        const ActivityRecord& record = std::get<ActivityRecord>(activities->front());
        // Exact equality is sound here: these are whole seconds, far below the 2^53 up to which a
        // double holds every whole number.
        EXPECT_EQ(record.date_last_modified, c.seconds);
        // Takes the same record through the object layer, so the date is checked a second time
        // after boxing and not only as a stored number.
        const rt::Id object = make_object(activities->front());
        // The cast is to a reference, so an object of another class throws std::bad_cast and fails
        // the test instead of giving a null to follow.
        const rt::Id date = dynamic_cast<const EDVActivity&>(*object).dateLastModified();
        ASSERT_NE(date, nullptr);
        EXPECT_EQ(date->description(), c.shown);
    }
}

// The pages the file has now: a store opened with this many as its most is on a full disk.
std::int64_t page_count(const std::filesystem::path& file)
{
    // A plain SQLite connection of its own, so the count comes from the file and not through the
    // Store under test.
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &statement, nullptr);
    sqlite3_step(statement);
    const std::int64_t pages = sqlite3_column_int64(statement, 0);
    // Finalized before the close, because sqlite3_close refuses to close a connection that still
    // has statements.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return pages;
}

// The store file's own indexes (the import drops and remakes some of them).
std::vector<std::string> index_names(const std::filesystem::path& file)
{
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY constraints have a NULL sql and
    // are left out. Sorting by name makes two lists comparable even if the indexes were made again
    // in another order.
    sqlite3_prepare_v2(db,
        "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name", -1,
        &statement, nullptr);
    std::vector<std::string> names;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // The text belongs to the statement and is valid only until the next step, so it is copied
        // into a string at once.
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return names;
}

// An import that fills the disk reports the disk's reason (not that of a rollback SQLite had
// already made) and leaves the store file as it was.
TEST(WorldTest, AnImportThatFillsTheDiskLeavesTheStore)
{
    const TempDir dir("edvira_full_disk");
    const std::filesystem::path file = dir / "store.db";
    std::vector<std::string> indexes;
    {
        auto opened = Store::open(file);
        ASSERT_TRUE(opened.ok()) << opened.message();
        indexes = index_names(file);
        // Without this, two empty lists would compare equal below and the checks on the indexes
        // would prove nothing.
        ASSERT_FALSE(indexes.empty());
        // The state that has to survive: role 2 and one activity. The big world sets role 1 before
        // its activities, so a partial import would be visible in either.
        ASSERT_EQ(import_world_text(**opened,
                      R"({"user": {"roles": [2]}, "activities": [{"objectID": "kept"}]})", "small.json")
                      .message(),
            "");
    }
    EXPECT_EQ(index_names(file), indexes) << "an import makes again the indexes it drops";
    // 2000 records of roughly a hundred bytes each, far more than a nearly empty store file can
    // take without growing.
    std::string big = R"({"user": {"roles": [1]}, "activities": [)";
    for (int i = 0; i < 2000; ++i) {
        big += (i == 0 ? "" : ",") + std::string(R"({"objectID": "activity-)") + std::to_string(i)
            + R"(", "parentObjectID": "a context with a long enough name to fill pages"})";
    }
    big += "]}";
    {
        // The earlier store has gone out of scope by now, and the file's present size becomes its
        // limit, so the import fails as soon as it needs a new page.
        auto opened = Store::open(file, { .max_pages = page_count(file) });
        ASSERT_TRUE(opened.ok()) << opened.message();
        const std::string failure = file.string() + ": database or disk is full";
        // The store's reason already names the store file; the import puts the world's name and
        // "store: " before it. The same reason without that prefix is what take_failures() must
        // hold, exactly once.
        EXPECT_EQ(import_world_text(**opened, big, "big.json").message(), "big.json: store: " + failure);
        EXPECT_EQ((*opened)->take_failures(), std::vector<std::string> { failure })
            << "the import's one failure, kept for the program to report";
    }
    EXPECT_EQ(index_names(file), indexes);
    // Opened again without a limit, so what is checked is what the file holds and not what the
    // failed store had in memory.
    auto reopened = Store::open(file);
    ASSERT_TRUE(reopened.ok()) << reopened.message();
    Store& store = **reopened;
    EXPECT_EQ(*store.current_user_roles(), std::vector<std::int64_t> { 2 });
    const auto activities = store.query(ObjectType::activity, nullptr, {}, 0);
    ASSERT_TRUE(activities.ok());
    ASSERT_EQ(activities->size(), 1U);
    EXPECT_EQ(std::get<ActivityRecord>(activities->front()).object_id, "kept");
    // Destroys the Store while its directory still exists; the reference named store must not be
    // used after this.
    reopened->reset();
}

// A world far longer than what is read ahead of the writes: the first fault in the file's order
// is the one named, whether the store refuses a write (the file then is read no further) or the
// file is wrong after thousands of good records; either way the store keeps what it held, and a
// store file keeps its journal mode.
TEST(WorldTest, NamesTheFirstFaultOfALongWorld)
{
    std::string records;
    for (int i = 0; i < 6000; ++i) {
        records += (i == 0 ? "" : ",") + std::string(R"({"objectID": "activity-)") + std::to_string(i)
            + R"(", "parentObjectID": "a context with a long enough name to fill pages"})";
    }
    // The array and the outer object are left open on purpose: each case adds its own ending.
    const std::string long_world = R"({"activities": [)" + records;
    struct Case {
        const char* name;
        std::string world;
        bool full_disk; // the store may not grow
        // FILE stands for the path of the store file, which is known only once the case has its
        // temporary directory.
        std::string expected;
    };
    // The good records take indexes 0 to 5999, so the wrong one is activities[6000]. In the last
    // case the added "]" closes the array but not the object; it is byte size + 1 of a single
    // line, so the input ends at column size + 2.
    const Case cases[] = {
        { "full disk, then a wrong value", long_world + R"(, {"progress": "x"}]})", true,
            "long.json: store: FILE: database or disk is full" },
        { "full disk, then a syntax fault", long_world + ", }", true,
            "long.json: store: FILE: database or disk is full" },
        { "a wrong value after thousands of records", long_world + R"(, {"progress": "x"}]})", false,
            "long.json: activities[6000].progress: expected a number" },
        { "a syntax fault after thousands of records", long_world + "]", false,
            "long.json: line 1, column " + std::to_string(long_world.size() + 2)
                + ": unexpected end of input; expected ',' or '}'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir("edvira_long_world");
        const std::filesystem::path file = dir / "store.db";
        {
            auto opened = Store::open(file);
            ASSERT_TRUE(opened.ok()) << opened.message();
            ASSERT_EQ(import_world_text(**opened, R"({"activities": [{"objectID": "kept"}]})", "small.json")
                          .message(),
                "");
        }
        {
            // A limit of 0 stands for none: the cases without a full disk must get through all the
            // good records and reach the fault in the file.
            auto opened = Store::open(file, { .max_pages = c.full_disk ? page_count(file) : 0 });
            ASSERT_TRUE(opened.ok()) << opened.message();
            std::string expected = c.expected;
            // The cases that fail on the file's own content have no placeholder and keep their
            // text as it is.
            if (const std::size_t at = expected.find("FILE"); at != std::string::npos) {
                expected.replace(at, 4, file.string());
            }
            EXPECT_EQ(import_world_text(**opened, c.world, "long.json").message(), expected);
            // Asked of the very store whose import failed, so it also shows that the store still
            // answers queries after the rollback.
            const auto activities = (*opened)->query(ObjectType::activity, nullptr, {}, 0);
            ASSERT_TRUE(activities.ok()) << activities.message();
            ASSERT_EQ(activities->size(), 1U);
            EXPECT_EQ(std::get<ActivityRecord>(activities->front()).object_id, "kept");
        }
        // WAL mode is recorded in the database file itself, so a new connection, opened after the
        // store is gone, reads the mode the import left behind.
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        // STREQ compares the characters; EXPECT_EQ would compare two pointers.
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
}

// Covers a path that does not exist and one that exists but is no file, and expects the same
// reason for both, with no line or column.
TEST(WorldTest, NamesAFileThatCannotBeRead)
{
    const std::string directory = std::filesystem::temp_directory_path().string(); // reads as nothing
    for (const std::string& file : { std::string("/nonexistent/w.json"), directory }) {
        SCOPED_TRACE(file);
        auto store = open_store();
        EXPECT_TRUE(store->set_current_user(std::vector<std::int64_t> { 2 }).ok());
        EXPECT_EQ(import_world_file(*store, file).message(), file + ": cannot be read");
        EXPECT_EQ(*store->current_user_roles(), std::vector<std::int64_t> { 2 }) << "store changed";
    }
}

} // namespace
} // namespace edvira
