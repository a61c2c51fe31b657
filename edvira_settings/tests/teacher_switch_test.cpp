// The teacher's browse-sync switch: reading the setting within 200 ms, writing it without
// waiting, and the reload on the main queue after a failed write, on the virtual clock.
#include "pane_fixture.h"

namespace {

using namespace std::chrono_literals;

class TeacherTest : public PaneTest {
protected:
    // more is pasted in before the closing brace of the JSON object, so it has to bring its own
    // leading comma, as in , "faults": {...}. The function returns void because a failed ASSERT_EQ
    // leaves it with a bare return.
    void open_teacher(const std::string& more = "")
    {
        open(R"({"user": {"roles": [2]}, "browse_sync": true)" + more + "}");
        const auto rows = rows_of(specifiers());
        ASSERT_EQ(rows.size(), 2U);
        toggle = rows[1];
        // Taken after the page is open and its rows are built, so that time spent there is not
        // counted as waiting.
        start = time.elapsed();
    }

    std::shared_ptr<Specifier> toggle;
    dispatch::Duration start {};
};

TEST_F(TeacherTest, BuildsTheGroupAndTheSwitch)
{
    open_teacher();
    const auto rows = rows_of(specifiers());
    EXPECT_TRUE(rows[0]->isGroup());
    EXPECT_EQ(text(rows[0]->name()), "Classroom Browsing");
    EXPECT_FALSE(text(rows[0]->propertyForKey(FooterTextGroupKey)).empty());
    EXPECT_EQ(text(toggle->name()), "Sync Browsed Contexts");
    EXPECT_EQ(toggle->cellType(), SwitchCell);
    EXPECT_EQ(toggle->target(), page);
    EXPECT_EQ(toggle->getter(), rt::Selector::intern("allowBrowseSync:"));
    EXPECT_EQ(toggle->setter(), rt::Selector::intern("setAllowBrowseSync:specifier:"));
    EXPECT_EQ(toggle->detailControllerClass(), nullptr);
    EXPECT_EQ(page->allowBrowseToggleSpecifier(), toggle);
}

TEST_F(TeacherTest, ReadsTheSettingWithinTheDeadline)
{
    struct Case {
        const char* fault;
        bool shown;
        dispatch::Duration waited;
        // Whether the row already has its ValueKey when the getter returns. A read that is late or
        // fails leaves it unset: with a delay of 250 ms the getter gives up after 200 ms, while an
        // error ends the wait at 0 ms.
        bool value_key_at_return;
    };
    const std::vector<Case> cases = {
        { "", true, 0ms, true },
        { R"("browseSyncRead": {"delay_ms": 50})", true, 50ms, true },
        { R"("browseSyncRead": {"delay_ms": 200})", true, 200ms, true }, // due with the deadline: it counts
        { R"("browseSyncRead": {"delay_ms": 250})", false, 200ms, false },
        { R"("browseSyncRead": {"error": true})", false, 0ms, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        open_teacher(std::string(R"(, "faults": {)") + c.fault + "}");
        const rt::Id shown = rt::perform(page, rt::Selector::intern("allowBrowseSync:"), { toggle });
        EXPECT_EQ(rt::unbox_bool(shown), c.shown);
        // The two false cases must return a boxed false as well, not null.
        EXPECT_TRUE(rt::is_kind_of(shown, rt::Boolean::runtime_class()));
        EXPECT_EQ(time.elapsed() - start, c.waited);
        const rt::Id value_key = toggle->propertyForKey(ValueKey);
        EXPECT_EQ(value_key != nullptr, c.value_key_at_return);
        if (value_key) {
            EXPECT_TRUE(rt::unbox_bool(value_key)) << "the row holds another value than the store answered";
        }
    }
}

TEST_F(TeacherTest, LateAnswerSetsTheValueButNotTheReturnedState)
{
    open_teacher(R"(, "faults": {"browseSyncRead": {"delay_ms": 250}})");
    // The read is due at 250 ms, but the getter returns at 200 ms with false. Running the queue
    // for 100 ms more takes the clock to 300 ms, past the answer, which then fills in ValueKey.
    EXPECT_FALSE(rt::unbox_bool(page->allowBrowseSync(toggle)));
    dispatch::main_queue().run_for(100ms);
    EXPECT_TRUE(rt::unbox_bool(toggle->propertyForKey(ValueKey)));
    EXPECT_TRUE(host->events.empty()) << "a late answer reloaded something";
}

TEST_F(TeacherTest, SuccessfulWriteSetsTheValueWithoutReload)
{
    open(R"({"user": {"roles": [2]}})");
    toggle = rows_of(specifiers())[1];
    start = time.elapsed();
    rt::perform(page, rt::Selector::intern("setAllowBrowseSync:specifier:"), { rt::box(true), toggle });
    EXPECT_EQ(time.elapsed(), start) << "the setter waited";
    dispatch::main_queue().run_for(10ms);
    EXPECT_TRUE(*storage->browse_sync());
    EXPECT_TRUE(rt::unbox_bool(toggle->propertyForKey(ValueKey)));
    EXPECT_TRUE(host->events.empty());
}

TEST_F(TeacherTest, FailedWriteReloadsTheSwitchOnTheMainQueue)
{
    open(R"({"user": {"roles": [2]}, "faults": {"browseSyncWrite": {"delay_ms": 30, "error": true}}})");
    toggle = rows_of(specifiers())[1];
    page->setAllowBrowseSync_specifier(rt::box(true), toggle);
    dispatch::main_queue().run_for(20ms);
    EXPECT_TRUE(host->events.empty()) << "reloaded before the store answered";
    dispatch::main_queue().run_for(20ms);
    ASSERT_EQ(host->events.size(), 1U);
    EXPECT_EQ(host->events[0].what, "row");
    EXPECT_EQ(host->events[0].row, toggle);
    EXPECT_EQ(host->events[0].thread, std::this_thread::get_id()) << "the reload ran off the main queue";
    EXPECT_FALSE(*storage->browse_sync());
    EXPECT_EQ(toggle->propertyForKey(ValueKey), nullptr);
    EXPECT_FALSE(rt::unbox_bool(page->allowBrowseSync(toggle))) << "the switch shows the stored setting";
}

TEST_F(TeacherTest, FailedWriteReloadsTheRowOfTheLatestBuild)
{
    open(R"({"user": {"roles": [2]}, "faults": {"browseSyncWrite": {"error": true}}})");
    const std::shared_ptr<Specifier> first = rows_of(specifiers())[1];
    page->reloadSpecifiers();
    const std::shared_ptr<Specifier> second = rows_of(specifiers())[1];
    ASSERT_NE(first, second);
    EXPECT_EQ(page->allowBrowseToggleSpecifier(), second);
    host->events.clear();
    // The setter gets the old row, yet the reload must name the new one: the page reloads the row
    // it holds, not the one it was passed.
    page->setAllowBrowseSync_specifier(rt::box(true), first);
    dispatch::main_queue().run_for(1ms);
    ASSERT_EQ(host->events.size(), 1U);
    EXPECT_EQ(host->events[0].row, second);
}

// In the test before, the rebuild came ahead of the write; here it falls between the failed answer
// and the reload. A row picked when the reload was posted would be the first one and fail the
// test.
TEST_F(TeacherTest, ReloadTakesTheRowHeldWhenItRuns)
{
    open(R"({"user": {"roles": [2]}, "faults": {"browseSyncWrite": {"delay_ms": 30, "error": true}}})");
    const std::shared_ptr<Specifier> first = rows_of(specifiers())[1];
    page->setAllowBrowseSync_specifier(rt::box(true), first);
    // The failed answer comes at 30 ms and posts the reload; the rows are rebuilt before the
    // main queue runs it.
    dispatch::sleep_for(time.clock(), 50ms);
    page->reloadSpecifiers();
    const std::shared_ptr<Specifier> second = page->allowBrowseToggleSpecifier();
    ASSERT_NE(second, first);
    host->events.clear();
    dispatch::main_queue().run_pending();
    ASSERT_EQ(host->events.size(), 1U);
    EXPECT_EQ(host->events[0].row, second);
}

TEST_F(TeacherTest, PageOutlivesItsPendingWrite)
{
    open(R"({"user": {"roles": [2]}, "faults": {"browseSyncWrite": {"delay_ms": 50, "error": true}}})");
    toggle = rows_of(specifiers())[1];
    page->setAllowBrowseSync_specifier(rt::box(true), toggle);
    const rt::Weak<EDVEdviraSettingsController> weak_page = page;
    // Drops the test's own reference, leaving the pending write to hold the page until its answer
    // at 50 ms.
    page.reset();
    EXPECT_FALSE(weak_page.expired()) << "the write's completion holds the page";
    dispatch::main_queue().run_for(100ms);
    // toggle is still held at this point, so the row's target must not own the page, or the page
    // would outlast the write.
    EXPECT_TRUE(weak_page.expired());
    EXPECT_EQ(host->events.size(), 1U);
}

} // namespace
