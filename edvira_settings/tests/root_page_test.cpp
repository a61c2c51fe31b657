// The root page: its state after construction, and the rows it chooses by the current user's
// role within the 100 ms it waits for the user, on the virtual clock.
#include "pane_fixture.h"

namespace {

using namespace std::chrono_literals;

// Follows specifiers() on a fresh page: it asks the store for the current user, waits a limited
// virtual time, and picks rows by the roles of the user it has cached. open() must come first, as
// it fills the store from JSON and makes the page. The request count and the elapsed time then
// show whether a call asked again or waited, while faults in the world or set on the store delay
// or fail the answer.
TEST_F(PaneTest, NewPageHoldsNothing)
{
    open("{}");
    EXPECT_TRUE(page->userProgressActivities().empty());
    EXPECT_TRUE(page->objectIDToContextMap().empty());
    EXPECT_FALSE(page->fetchAllActivities());
    EXPECT_EQ(page->cachedCurrentUser(), nullptr);
    EXPECT_EQ(page->allowBrowseToggleSpecifier(), nullptr);
    EXPECT_EQ(store->userRequests(), 0U);
    EXPECT_NE(rt::Class::named("EDVEdviraSettingsController"), nullptr);
}

TEST_F(PaneTest, PropertiesAreReachableByName)
{
    open("{}");
    const rt::Id self = page;
    EXPECT_FALSE(rt::unbox_bool(rt::value_for_key(self, "fetchAllActivities")));
    rt::send(self, rt::Selector::intern("setFetchAllActivities:"), true);
    EXPECT_TRUE(page->fetchAllActivities());
    const auto user = rt::make<EDVCurrentUser>(std::vector<std::int64_t> { 1 });
    rt::send(self, rt::Selector::intern("setCachedCurrentUser:"), user);
    EXPECT_EQ(rt::value_for_key(self, "cachedCurrentUser"), user);
    const auto row = Specifier::groupSpecifierWithID(rt::box("G"));
    rt::send(self, rt::Selector::intern("setAllowBrowseToggleSpecifier:"), row);
    EXPECT_EQ(rt::value_for_key(self, "allowBrowseToggleSpecifier"), row);
    const auto activity = rt::make<EDVActivity>();
    // The setter keeps the activity and drops the string, so a list passed by name cannot put a
    // foreign object among the activities.
    rt::send(self, rt::Selector::intern("setUserProgressActivities:"),
        rt::box_list({ activity, rt::box("not one") }));
    ASSERT_EQ(page->userProgressActivities().size(), 1U);
    EXPECT_EQ(rt::as_list(rt::value_for_key(self, "userProgressActivities"))->at(0), activity);
    const auto context = rt::make<EDVContext>();
    rt::send(self, rt::Selector::intern("setObjectIDToContextMap:"), rt::box_map({ { "c1", context } }));
    EXPECT_EQ(page->objectIDToContextMap().at("c1"), context);
    EXPECT_EQ(rt::as_map(rt::value_for_key(self, "objectIDToContextMap"))->get("c1"), context);
}

TEST_F(PaneTest, ChoosesRowsByRole)
{
    struct Case {
        const char* user;
        bool list; // a list at all
        std::vector<std::string> ids; // the rows' identifiers, switch rows as "switch"
    };
    // An empty list and no list are different answers: a user with no matching role gets a list
    // without rows, an absent user gets null.
    const std::vector<Case> cases = {
        { R"({"roles": [2]})", true, { "AllowBrowseSyncGroupID", "switch" } },
        { R"({"roles": [1, 2]})", true,
            { "AllowBrowseSyncGroupID", "switch" } }, // the teacher test comes first
        { R"({"roles": [1]})", true, { "StudentProgressGroupID" } },
        { R"({"roles": [3]})", true, {} },
        { R"({"roles": []})", true, {} },
        { "null", false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        open(std::string(R"({"user": )") + c.user + "}");
        // One clock serves all the cases, so the wait is measured from here and not from zero.
        const dispatch::Duration before = time.elapsed();
        const rt::Id list = specifiers();
        EXPECT_EQ(list != nullptr, c.list);
        std::vector<std::string> ids;
        for (const auto& row : rows_of(list)) {
            ids.push_back(row->cellType() == SwitchCell ? "switch" : text(row->identifier()));
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(time.elapsed(), before) << "an answer at once ends the wait at once";
    }
}

TEST_F(PaneTest, ReturnsTheCachedListWithoutAskingAgain)
{
    // The empty list of a user without roles counts as cached too; a page that tested for rows
    // instead would ask again on each call.
    for (const char* roles : { "[2]", "[]" }) {
        SCOPED_TRACE(roles);
        open(std::string(R"({"user": {"roles": )") + roles + "}}");
        const rt::Id first = specifiers();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(specifiers(), first);
        EXPECT_EQ(specifiers(), first);
        EXPECT_EQ(store->userRequests(), 1U);
    }
}

TEST_F(PaneTest, LateUserIsCachedForTheNextCall)
{
    // The first call asks at 0 ms and gives up at 100, 50 ms before its answer. Its null is not
    // kept as a cached list, so the second call asks again at 100 and waits until 200, with its
    // own answer due at 250.
    open(R"({"user": {"roles": [2]}, "faults": {"currentUser": {"delay_ms": 150}}})");
    EXPECT_EQ(specifiers(), nullptr);
    EXPECT_EQ(time.elapsed(), 100ms);
    EXPECT_EQ(page->cachedCurrentUser(), nullptr);

    // The second call's own answer misses its deadline too, but the first one lands at 150 ms.
    const rt::Id rows = specifiers();
    EXPECT_EQ(time.elapsed(), 200ms);
    ASSERT_NE(page->cachedCurrentUser(), nullptr);
    EXPECT_EQ(rows_of(rows).size(), 2U);
    EXPECT_EQ(store->userRequests(), 2U);
    EXPECT_TRUE(host->events.empty()) << "a late answer reloaded something";
}

TEST_F(PaneTest, ErrorKeepsTheUserCachedEarlier)
{
    open(R"({"user": {"roles": [2]}})");
    ASSERT_EQ(rows_of(specifiers()).size(), 2U);
    // The store now holds a student, but the fault fails the next request without delay. Student
    // rows below would mean that the failed answer had replaced the cached teacher.
    EXPECT_TRUE(storage->set_current_user(std::vector<std::int64_t> { 1 }).ok());
    EXPECT_TRUE(storage->set_fault("currentUser", { 0, true }).ok());
    page->reloadSpecifiers();
    // The reload itself made the second request, before the rows were wanted again.
    EXPECT_EQ(store->userRequests(), 2U);
    const auto rows = rows_of(specifiers());
    ASSERT_EQ(rows.size(), 2U) << "the earlier teacher decides the rows";
    EXPECT_EQ(text(rows[0]->identifier()), "AllowBrowseSyncGroupID");
    ASSERT_EQ(host->events.size(), 1U);
    EXPECT_EQ(host->events[0].what, "rows");
}

TEST_F(PaneTest, AnswerWithoutErrorOrUserClearsTheCachedUser)
{
    open(R"({"user": {"roles": [2]}})");
    ASSERT_NE(specifiers(), nullptr);
    // An absent user is a valid answer, unlike a failed one, so it empties the cache and the next
    // list is null.
    EXPECT_TRUE(storage->set_current_user(std::nullopt).ok());
    page->reloadSpecifiers();
    EXPECT_EQ(page->cachedCurrentUser(), nullptr);
    EXPECT_EQ(specifiers(), nullptr);
}

TEST_F(PaneTest, PageDestroyedBeforeTheAnswerDropsIt)
{
    open(R"({"user": {"roles": [2]}, "faults": {"currentUser": {"delay_ms": 150}}})");
    EXPECT_EQ(specifiers(), nullptr);
    // The fixture holds the strong reference, so expiry after the reset shows that the waiting
    // request does not own the page.
    const rt::Weak<EDVEdviraSettingsController> weak_page = page;
    page.reset();
    EXPECT_TRUE(weak_page.expired()) << "the pending completion kept the page alive";
    dispatch::main_queue().run_for(100ms); // the answer arrives at 150 ms and finds no page
    EXPECT_EQ(time.elapsed(), 200ms);
    EXPECT_EQ(store->userRequests(), 1U);
}

} // namespace
