// The store's SQLite side: predicate compilation, and queries with predicates, sort order,
// limits and statement reuse.
#include "edvira/store.h"

#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

namespace edvira {
namespace {

using support::testing::TempDir;

using Args = std::vector<Argument>;

// Checks the store through its public calls: formats are compiled to SQL with bound arguments,
// queries run against rows put in beforehand, and results are compared as lists of object ids. The
// fixture fills a new store before each of its tests, in an order that differs from date order, so
// that sorted and unsorted reads can be told apart. Its helper compiles, queries and extracts the
// ids in one call. Other tests compare the count of prepared statements before and after repeated
// queries, read settings back after changes and a rollback, and reopen a file altered through
// plain SQLite. Date parsing is checked on its own, without a store.
Argument text(std::string value)
{
    return Scalar { std::move(value) };
}
// Builds the list form of an argument, which IN takes and = refuses. An empty input still gives a
// list argument, just one with no values.
Argument list(std::vector<std::string> values)
{
    std::vector<Scalar> scalars(values.begin(), values.end());
    return scalars;
}

TEST(PredicateTest, CompilesGoodFormatsAndRejectsBadOnes)
{
    // One format with its arguments and the expected outcome; ok decides whether the last field is
    // compared as a whole clause or searched for in the error.
    struct Case {
        const char* format;
        Args arguments;
        bool ok;
        const char* sql_or_error; // the WHERE clause, or a piece of the error text
    };
    // The accepted rows show that = and == give the same clause, that IN and AND may be written in
    // either case, and that outer spaces do not matter. A list of two and an empty list also give
    // the same SQL, because a list takes one placeholder whatever its length.
    const std::vector<Case> cases = {
        { "objectID = %@", { text("a1") }, true, "object_id = ?" },
        { "objectID == %@", { text("a1") }, true, "object_id = ?" },
        { "parentObjectID = %@", { text("c1") }, true, "parent_object_id = ?" },
        { "objectID IN %@", { list({ "a", "b" }) }, true, "object_id IN (SELECT value FROM json_each(?))" },
        { "  objectID in %@  ", { list({}) }, true, "object_id IN (SELECT value FROM json_each(?))" },
        { "objectID = %@ AND parentObjectID = %@", { text("a"), text("c") }, true,
            "object_id = ? AND parent_object_id = ?" },
        { "objectID = %@ and parentObjectID IN %@", { text("a"), list({ "c" }) }, true,
            "object_id = ? AND parent_object_id IN (SELECT value FROM json_each(?))" },
        // An argument that reads like SQL stays a bound value.
        { "objectID = %@", { text("x' OR '1'='1") }, true, "object_id = ?" },
        { "objectID IN %@", { list({ "a'); DROP TABLE activities; --" }) }, true,
            "object_id IN (SELECT value FROM json_each(?))" },
        { "", {}, false, "empty" },
        // A key that is not in the activity's list, even when it names a real column.
        { "object_id = %@", { text("a") }, false, "unknown key" },
        { "title = %@", { text("a") }, false, "unknown key" },
        { "objectID = %@; DROP TABLE activities", { text("a") }, false, "expected AND" },
        { "objectID = 'a1'", {}, false, "expected %@" },
        { "objectID LIKE %@", { text("a") }, false, "expected = or IN" },
        { "objectID = %@ OR parentObjectID = %@", { text("a"), text("b") }, false, "expected AND" },
        { "objectID = %@ AND", { text("a") }, false, "expected a key" },
        { "objectID = %@", {}, false, "too few" },
        { "objectID = %@", { text("a"), text("b") }, false, "too many" },
        { "objectID IN %@", { text("a") }, false, "list" },
        { "objectID = %@", { list({ "a" }) }, false, "single value" },
        { "objectID = %d", { text("a") }, false, "expected %@" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const Result<CompiledPredicate> result
            = compile_predicate(ObjectType::activity, c.format, c.arguments);
        // Fatal on purpose: the branches below read either the compiled value or the error text,
        // and only the one matching the real outcome may be read. A mismatch ends the test, so
        // later rows are then not tried.
        ASSERT_EQ(result.ok(), c.ok) << result.message();
        if (c.ok) {
            // The clause must match exactly, which also proves that no argument text has slipped
            // into it; errors are matched by a fragment, leaving their full wording free.
            EXPECT_EQ(result->where_sql, c.sql_or_error);
        } else {
            EXPECT_NE(result.message().find(c.sql_or_error), std::string::npos) << result.message();
        }
    }
}

// The same key can be good for one type and unknown for another: title compiles here for a context
// but is refused for an activity in the table above, and parentObjectID is the reverse.
TEST(PredicateTest, KeysDependOnTheObjectType)
{
    const Args one = { text("x") };
    EXPECT_TRUE(compile_predicate(ObjectType::context, "title = %@", one).ok());
    EXPECT_FALSE(compile_predicate(ObjectType::context, "parentObjectID = %@", one).ok());
    EXPECT_TRUE(compile_predicate(ObjectType::score_item, "identifier = %@", one).ok());
    EXPECT_FALSE(compile_predicate(ObjectType::quantity_item, "maxScore = %@", one).ok());
}

// Gives each test its own store with five activities, two contexts and four items. Expected lists
// in the tests depend on these rows and on the order they are put in, so a change here can shift
// many of them.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Result<std::unique_ptr<Store>> opened = Store::open({});
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // store pointer without checking it.
        ASSERT_TRUE(opened.ok()) << opened.message();
        store = std::move(*opened);
        // Five activities, one minute apart, inserted out of date order; a1 and a5 share a date.
        const std::vector<std::pair<const char*, double>> activities
            = { { "a3", 300 }, { "a1", 100 }, { "a5", 100 }, { "a4", 400 }, { "a2", 200 } };
        // Insertion order a3, a1, a5, a4, a2 is what an unsorted query is expected to return, and
        // a1 going in before a5 settles their tie on date 100.
        for (const auto& [id, date] : activities) {
            EXPECT_TRUE(store->put_activity({ id, "c1", date, 0.5, 60, std::nullopt, {}, {} }).ok());
        }
        EXPECT_TRUE(store->put_context({ "c1", "Fractions", 2, "app.math" }).ok());
        EXPECT_TRUE(store->put_context({ "c2", "Reading", 1, "app.read" }).ok());
        // s2 (created at 20) goes in before s1 (created at 10), so a sort by creation date must
        // reverse them. b1 shares their parent but not their kind, and s3 shares their kind but
        // not their parent, so a filter that ignores either one returns too much.
        EXPECT_TRUE(
            store->put_item({ ObjectType::score_item, "s2", "a1", "quiz", "Quiz 2", 20, 3, 4, 0, 0, false })
                .ok());
        EXPECT_TRUE(
            store->put_item({ ObjectType::score_item, "s1", "a1", "quiz", "Quiz 1", 10, 1, 2, 0, 0, false })
                .ok());
        EXPECT_TRUE(
            store->put_item({ ObjectType::binary_item, "b1", "a1", "pass", "Passed", 5, 0, 0, 0, 1, true })
                .ok());
        EXPECT_TRUE(
            store->put_item({ ObjectType::score_item, "s3", "a2", "quiz", "Other", 1, 0, 0, 0, 0, false })
                .ok());
    }

    // Runs one query and returns the object ids in result order. A null format means no predicate,
    // and a limit of 0 means no limit. It returns a value, so it cannot use the fatal ASSERT
    // macros: failures are recorded and it carries on, with an unfiltered query if the format did
    // not compile and an empty list if the query failed.
    std::vector<std::string> ids(ObjectType type, const char* format, const Args& arguments,
        std::vector<SortKey> sort = {}, std::size_t limit = 0)
    {
        // Declared outside the if because the query below takes a pointer to it; a compiled
        // predicate local to that block would be gone by then.
        std::optional<CompiledPredicate> predicate;
        if (format != nullptr) {
            Result<CompiledPredicate> compiled = compile_predicate(type, format, arguments);
            EXPECT_TRUE(compiled.ok()) << compiled.message();
            if (compiled.ok()) {
                predicate = std::move(compiled).value();
            }
        }
        const Result<std::vector<Record>> result
            = store->query(type, predicate ? &*predicate : nullptr, sort, limit);
        EXPECT_TRUE(result.ok()) << result.message();
        std::vector<std::string> out;
        for (const Record& record : result.value_or(std::vector<Record> {})) {
            // The record is a variant over the row types; the generic lambda works for whichever
            // one it holds because each has an object_id.
            std::visit([&](const auto& r) { out.push_back(r.object_id); }, record);
        }
        return out;
    }

    std::unique_ptr<Store> store;
};

TEST_F(StoreTest, SortsAndLimits)
{
    using V = std::vector<std::string>;
    // Dates run 400, 300, 200, 100, 100. The tie between a1 and a5 stays in storage order even
    // when descending, so a1 still comes first.
    EXPECT_EQ(ids(ObjectType::activity, nullptr, {}, { { "dateLastModified", false } }),
        (V { "a4", "a3", "a2", "a1", "a5" }));
    EXPECT_EQ(
        ids(ObjectType::activity, nullptr, {}, { { "dateLastModified", false } }, 2), (V { "a4", "a3" }));
    EXPECT_EQ(ids(ObjectType::activity, nullptr, {}, { { "dateLastModified", true } }, 3),
        (V { "a1", "a5", "a2" }));
    // With neither sort nor limit the rows come back as they were inserted.
    EXPECT_EQ(ids(ObjectType::activity, nullptr, {}, {}, 0), (V { "a3", "a1", "a5", "a4", "a2" }));
    EXPECT_EQ(ids(ObjectType::score_item, "parentObjectID = %@", { text("a1") }, { { "dateCreated", true } }),
        (V { "s1", "s2" }));
}

// Every row, sorted, is read in storage order and put in its place by the order of the index;
// it must come out as the same rows read with a limit that keeps them all (an index walk):
// ties in storage order, rows without a date where SQL puts them.
TEST_F(StoreTest, ReadsEveryRowInTheSameOrderAsALimitedRead)
{
    for (int i = 0; i < 40; ++i) {
        // Rows 0, 7, 14, 21, 28 and 35 get no date. The other 34 share the nine values 0 to 8, so
        // ties are certain: x1 gives 13 % 9 = 4 and x10 gives 130 % 9 = 4.
        const std::optional<double> date = i % 7 == 0 ? std::nullopt : std::optional<double>((i * 13) % 9);
        ASSERT_TRUE(
            store->put_activity({ "x" + std::to_string(i), "c1", date, 0, 0, std::nullopt, {}, {} }).ok());
    }
    for (const bool ascending : { true, false }) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        const std::vector<SortKey> sort = { { "dateLastModified", ascending } };
        const std::vector<std::string> every = ids(ObjectType::activity, nullptr, {}, sort, 0);
        // The fixture's 5 activities plus the 40 added here. Without this check, two reads that
        // both lost the same rows would still compare equal.
        EXPECT_EQ(every.size(), 45U);
        // The limit of 1000 is far above 45, so it cuts nothing off; it is there to make the query
        // a limited one.
        EXPECT_EQ(every, ids(ObjectType::activity, nullptr, {}, sort, 1000));
    }
}

TEST_F(StoreTest, FiltersByValueAndList)
{
    using V = std::vector<std::string>;
    // The result follows the rows, not the list: c2 is named first but c1 comes out first, and an
    // id with no row adds nothing.
    EXPECT_EQ(
        ids(ObjectType::context, "objectID IN %@", { list({ "c2", "nope", "c1" }) }), (V { "c1", "c2" }));
    // An empty list is a valid argument that matches no row; it is neither an error nor the same
    // as having no filter.
    EXPECT_EQ(ids(ObjectType::context, "objectID IN %@", { list({}) }), V {});
    EXPECT_EQ(ids(ObjectType::activity, "objectID = %@", { text("a2") }), (V { "a2" }));
    // The whole text is compared as one id. Were it pasted into the SQL, the OR would match every
    // activity.
    EXPECT_EQ(ids(ObjectType::activity, "objectID = %@", { text("a2' OR '1'='1") }), V {});
    EXPECT_EQ(ids(ObjectType::context, "objectID IN %@", { list({ "c1') OR 1=1 --" }) }), V {});
    // The item kinds share one table but never answer for each other.
    EXPECT_EQ(ids(ObjectType::binary_item, "parentObjectID = %@", { text("a1") }), (V { "b1" }));
    // No quantity item was put in, so any row here would be one of the score or binary items in
    // the shared table.
    EXPECT_EQ(ids(ObjectType::quantity_item, nullptr, {}), V {});
}

TEST_F(StoreTest, RejectsAnUnknownSortKey)
{
    // Sort keys are names such as dateLastModified. A text that starts with a column name and goes
    // on as SQL must come back as an error from the query.
    const std::vector<SortKey> sort = { { "date_last_modified; DROP TABLE items", false } };
    const Result<std::vector<Record>> result = store->query(ObjectType::activity, nullptr, sort, 0);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.message().find("unknown sort key"), std::string::npos);
}

TEST_F(StoreTest, ResolvesAdditionalItemsAmongAllItems)
{
    // s3 belongs to a2 and b1 to a1, and they differ in kind, so resolving them for a9 has to look
    // beyond the activity's own items and beyond a single kind.
    EXPECT_TRUE(store->put_activity({ "a9", "c2", 900, 1, 5, "quiz", { "s3", "missing", "b1" }, {} }).ok());
    const Args arguments = { text("a9") };
    const Result<CompiledPredicate> predicate
        = compile_predicate(ObjectType::activity, "objectID = %@", arguments);
    ASSERT_TRUE(predicate.ok());
    const Result<std::vector<Record>> result = store->query(ObjectType::activity, &*predicate, {}, 0);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->size(), 1U);
    const auto& activity = std::get<ActivityRecord>(result->front());
    // The id list is kept as given, including the id with no item; only the resolved items leave
    // it out. The two lists can therefore differ in length and must not be paired by index.
    EXPECT_EQ(activity.additional_item_ids, (std::vector<std::string> { "s3", "missing", "b1" }));
    ASSERT_EQ(activity.additional_items.size(), 2U);
    EXPECT_EQ(activity.additional_items[0].object_id, "s3");
    EXPECT_EQ(activity.additional_items[1].kind, ObjectType::binary_item);
}

// A store file that another tool wrote may hold an item of a kind the store does not know: it is
// no item at all, neither an additional item of its activity (read with it or later) nor one of
// any kind's queries.
TEST(StoreFileRowsTest, AnItemOfAnUnknownKindIsNoItem)
{
    const TempDir dir("edvira_unknown_kind");
    const std::filesystem::path file = dir / "store.db";
    {
        // The inner scope closes the store before the file is opened directly below.
        auto opened = Store::open(file);
        ASSERT_TRUE(opened.ok()) << opened.message();
        ASSERT_TRUE(
            (*opened)->put_activity({ "a1", "c1", 100, 0.5, 60, std::nullopt, { "g1", "s1" }, {} }).ok());
        ASSERT_TRUE(
            (*opened)
                ->put_item({ ObjectType::score_item, "s1", "a1", "quiz", "Quiz", 10, 3, 4, 0, 0, false })
                .ok());
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db,
            "PRAGMA ignore_check_constraints = ON; INSERT INTO items (object_id, kind, parent_object_id, "
            "identifier, title, date_created) VALUES ('g1', 'grade', 'a1', 'grade', 'Grade', 20)",
            nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    auto opened = Store::open(file);
    ASSERT_TRUE(opened.ok()) << opened.message();
    Store& store = **opened;
    const Result<std::vector<Record>> activities = store.query(ObjectType::activity, nullptr, {}, 0);
    ASSERT_TRUE(activities.ok());
    const auto& activity = std::get<ActivityRecord>(activities->front());
    // g1 stays among the ids although its row is not accepted as an item, the same outcome as for
    // an id with no row at all.
    EXPECT_EQ(activity.additional_item_ids, (std::vector<std::string> { "g1", "s1" }));
    ASSERT_EQ(activity.additional_items.size(), 1U);
    EXPECT_EQ(activity.additional_items[0].object_id, "s1");
    // The second way to the same data: asked for by activity id instead of arriving with the
    // query, it must give the same ids and items.
    const Result<Store::AdditionalItems> read_later = store.additional_items("a1");
    ASSERT_TRUE(read_later.ok()) << read_later.message();
    EXPECT_EQ(read_later->ids, (std::vector<std::string> { "g1", "s1" }));
    ASSERT_EQ(read_later->items.size(), 1U);
    EXPECT_EQ(read_later->items[0].object_id, "s1");
    for (const ObjectType kind :
        { ObjectType::score_item, ObjectType::quantity_item, ObjectType::binary_item }) {
        const Result<std::vector<Record>> items = store.query(kind, nullptr, {}, 0);
        ASSERT_TRUE(items.ok());
        for (const Record& item : *items) {
            EXPECT_NE(std::get<ItemRecord>(item).object_id, "g1");
        }
    }
    // Destroys the store here, so the reference taken from it above must not be used past this
    // point.
    opened->reset();
}

TEST_F(StoreTest, ReusesPreparedStatements)
{
    const std::vector<SortKey> newest = { { "dateLastModified", false } };
    ids(ObjectType::activity, nullptr, {}, newest, 8);
    ids(ObjectType::context, "objectID IN %@", { list({ "c1" }) });
    // Taken after each query shape has run once, so the statements they need are already counted.
    const std::size_t after_first = store->statements_prepared();
    for (int i = 0; i < 5; ++i) {
        ids(ObjectType::activity, nullptr, {}, newest, 8);
        // Three values instead of one still reuse the statement, because the list is bound to the
        // single placeholder inside json_each.
        ids(ObjectType::context, "objectID IN %@", { list({ "c1", "c2", "c3" }) });
    }
    EXPECT_EQ(store->statements_prepared(), after_first);
}

// Predicates from outside may make any number of distinct statements: the store keeps only so
// many, and a statement it kept is still reused after that.
TEST_F(StoreTest, KeepsABoundedNumberOfStatements)
{
    const std::vector<SortKey> newest = { { "dateLastModified", false } };
    // Runs before the flood of statements below, so its statement is among those kept while there
    // is still room.
    const std::vector<std::string> top = ids(ObjectType::activity, nullptr, {}, newest, 2);
    std::string format = "objectID IN %@";
    Args arguments = { list({ "a1" }) };
    // Each round adds one more term and the argument it needs, giving a new SQL text every time,
    // from 2 terms in the first round to 301 in the last. Every term asks for a1, so the answer
    // stays the same while the statements differ. The 300 rounds must exceed the store's bound for
    // the last check to hold.
    for (int i = 0; i < 300; ++i) {
        format += " AND objectID IN %@";
        arguments.push_back(list({ "a1" }));
        EXPECT_EQ(ids(ObjectType::activity, format.c_str(), arguments), std::vector<std::string> { "a1" });
    }
    const std::size_t prepared = store->statements_prepared();
    EXPECT_EQ(ids(ObjectType::activity, nullptr, {}, newest, 2), top);
    EXPECT_EQ(store->statements_prepared(), prepared) << "a kept statement was prepared again";
    // The longest format ran last in the loop, when the store was already full, so running it
    // again has to prepare it again and raises the count by exactly one.
    EXPECT_EQ(ids(ObjectType::activity, format.c_str(), arguments), std::vector<std::string> { "a1" });
    EXPECT_EQ(store->statements_prepared(), prepared + 1) << "a statement beyond the bound was kept";
}

TEST_F(StoreTest, KeepsUserSettingAndFaults)
{
    // No user at all is different from a user with no roles: the first is an empty optional, the
    // second, set further down, is a present but empty list.
    EXPECT_FALSE(store->current_user_roles()->has_value());
    EXPECT_TRUE(store->set_current_user(std::vector<std::int64_t> { 2, 1 }).ok());
    // The roles were given as 2, 1 and are read back in ascending order.
    EXPECT_EQ(*store->current_user_roles(), (std::vector<std::int64_t> { 1, 2 }));
    EXPECT_TRUE(store->set_current_user(std::vector<std::int64_t> {}).ok());
    EXPECT_EQ(*store->current_user_roles(), std::vector<std::int64_t> {});
    EXPECT_FALSE(*store->browse_sync());
    EXPECT_TRUE(store->set_browse_sync(true).ok());
    EXPECT_TRUE(*store->browse_sync());
    EXPECT_TRUE(store->set_fault("browseSyncWrite", { 250, true }).ok());
    EXPECT_EQ(store->fault("browseSyncWrite")->delay_ms, 250);
    EXPECT_TRUE(store->fault("browseSyncWrite")->error);
    // Faults are held per name, so setting one leaves the others at their defaults.
    EXPECT_FALSE(store->fault("currentUser")->error);
}

// Faults and apps are read from memory after their first read; every change shows at once.
TEST_F(StoreTest, FaultsAndAppsReadAfterEveryChange)
{
    // These reads come before any change on purpose: the remembered answer of no delay and no app
    // must also give way once something is set.
    EXPECT_EQ(store->fault("currentUser")->delay_ms, 0);
    EXPECT_EQ(*store->bundle_identifier_for_app("app.math"), std::nullopt);
    EXPECT_TRUE(store->set_fault("currentUser", { 150, false }).ok());
    EXPECT_TRUE(store->put_app({ "app.math", "org.example.Math" }).ok());
    EXPECT_EQ(store->fault("currentUser")->delay_ms, 150);
    EXPECT_EQ(*store->bundle_identifier_for_app("app.math"), "org.example.Math");

    EXPECT_TRUE(store->begin().ok());
    EXPECT_TRUE(store->set_fault("currentUser", { 0, true }).ok());
    EXPECT_TRUE(store->put_app({ "app.math", "org.example.Other" }).ok());
    // Inside the open transaction the store already sees its own uncommitted values.
    EXPECT_TRUE(store->fault("currentUser")->error);
    EXPECT_EQ(*store->bundle_identifier_for_app("app.math"), "org.example.Other");
    EXPECT_TRUE(store->rollback().ok());
    // The rollback has to undo what is held in memory as well as the rows; otherwise the error
    // flag and the other bundle identifier would still be answered here.
    EXPECT_EQ(store->fault("currentUser")->delay_ms, 150);
    EXPECT_FALSE(store->fault("currentUser")->error);
    EXPECT_EQ(*store->bundle_identifier_for_app("app.math"), "org.example.Math");

    EXPECT_TRUE(store->clear().ok());
    EXPECT_EQ(store->fault("currentUser")->delay_ms, 0);
    EXPECT_EQ(*store->bundle_identifier_for_app("app.math"), std::nullopt);
}

TEST(Rfc3339Test, ParsesDateTimes)
{
    // The expected seconds count from 1970 in UTC; no value means the text must be refused.
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // 11:30 at +02:00 is 09:30 UTC, so it must equal the row above it. The refused rows include a
    // decimal point with no digits after it and text left over after the offset.
    const std::vector<Case> cases = {
        { "1970-01-01T00:00:00Z", 0 },
        { "2026-03-01T09:30:00Z", 1772357400 },
        { "2026-03-01T11:30:00+02:00", 1772357400 },
        { "2026-03-01t09:30:00.250z", 1772357400.25 },
        { "2024-02-29T00:00:00Z", 1709164800 },
        { "2023-02-29T00:00:00Z", std::nullopt }, // not a leap year
        { "2026-03-01T09:30:00", std::nullopt }, // no offset
        { "2026-03-01", std::nullopt },
        { "2026-13-01T00:00:00Z", std::nullopt },
        { "2026-03-01T09:30:00.Z", std::nullopt },
        { "2026-03-01T09:30:00Zjunk", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares optionals, so two empty ones are equal and a value never equals a refusal.
        // Exact comparison works for the fractional row because .25 has an exact binary form.
        EXPECT_EQ(parse_rfc3339(c.text), c.seconds);
    }
}

} // namespace
} // namespace edvira
