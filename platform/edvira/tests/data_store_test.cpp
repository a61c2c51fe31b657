// The store's classes on the virtual clock: which thread each completion runs on, delays and
// errors per operation, and queries built from predicates, sorts and limits.
#include "edvira/app_registry.h"
#include "edvira/classes.h"
#include "edvira/data_store.h"
#include "edvira/log.h"
#include "edvira/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Base for the store tests: a test fills a fresh store from JSON through load(), then makes its
// calls on store and reads virtual time from time. The same clock drives both, so a delay of hours
// costs no real waiting.
class DataStoreTest : public ::testing::Test {
protected:
    // Runs after every test, including one that has already uninstalled the store itself, so a
    // second uninstall has to be harmless.
    void TearDown() override { EDVDataStore::uninstall(); }

    // A fatal assertion here ends only this function, not the test body that called it, and store
    // is then still null. Called from SetUp, as QueryTest does, such a failure keeps the test body
    // from running at all.
    void load(const char* world)
    {
        auto opened = edvira::Store::open({});
        ASSERT_TRUE(opened.ok());
        std::shared_ptr<edvira::Store> storage = std::move(*opened);
        // Comparing the message with an empty text, rather than asking ok(), makes a failed import
        // print its reason.
        ASSERT_EQ(edvira::import_world_text(*storage, world, "test.json").message(), "");
        store = EDVDataStore::install(storage, time.clock());
    }

    // Declared before store, so it is destroyed after it: the store was installed with this clock.
    dispatch::VirtualTime time;
    std::shared_ptr<EDVDataStore> store;
};

// What one asynchronous completion saw.
struct Answer {
    // Set after the other fields and before the semaphore is signalled, so a test that sees it
    // true finds the rest filled in.
    std::atomic<bool> ran { false };
    std::thread::id thread;
    rt::Id value;
    rt::Id error;
    // Virtual time at which the completion ran; it stays zero in tests that don't measure delays.
    dispatch::Duration at {};
};

// Starts a read of the user, a read of the setting and a write of the setting without waiting in
// between, then checks all three together.
TEST_F(DataStoreTest, AnswersUserAndSettingOnItsWorkerThread)
{
    load(R"({"user": {"roles": [1, 2]}, "browse_sync": true})");
    Answer user;
    Answer setting;
    Answer write;
    dispatch::Semaphore done(time.clock());
    store->currentUserWithCompletion(
        rt::make_block<void(rt::Id, rt::Id)>([&](const rt::Id& value, const rt::Id& error) {
            user.thread = std::this_thread::get_id();
            user.value = value;
            user.error = error;
            user.ran = true;
            done.signal();
        }));
    // Has to be asked before the write below: the world starts the setting at true, and the check
    // expects this read to see that value and not the false written after it.
    store->shouldSyncTeacherBrowsedContextsWithCompletion(
        rt::make_block<void(rt::Id, rt::Id)>([&](const rt::Id& value, const rt::Id& error) {
            setting.thread = std::this_thread::get_id();
            setting.value = value;
            setting.error = error;
            setting.ran = true;
            done.signal();
        }));
    store->setShouldSyncTeacherBrowsedContexts_completion(
        false, rt::make_block<void(rt::Id)>([&](const rt::Id& error) {
            write.thread = std::this_thread::get_id();
            write.error = error;
            write.ran = true;
            done.signal();
        }));
    // One wait for each of the three signals, in whatever order they come. The completions hold
    // references to locals of this test, so it must not go on until all of them have run.
    for (int i = 0; i < 3; ++i) {
        done.wait();
    }
    for (const Answer* answer : { &user, &setting, &write }) {
        EXPECT_TRUE(answer->ran);
        // Only asks that a completion ran off the calling thread; it does not compare the three
        // threads with each other.
        EXPECT_NE(answer->thread, std::this_thread::get_id());
        EXPECT_EQ(answer->error, nullptr);
    }
    const auto* current = dynamic_cast<const EDVCurrentUser*>(user.value.get());
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->hasRole(1));
    EXPECT_TRUE(current->hasRole(2));
    EXPECT_FALSE(current->hasRole(3));
    EXPECT_TRUE(rt::unbox_bool(setting.value));
    // Reads the storage directly, past the store's own methods, to show that the write of false
    // replaced the loaded true.
    EXPECT_FALSE(*store->storage().browse_sync());
    // The same question sent by selector name, as dynamic callers do. The argument is spelled as
    // std::int64_t because a bare 2 would be passed as an int.
    EXPECT_EQ(rt::send<bool>(user.value, rt::Selector::intern("hasRole:"), std::int64_t { 2 }), true);
}

// The three requests start together at virtual time zero, so each answer's time is its own delay.
// The user answers at 150 ms and not at 200 ms, which shows that the delays overlap instead of
// adding up.
TEST_F(DataStoreTest, DelaysAndFailsPerOperation)
{
    load(R"({"user": {"roles": [2]}, "faults": {
        "currentUser": {"delay_ms": 150},
        "browseSyncRead": {"delay_ms": 50, "error": true},
        "browseSyncWrite": {"error": true}}})");
    Answer user;
    Answer setting;
    Answer write;
    dispatch::Semaphore done(time.clock());
    // Builds a completion that fills the given Answer. The returned lambda refers to that Answer
    // and to the semaphore, both locals of the test, so they must outlive the waits below.
    const auto record = [&](Answer& answer) {
        return [&](const rt::Id& value, const rt::Id& error) {
            answer.value = value;
            answer.error = error;
            answer.at = time.elapsed();
            answer.ran = true;
            done.signal();
        };
    };
    store->currentUserWithCompletion(rt::make_block<void(rt::Id, rt::Id)>(record(user)));
    store->shouldSyncTeacherBrowsedContextsWithCompletion(
        rt::make_block<void(rt::Id, rt::Id)>(record(setting)));
    // A write reports only an error, so this wrapper passes a null value to the two-argument
    // recorder.
    store->setShouldSyncTeacherBrowsedContexts_completion(
        true, rt::make_block<void(rt::Id)>([&](const rt::Id& error) { record(write)(nullptr, error); }));
    for (int i = 0; i < 3; ++i) {
        done.wait();
    }
    EXPECT_EQ(user.at, 150ms);
    EXPECT_NE(user.value, nullptr);
    EXPECT_EQ(setting.at, 50ms);
    EXPECT_NE(setting.error, nullptr);
    EXPECT_EQ(setting.value, nullptr);
    EXPECT_EQ(write.at, 0ms);
    EXPECT_NE(write.error, nullptr);
    // The world does not set browse_sync, and it reads as false here; true would mean that the
    // failed write had still reached the storage.
    EXPECT_FALSE(*store->storage().browse_sync()) << "a failed write changed the setting";
}

// A delay that a store file holds (another tool may write any number) is held to between 0 and
// a day before it reaches the clock, whose nanoseconds could not hold the larger ones.
TEST_F(DataStoreTest, HoldsAStoredDelayToADay)
{
    struct Case {
        std::int64_t delay_ms;
        // Counted from the start of the case, not from the start of the test.
        dispatch::Duration answered_at;
    };
    // A day is 24 * 60 * 60 * 1000 = 86'400'000 ms, so the list holds the limit itself, one
    // millisecond more, the largest storable number, and a negative delay that must answer at
    // once.
    const std::vector<Case> cases = {
        { std::numeric_limits<std::int64_t>::max(), 24h },
        { 86'400'001, 24h },
        { 86'400'000, 24h },
        { -5, 0ms },
    };
    load(R"({"user": {"roles": [1]}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay_ms);
        // The fault is changed on the installed store, so each request has to use the delay stored
        // at that time, not one remembered from installation.
        ASSERT_TRUE(store->storage().set_fault("currentUser", edvira::Fault { c.delay_ms, false }).ok());
        Answer user;
        dispatch::Semaphore done(time.clock());
        // The clock runs on from case to case: the first ends at 24 h and the second at 48 h, so
        // only the difference from here can be compared.
        const dispatch::Duration start = time.elapsed();
        store->currentUserWithCompletion(
            rt::make_block<void(rt::Id, rt::Id)>([&](const rt::Id& value, const rt::Id&) {
                user.value = value;
                user.at = time.elapsed();
                done.signal();
            }));
        done.wait();
        EXPECT_EQ(user.at - start, c.answered_at);
        EXPECT_NE(user.value, nullptr);
    }
}

// Having no user is an ordinary answer: value and error are both null, so a caller must look at
// the error to tell it from a failure.
TEST_F(DataStoreTest, AnswersNoUserWithoutAnError)
{
    load(R"({"user": null})");
    Answer user;
    dispatch::Semaphore done(time.clock());
    store->currentUserWithCompletion(
        rt::make_block<void(rt::Id, rt::Id)>([&](const rt::Id& value, const rt::Id& error) {
            user.value = value;
            user.error = error;
            done.signal();
        }));
    done.wait();
    EXPECT_EQ(user.value, nullptr);
    EXPECT_EQ(user.error, nullptr);
}

class QueryTest : public DataStoreTest {
protected:
    // The activities' dates run a1, a3, a2, unlike their order in the world, so a sort by date
    // can't pass by accident. Context c2 names app.read, which the list of apps lacks, and only
    // context queries carry a delay.
    void SetUp() override
    {
        load(R"({
          "apps": [{"appIdentifier": "app.math", "bundleIdentifier": "org.example.math"}],
          "contexts": [{"objectID": "c1", "title": "Fractions", "type": 2, "appIdentifier": "app.math"},
                       {"objectID": "c2", "title": "Poems", "type": 4, "appIdentifier": "app.read"}],
          "activities": [
            {"objectID": "a1", "parentObjectID": "c1", "dateLastModified": "2026-03-01T09:00:00Z"},
            {"objectID": "a2", "parentObjectID": "c2", "dateLastModified": "2026-03-03T09:00:00Z",
             "primaryActivityItemIdentifier": "quiz", "additionalActivityItems": ["s1"]},
            {"objectID": "a3", "parentObjectID": "c1", "dateLastModified": "2026-03-02T09:00:00Z"}],
          "items": [{"kind": "score", "objectID": "s1", "parentObjectID": "a2", "identifier": "quiz",
                     "title": "Quiz", "dateCreated": "2026-03-03T08:00:00Z", "score": 3, "maxScore": 4}],
          "faults": {"query:EDVContext": {"delay_ms": 30}}
        })");
    }

    // Runs a query and answers its results and error; checks the completion ran before return.
    std::pair<std::vector<rt::Id>, rt::Id> run(const std::shared_ptr<EDVQuery>& query)
    {
        // A plain bool is enough, without a semaphore, because the awaiting call must return only
        // after the completion has run; the check below holds it to that.
        bool ran = false;
        std::vector<rt::Id> results;
        rt::Id error;
        store->awaitExecuteQuery_completion(
            query, rt::make_block<void(rt::Id, rt::Id)>([&](const rt::Id& list, const rt::Id& e) {
                // When the answer is no list, as for a failed query, results stays empty and only
                // the error tells what happened.
                if (const rt::List* items = rt::as_list(list)) {
                    results = items->items();
                }
                error = e;
                ran = true;
            }));
        EXPECT_TRUE(ran) << "awaitExecuteQuery:completion: returned before its completion ran";
        return { results, error };
    }

    // Reads the identifier by key rather than through a concrete class, so it serves contexts and
    // activities alike.
    static std::vector<std::string> ids(const std::vector<rt::Id>& objects)
    {
        std::vector<std::string> out;
        out.reserve(objects.size());
        for (const rt::Id& object : objects) {
            out.push_back(rt::unbox_string(rt::value_for_key(object, "objectID")));
        }
        return out;
    }

    // Classes can be looked up by name only once registered. This runs for every lookup, so
    // repeated registration has to succeed.
    static rt::Id type(const char* name)
    {
        EXPECT_TRUE(edvira::register_classes().ok());
        return rt::class_named(name);
    }
};

TEST_F(QueryTest, SortsLimitsAndFilters)
{
    using V = std::vector<std::string>;
    auto newest = EDVQuery::queryWithObjectType_predicate_error(type("EDVActivity"), nullptr, nullptr);
    newest->setSortDescriptors(rt::box_list({ rt::make<SortDescriptor>("dateLastModified", false) }));
    // The limit applies after the sort: newest first gives a2, a3, a1, and a limit of 2 drops a1.
    // Limiting first could keep the wrong two.
    newest->setFetchLimit(2);
    EXPECT_EQ(ids(run(newest).first), (V { "a2", "a3" }));
    // Zero means no limit. The same query object is run again, so a changed limit must take effect
    // on the next run.
    newest->setFetchLimit(0);
    EXPECT_EQ(ids(run(newest).first), (V { "a2", "a3", "a1" }));

    // The list may name identifiers that don't exist; "zz" matches nothing and is no error.
    auto contexts = EDVQuery::queryWithObjectType_predicate_error(type("EDVContext"),
        Predicate::predicateWithFormat("objectID IN %@", { rt::box_list({ rt::box("c2"), rt::box("zz") }) }),
        nullptr);
    const dispatch::Duration before = time.elapsed();
    EXPECT_EQ(ids(run(contexts).first), (V { "c2" }));
    EXPECT_EQ(time.elapsed() - before, 30ms) << "the context query's delay";

    // An empty list matches no row and gives no error, unlike a null predicate, which matches
    // every row.
    auto none = EDVQuery::queryWithObjectType_predicate_error(
        type("EDVContext"), Predicate::predicateWithFormat("objectID IN %@", { rt::box_list({}) }), nullptr);
    const auto [nothing, no_error] = run(none);
    EXPECT_TRUE(nothing.empty());
    EXPECT_EQ(no_error, nullptr);
}

TEST_F(QueryTest, MakesObjectsWithTheirMembers)
{
    auto query = EDVQuery::queryWithObjectType_predicate_error(
        type("EDVActivity"), Predicate::predicateWithFormat("objectID = %@", { rt::box("a2") }), nullptr);
    const auto [results, error] = run(query);
    ASSERT_EQ(results.size(), 1U);
    const auto activity = std::dynamic_pointer_cast<EDVActivity>(results[0]);
    ASSERT_NE(activity, nullptr);
    EXPECT_EQ(rt::unbox_string(activity->primaryActivityItemIdentifier()), "quiz");
    const rt::List* items = rt::as_list(activity->additionalActivityItems());
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->size(), 1U);
    // The item's kind in the world, "score", decides the class of the object made for it.
    const auto score = std::dynamic_pointer_cast<EDVScoreItem>(items->at(0));
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->maxScore(), 4);
    EXPECT_EQ(rt::unbox_double(rt::value_for_key(items->at(0), "score")), 3);

    const auto proxy = ApplicationProxy::applicationProxyForIdentifier(rt::box("app.math"));
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(rt::unbox_string(proxy->bundleIdentifier()), "org.example.math");
    // Context c2 refers to this identifier, but no app is stored under it, so there is no proxy.
    EXPECT_EQ(ApplicationProxy::applicationProxyForIdentifier(rt::box("app.read")), nullptr);
    EXPECT_EQ(rt::unbox_string(StringFromContextType(4)), "Reading");
    // An unknown type number gets the same text as type 0.
    EXPECT_EQ(rt::unbox_string(StringFromContextType(999)), rt::unbox_string(StringFromContextType(0)));
}

// An activity reads its additional items from the store when they are first asked for, and
// keeps what it read then; one whose store is gone has none, rather than a dangling store.
TEST_F(QueryTest, ReadsAnActivitysAdditionalItemsOnceWhenFirstAskedFor)
{
    // Runs a new query each time, so two calls for one identifier give separate activities, each
    // with its own items still to be read. Answers null unless exactly one activity matches.
    const auto find = [&](const char* id) {
        auto query = EDVQuery::queryWithObjectType_predicate_error(
            type("EDVActivity"), Predicate::predicateWithFormat("objectID = %@", { rt::box(id) }), nullptr);
        const auto results = run(query).first;
        return results.size() == 1 ? std::dynamic_pointer_cast<EDVActivity>(results[0]) : nullptr;
    };
    const auto asked = find("a2");
    const auto kept = find("a2");
    ASSERT_NE(asked, nullptr);
    ASSERT_NE(kept, nullptr);
    // This first call reads the items of asked; kept is deliberately not asked yet.
    ASSERT_EQ(rt::as_list(asked->additionalActivityItems())->size(), 1U);
    // Stores a2 again without its additional item, so a second read would find 0 items where the
    // remembered list has 1.
    ASSERT_TRUE(store->storage().put_activity({ "a2", "c2", 5, 0, 0, std::nullopt, {}, {} }).ok());
    EXPECT_EQ(rt::as_list(asked->additionalActivityItems())->size(), 1U) << "read again";

    // Both the installed reference and the fixture's own must go before the store is gone. Only
    // then is kept asked for the first time, and it must answer an empty list, not null.
    EDVDataStore::uninstall();
    store.reset();
    const rt::List* orphaned = rt::as_list(kept->additionalActivityItems());
    ASSERT_NE(orphaned, nullptr);
    EXPECT_EQ(orphaned->size(), 0U);
}

// An item named many times is a row for each naming, in order, and the rows share the item's object
// and texts: a long title named a thousand times is held once. A name of no item yields no row.
TEST_F(DataStoreTest, RowsThatNameOneItemShareItsTexts)
{
    // Builds 1002 names: "s2", then "s1" a thousand times, with "none" slipped in before the
    // 501st. Dropping "none" leaves 1001 rows, with s2 at row 0 and s1 from row 1 on.
    std::string names = R"("s2")";
    for (int i = 0; i < 1000; ++i) {
        names += i == 500 ? R"(, "none", "s1")" : R"(, "s1")";
    }
    const std::string world = R"({"activities": [{"objectID": "a1", "additionalActivityItems": [)" + names
        + R"(]}], "items": [{"kind": "quantity", "objectID": "s1", "title": ")" + std::string(4096, 't')
        + R"("}, {"kind": "score", "objectID": "s2", "title": "Quiz"}]})";
    load(world.c_str());
    // Needed before the lookup by name below, since this test uses the plain fixture, without
    // QueryTest's type().
    ASSERT_TRUE(edvira::register_classes().ok());
    auto query = EDVQuery::queryWithObjectType_predicate_error(rt::class_named("EDVActivity"),
        Predicate::predicateWithFormat("objectID = %@", { rt::box("a1") }), nullptr);
    std::shared_ptr<EDVActivity> activity;
    store->awaitExecuteQuery_completion(
        query, rt::make_block<void(rt::Id, rt::Id)>([&](const rt::Id& list, const rt::Id&) {
            activity = std::dynamic_pointer_cast<EDVActivity>(rt::as_list(list)->at(0));
        }));
    ASSERT_NE(activity, nullptr);
    const rt::List* rows = rt::as_list(activity->additionalActivityItems());
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->size(), 1001U);
    const auto* quiz = dynamic_cast<const EDVActivityItem*>(rows->at(0).get());
    ASSERT_NE(quiz, nullptr);
    EXPECT_EQ(rt::unbox_string(quiz->title()), "Quiz");
    const auto* first = dynamic_cast<const EDVActivityItem*>(rows->at(1).get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rt::unbox_string(first->title()).size(), 4096U);
    for (std::size_t i = 1; i < rows->size(); ++i) {
        const auto* row = dynamic_cast<const EDVActivityItem*>(rows->at(i).get());
        ASSERT_NE(row, nullptr) << i;
        // Compares the objects' addresses, not their characters, so an equal title held in a
        // second copy fails.
        EXPECT_EQ(row->title().get(), first->title().get()) << "row " << i << " holds a copy of the title";
    }
}

// An IN list with repeats matches what it matches without them.
TEST_F(QueryTest, MatchesAListWithRepeatsOnce)
{
    auto contexts = EDVQuery::queryWithObjectType_predicate_error(type("EDVContext"),
        Predicate::predicateWithFormat("objectID IN %@",
            { rt::box_list({ rt::box("c2"), rt::box("c1"), rt::box("c2"), rt::box("c2") }) }),
        nullptr);
    std::vector<std::string> found = ids(run(contexts).first);
    // The query sets no sort, so the test puts the identifiers in order itself rather than rely on
    // the order of the rows.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string> { "c1", "c2" }));
}

TEST_F(QueryTest, AnswersAWrongQueryWithAnError)
{
    struct Case {
        const char* name;
        rt::Id object_type;
        std::shared_ptr<Predicate> predicate;
    };
    // Making a predicate from bad text reports nothing by itself; the error appears when the query
    // is built from it. The last two cases fail on the object type, with no predicate at all.
    const std::vector<Case> cases = {
        { "unknown key", type("EDVActivity"),
            Predicate::predicateWithFormat("grade = %@", { rt::box("A") }) },
        { "bad format", type("EDVActivity"),
            Predicate::predicateWithFormat("objectID = %@ OR 1=1", { rt::box("a") }) },
        { "SQL in the key", type("EDVContext"),
            Predicate::predicateWithFormat("objectID = %@; DELETE FROM contexts", { rt::box("c1") }) },
        { "not a store type", type("EDVCurrentUser"), nullptr },
        { "no type", nullptr, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::Id reported;
        // A wrong query still yields a query object, with the reason in reported. Running it must
        // give no results and hand the same error to the completion, so a caller who passed no
        // error pointer learns of it too.
        auto query = EDVQuery::queryWithObjectType_predicate_error(c.object_type, c.predicate, &reported);
        EXPECT_NE(reported, nullptr);
        const auto [results, error] = run(query);
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(error, reported);
    }
    // Both contexts must still be there after the predicate with DELETE in its text.
    auto all = EDVQuery::queryWithObjectType_predicate_error(type("EDVContext"), nullptr, nullptr);
    EXPECT_EQ(run(all).first.size(), 2U) << "a wrong predicate changed the store";
}

} // namespace

namespace {

TEST(LogTest, WritesOnlyEnabledLevels)
{
    EDVInitLog();
    const std::shared_ptr<SystemLog> log = EDVLogDefault();
    // Each call answers the same log object, so what this test changes on it would stay for later
    // users in the process.
    EXPECT_EQ(log, EDVLogDefault());
    std::vector<std::pair<LogType, std::string>> lines;
    // The sink holds a reference to the local lines, so it has to be removed before the test ends.
    log->setSink([&](LogType type, const std::string& line) { lines.emplace_back(type, line); });
    EXPECT_FALSE(log->isEnabled(static_cast<std::int64_t>(LogType::debug)));
    log->write(static_cast<std::int64_t>(LogType::debug), "hidden");
    log->write(static_cast<std::int64_t>(LogType::error), "kept");
    // Takes effect for later lines only: "hidden" was written before this and is lost, so lines
    // ends up with "kept" and "shown".
    log->setLowestEnabled(LogType::debug);
    EXPECT_TRUE(rt::send<bool>(log, rt::Selector::intern("isEnabled:"), std::int64_t { 2 }));
    log->write(static_cast<std::int64_t>(LogType::debug), "shown");
    // Puts the shared log back, without a sink and at the default level, before the assertions,
    // since a fatal one would leave the test early.
    log->setSink(nullptr);
    log->setLowestEnabled(LogType::default_level);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].second, "kept");
    EXPECT_EQ(lines[1].first, LogType::debug);
}

} // namespace
