// The activity page: which rows it builds from the activity and its fetched items, and what it
// does when the activity, its identifier or some of its items cannot be had.
#include "student_fixture.h"

#include "EDVSettingsActivityDetailController.h"
#include "settings_keys.h"

#include "edvira/store.h"

namespace {

using namespace rt::literals;

// A page opened from a row that carries activity_id (none: a row without the key).
std::shared_ptr<EDVSettingsActivityDetailController> page_for(const rt::Id& activity_id)
{
    // The row gets a title and a cell type but no target, getter or setter, since the page under
    // test reads just the activity identifier from it.
    auto row = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
        rt::box("Fractions"), nullptr, nullptr, nullptr, nullptr, LinkListCell, nullptr);
    // A null id leaves the key off the row altogether, while a boxed empty string is still set.
    // NoIdentifierMeansNoQueryAndNoRows relies on that difference to cover both forms.
    if (activity_id) {
        row->setProperty(activity_id, EDVSettingsSpecifierActivityID);
    }
    auto detail = rt::make<EDVSettingsActivityDetailController>();
    detail->setSpecifier(row);
    return detail;
}

// Bare JSON objects joined by commas, without enclosing brackets. The values are chosen to
// collide: s1 is listed before the older s0, so fetch order cannot be mistaken for text order; s1
// and b1 share the identifier "quiz"; s0 has a maxScore of 0, so no percentage can be worked out;
// and x1 belongs to act-2, so a fetch for act-1 must not return it.
constexpr std::string_view kItems = R"(
    {"kind": "score", "objectID": "s1", "parentObjectID": "act-1", "identifier": "quiz", "title": "Quiz",
     "dateCreated": "2026-03-01T10:00:00Z", "score": 3, "maxScore": 4},
    {"kind": "quantity", "objectID": "q1", "parentObjectID": "act-1", "identifier": "tries", "title": "Tries",
     "dateCreated": "2026-03-01T09:00:00Z", "quantity": 7},
    {"kind": "binary", "objectID": "b1", "parentObjectID": "act-1", "identifier": "quiz", "title": "Passed",
     "dateCreated": "2026-03-01T08:00:00Z", "valueType": 1, "value": false},
    {"kind": "score", "objectID": "s0", "parentObjectID": "act-1", "identifier": "warmup", "title": "Warm-up",
     "dateCreated": "2026-02-01T10:00:00Z", "score": 5, "maxScore": 0},
    {"kind": "score", "objectID": "x1", "parentObjectID": "act-2", "identifier": "other", "title": "Elsewhere",
     "dateCreated": "2026-02-01T10:00:00Z", "score": 1, "maxScore": 2})";

// Both primary and additional are pasted in as raw JSON, so callers supply the quotes themselves:
// R"("tries")" for a text, null for no primary, and an empty additional for an empty array. The
// default id is the one the tests open the page with.
std::string activity(std::string_view primary, std::string_view additional, std::string_view id = "act-1")
{
    return R"({"objectID": ")" + std::string(id) +
        R"(", "parentObjectID": "ctx-a", "dateLastModified": "2026-03-02T12:00:00Z",
              "progress": 0.5, "duration": 3725, "primaryActivityItemIdentifier": )"
        + std::string(primary) + R"(, "additionalActivityItems": [)" + std::string(additional) + "]}";
}

// The rows that come from the fixed values in activity(), so the two must change together:
// progress 0.5 gives 50%, and duration 3725 is 3600 + 2 * 60 + 5 seconds.
Lines header()
{
    return { "group act-1", "Progress = 50%", "Time Spent = 1 hour, 2 minutes, 5 seconds" };
}

Lines with_header(const Lines& rest)
{
    Lines all = header();
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

using ActivityPage = StudentPaneTest;

TEST_F(ActivityPage, RowsFromTheActivityAndItsItems)
{
    struct Case {
        const char* name;
        std::string activities;
        std::string items;
        // A JSON object keyed by "query:" and the class being fetched; "{}" makes nothing fail.
        std::string faults;
        Lines expected;
    };
    // Expected values follow from kItems: 3 of 4 is 75%, a score of 5 with a maxScore of 0 is
    // shown as plain 5, and a false binary of valueType 1 reads "Not Yet". The item group depends
    // on whether anything was fetched, not on whether it will have rows, so it can stand empty. A
    // row whose item was not fetched keeps its title and shows "-", as x1 does, and s1 when the
    // score query fails.
    const Case cases[] = {
        { "primary, then the additional items in their own order", activity(R"("tries")", R"("s1", "s0")"),
            std::string(kItems), "{}",
            with_header({ "group ACTIVITY_ITEMS", "Tries = 7", "Quiz = 75%", "Warm-up = 5" }) },
        { "items fetched, no primary and no additional items: an empty item group", activity("null", ""),
            std::string(kItems), "{}", with_header({ "group ACTIVITY_ITEMS" }) },
        { "additional items but none fetched: no item group", activity("null", R"("x1")"), "", "{}",
            header() },
        { "additional items of another parent are not fetched: no item group", activity("null", R"("x1")"),
            R"({"kind": "score", "objectID": "x1", "parentObjectID": "act-2", "identifier": "other",
             "title": "Elsewhere", "score": 1, "maxScore": 2})",
            "{}", header() },
        // The score item and the binary item both carry "quiz"; binaries are fetched last.
        { "the last fetched match is the primary", activity(R"("quiz")", ""), std::string(kItems), "{}",
            with_header({ "group ACTIVITY_ITEMS", "Passed = Not Yet" }) },
        { "a primary that is also additional is shown twice", activity(R"("tries")", R"("q1")"),
            std::string(kItems), "{}", with_header({ "group ACTIVITY_ITEMS", "Tries = 7", "Tries = 7" }) },
        { "a primary identifier no item carries: no primary row", activity(R"("nothing")", R"("s1")"),
            std::string(kItems), "{}", with_header({ "group ACTIVITY_ITEMS", "Quiz = 75%" }) },
        { "an additional item that was not fetched has no value", activity("null", R"("s1", "x1")"),
            std::string(kItems), "{}",
            with_header({ "group ACTIVITY_ITEMS", "Quiz = 75%", "Elsewhere = -" }) },
        { "a failed score query leaves the other kinds", activity(R"("tries")", R"("s1", "b1")"),
            std::string(kItems), R"({"query:EDVScoreItem": {"error": true}})",
            with_header({ "group ACTIVITY_ITEMS", "Tries = 7", "Quiz = -", "Passed = Not Yet" }) },
        { "every item query failing leaves the item group out", activity(R"("tries")", R"("s1")"),
            std::string(kItems),
            R"({"query:EDVScoreItem": {"error": true}, "query:EDVQuantityItem": {"error": true},
             "query:EDVBinaryItem": {"error": true}})",
            header() },
        { "an activity not in the store opens an empty detail", activity("null", "", "act-9"),
            std::string(kItems), "{}", {} },
        { "a failed activity query opens an empty detail", activity(R"("tries")", ""), std::string(kItems),
            R"({"query:EDVActivity": {"error": true}})", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.activities, c.items, c.faults);
        // The page asks for act-1 in each case, so the case that stores act-9 is the one where the
        // lookup finds nothing.
        const auto detail = page_for(rt::box("act-1"));
        EXPECT_EQ(describe_rows(rt::send<rt::Id>(detail, "specifiers"_sel)), c.expected);
        // Each case loads a world of its own, so the installed store is taken down before the next
        // load.
        EDVDataStore::uninstall();
    }
}

TEST_F(ActivityPage, ItemsAreFetchedByKindOldestFirst)
{
    load(activity("null", ""), std::string(kItems));
    const auto detail = page_for(rt::box("act-1"));
    const rt::Id fetched = detail->allActivityItemsOfActivity(detail->activityWithID(rt::box("act-1")));
    const rt::List* items = rt::as_list(fetched);
    // Stops the test here, because the loop below dereferences the list.
    ASSERT_NE(items, nullptr);
    Lines ids;
    for (const rt::Id& item : items->items()) {
        ids.push_back(rt::unbox_string(std::dynamic_pointer_cast<EDVActivityItem>(item)->objectID()));
    }
    // Dates order the items within a kind, not across kinds: s0 (February) comes before s1
    // (March), yet b1 from 08:00 comes last, after q1 from 09:00 and s1 from 10:00. The page's
    // choice of the last match as primary depends on this order.
    EXPECT_EQ(ids, (Lines { "s0", "s1", "q1", "b1" }));
    // A null activity answers an empty list rather than null.
    EXPECT_EQ(rt::as_list(detail->allActivityItemsOfActivity(nullptr))->size(), 0U);
}

TEST_F(ActivityPage, NoIdentifierMeansNoQueryAndNoRows)
{
    load(activity(R"("tries")", ""), std::string(kItems));
    for (const rt::Id& id : { rt::Id {}, rt::box("") }) {
        // Counted before the page is made, so a query sent while the row is being set would show
        // up too, not just one sent when the rows are read.
        const std::uint64_t queries = store->queryRequests();
        const auto detail = page_for(id);
        EXPECT_EQ(describe_rows(rt::send<rt::Id>(detail, "specifiers"_sel)), Lines {});
        EXPECT_EQ(store->queryRequests(), queries);
        EXPECT_EQ(detail->userActivity(), nullptr);
        EXPECT_EQ(detail->progressValue(nullptr), nullptr);
        EXPECT_EQ(detail->timeValue(nullptr), nullptr);
    }
}

TEST_F(ActivityPage, TheRowListIsBuiltOnceAndAgainAfterAReload)
{
    load(activity(R"("tries")", R"("s1")"), std::string(kItems));
    const auto detail = page_for(rt::box("act-1"));
    // Holding the first list keeps it alive through the reload, so the new list cannot reuse its
    // address and the identity checks below mean what they say.
    const rt::Id first = rt::send<rt::Id>(detail, "specifiers"_sel);
    const std::uint64_t queries = store->queryRequests();
    EXPECT_EQ(rt::send<rt::Id>(detail, "specifiers"_sel), first);
    EXPECT_EQ(store->queryRequests(), queries);

    // An entry left from elsewhere is gone after the rebuild; the rows are the same.
    detail->activityItemsByID()["stale"] = rt::box("stale");
    const auto previous_activity = detail->userActivity();
    rt::send(detail, "reloadSpecifiers"_sel);
    const rt::Id second = rt::send<rt::Id>(detail, "specifiers"_sel);
    EXPECT_NE(second, first);
    EXPECT_EQ(describe_rows(second), describe_rows(first));
    // One rebuild costs four queries: one for the activity and one for each of the score, quantity
    // and binary kinds. A higher count would mean that the reload and the read after it had each
    // built the rows.
    EXPECT_EQ(store->queryRequests(), queries + 4);
    EXPECT_NE(detail->userActivity(), previous_activity);
    std::vector<std::string> keys;
    for (const auto& [key, item] : detail->activityItemsByID()) {
        keys.push_back(key);
    }
    // The map holds each fetched item under its objectID, including s0 and b1, which have no row
    // here. The keys come out sorted, unlike the fetch order s0, s1, q1, b1.
    EXPECT_EQ(keys, (Lines { "b1", "q1", "s0", "s1" }));
}

TEST_F(ActivityPage, AnActivityDeletedSinceTheRowWasMadeOpensAnEmptyPage)
{
    load(activity(R"("tries")", ""), std::string(kItems));
    const auto detail = page_for(rt::box("act-1"));
    // The five are the activity's group, Progress, Time Spent, the item group and the primary row
    // "Tries".
    ASSERT_EQ(describe_rows(rt::send<rt::Id>(detail, "specifiers"_sel)).size(), 5U);
    EXPECT_TRUE(store->storage().clear().ok());
    rt::send(detail, "reloadSpecifiers"_sel);
    EXPECT_EQ(describe_rows(rt::send<rt::Id>(detail, "specifiers"_sel)), Lines {});
    EXPECT_EQ(detail->userActivity(), nullptr);
    // The map keeps the items of the last build that found the activity.
    EXPECT_EQ(detail->activityItemsByID().size(), 4U);
}

TEST_F(ActivityPage, OnlyScoreQuantityAndBinaryItemsGetARow)
{
    load(activity("null", ""), std::string(kItems));
    const auto detail = page_for(rt::box("act-1"));
    const rt::Id fetched = detail->allActivityItemsOfActivity(detail->activityWithID(rt::box("act-1")));
    const rt::List* items = rt::as_list(fetched);
    // The indexes point into the fetch order s0, s1, q1, b1, so 0 is a score, 2 the quantity and 3
    // the binary. Changing kItems can shift them.
    const std::pair<std::size_t, const char*> kinds[]
        = { { 0, "scoreValue:" }, { 2, "quantityValue:" }, { 3, "binaryValue:" } };
    for (const auto& [index, getter] : kinds) {
        SCOPED_TRACE(getter);
        const rt::Id made = detail->createSpecifiersWithActivityItem(items->at(index));
        const rt::List* rows = rt::as_list(made);
        ASSERT_EQ(rows->size(), 1U);
        const auto row = std::dynamic_pointer_cast<Specifier>(rows->at(0));
        EXPECT_EQ(row->getter()->name(), getter);
        EXPECT_EQ(row->cellType(), TitleValueCell);
        EXPECT_EQ(row->target(), detail);
        // No setter and no detail class: the row shows a value and can neither be edited nor
        // opened.
        EXPECT_EQ(row->setter(), std::nullopt);
        EXPECT_EQ(row->detailControllerClass(), nullptr);
        // The row carries its item's objectID, not its identifier, which two items may share as s1
        // and b1 do.
        EXPECT_TRUE(
            row->propertyForKey(EDVSettingsActivityItemIDKey)
                ->is_equal(*std::dynamic_pointer_cast<EDVActivityItem>(items->at(index))->objectID()));
    }
    // An item of the plain base class, an object that is no item, and null each answer an empty
    // list, so the result can be used without a null check.
    for (const rt::Id& other : { rt::Id(rt::make<EDVActivityItem>()), rt::box("s1"), rt::Id {} }) {
        EXPECT_EQ(rt::as_list(detail->createSpecifiersWithActivityItem(other))->size(), 0U);
    }
}

} // namespace
