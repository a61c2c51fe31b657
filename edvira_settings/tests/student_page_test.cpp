// The student's root page: the rows it builds from the newest activities and their contexts,
// "Show More", the footer and its link, and the privacy sheet the link opens.
#include "student_fixture.h"
#include "support/testing/temp_dir.h"

#include "EDVEdviraPrivacyController.h"
#include "EDVSettingsActivityDetailController.h"
#include "EDVSettingsActivityListCell.h"
#include "settings_keys.h"

#include "settings_host/table_cell.h"

#include <algorithm>
#include <fstream>

namespace {

using support::testing::TempDir;

using namespace rt::literals;

// n activities "act-01"... over the contexts a and b in turn, modified on distinct days in a
// shuffled order (7 and n have no common factor).
std::string activities(int n, int first = 1)
{
    std::string json;
    for (int i = first; i < first + n; ++i) {
        char entry[256];
        // The day number i * 7 % 29 runs from 0 to 28 and becomes a date in January or, for 28
        // alone, 1 February, so dates sort as day numbers do. For i = 1 it is 7, giving
        // 2026-01-08; for i = 4 it is 28, giving 2026-02-01. Since 29 is prime, up to 29
        // consecutive values of i give distinct dates.
        std::snprintf(entry, sizeof entry,
            R"(%s{"objectID": "act-%02d", "parentObjectID": "ctx-%c", "dateLastModified": "2026-%02d-%02dT08:00:00Z",
                         "progress": 0.5, "duration": 60})",
            json.empty() ? "" : ",", i, i % 2 != 0 ? 'a' : 'b', 1 + (i * 7 % 29) / 28, 1 + (i * 7 % 29) % 28);
        json += entry;
    }
    return json;
}

// The activity identifiers of n activities from activities(n), newest first.
Lines newest_first(int n, int first = 1)
{
    std::vector<std::pair<int, int>> by_day;
    for (int i = first; i < first + n; ++i) {
        // This must stay the same formula as in activities(), or the expected order no longer
        // matches the dates in the JSON.
        by_day.emplace_back(i * 7 % 29, i);
    }
    // Sorting through reverse iterators puts the largest day first. For n = 8 the days of 1 to 8
    // are 7, 14, 21, 28, 6, 13, 20, 27, so the order is 4, 8, 3, 7, 2, 6, 1, 5.
    std::sort(by_day.rbegin(), by_day.rend());
    Lines ids;
    for (const auto& [day, i] : by_day) {
        char id[16];
        std::snprintf(id, sizeof id, "act-%02d", i);
        ids.emplace_back(id);
    }
    return ids;
}

class StudentPage : public StudentPaneTest {
protected:
    void open_student(const std::string& activity_json, std::string_view faults = "{}")
    {
        // The world is loaded before the page is made and given its host, so the first build
        // already sees these activities and faults.
        load(activity_json, "", faults);
        page = rt::make<EDVEdviraSettingsController>();
        page->setHost(host);
    }

    // The activity rows' identifiers, then "Show More" when that row is there.
    Lines shown(const rt::Id& list)
    {
        Lines out;
        for (const auto& row : rows_of(list)) {
            if (row->isGroup()) {
                continue;
            }
            // A button row is listed by its name, so "Show More" can be compared in the same list
            // as the activity identifiers.
            out.push_back(row->cellType() == ButtonCell
                    ? text(row->name())
                    : text(row->propertyForKey(EDVSettingsSpecifierActivityID)));
        }
        return out;
    }

    std::shared_ptr<Specifier> show_more_row(const rt::Id& list)
    {
        const auto rows = rows_of(list);
        // Only the last row is looked at, so a button anywhere else counts as absent. The list
        // must not be empty; the group row sees to that even when there are no activities.
        return rows.back()->cellType() == ButtonCell ? rows.back() : nullptr;
    }
};

Lines plus_show_more(Lines ids)
{
    ids.emplace_back("Show More");
    return ids;
}

TEST_F(StudentPage, TheNewestActivitiesAndShowMore)
{
    struct Case {
        int count;
        Lines first_build;
        // What fetchAllActivities() answers after the first build and before a tap: true once a
        // build got fewer than the eight rows it asked for, since nothing is left to fetch.
        bool fetch_all_after;
        // Read only when the first build shows the button, so it stays empty for the cases of 0
        // and 3.
        Lines after_tap;
    };
    const Lines all_20 = newest_first(20);
    // The limit is eight. Exactly eight activities still bring up "Show More", because a full page
    // can't tell whether more exist; the tap then shows the same eight without the button. With
    // 20, the tap goes from the newest eight to all of them.
    const Case cases[] = {
        { 0, {}, true, {} },
        { 3, newest_first(3), true, {} },
        { 8, plus_show_more(newest_first(8)), false, newest_first(8) },
        { 20, plus_show_more(Lines(all_20.begin(), all_20.begin() + 8)), false, all_20 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " activities");
        open_student(activities(c.count));
        const rt::Id list = specifiers();
        EXPECT_EQ(text(rows_of(list).at(0)->identifier()), "StudentProgressGroupID");
        EXPECT_EQ(text(rows_of(list).at(0)->name()), "Recent Progress");
        EXPECT_EQ(shown(list), c.first_build);
        EXPECT_EQ(page->fetchAllActivities(), c.fetch_all_after);
        // Odd activities belong to context a and even ones to b, so two or more consecutive ones
        // need both. The third context in the fixture has no activity and must not be in the map.
        EXPECT_EQ(page->objectIDToContextMap().size(), c.count == 0 ? 0U : c.count == 1 ? 1U : 2U);
        if (const auto button = show_more_row(list)) {
            EXPECT_EQ(button->target(), page);
            EXPECT_EQ(button->buttonAction()->name(), "showMoreTapped:");
            // The action is sent to the row's own target with the row as argument, so this also
            // checks that the two fit together.
            rt::perform(button->target(), *button->buttonAction(), { button });
            EXPECT_FALSE(button->isEnabled());
            EXPECT_TRUE(page->fetchAllActivities());
            ASSERT_EQ(host->events.size(), 1U);
            EXPECT_EQ(shown(specifiers()), c.after_tap);
            // A second tap before the rows are shown again only greys the row out.
            button->setProperty(rt::box(true), EnabledKey);
            // The count is taken after the rebuild above, so an unchanged value shows that the
            // second tap alone started no new request.
            const std::uint64_t users = store->userRequests();
            rt::perform(button->target(), *button->buttonAction(), { button });
            EXPECT_FALSE(button->isEnabled());
            EXPECT_EQ(host->events.size(), 1U);
            EXPECT_EQ(store->userRequests(), users);
        }
        // The next case expects exactly one event after its tap, so those of this case must not be
        // carried over.
        host->events.clear();
        // Called by hand so that the next case can install a new world. The test framework calls
        // it once more when the test ends, so it has to stand being run twice.
        TearDown();
    }
}

TEST_F(StudentPage, AfterEverythingFitOnePageARebuildFetchesWithoutALimit)
{
    open_student(activities(3));
    ASSERT_EQ(shown(specifiers()), newest_first(3));
    // Ten more records make 13, well over the limit of eight. Their dates differ by one each, so
    // no two tie.
    for (int i = 4; i <= 13; ++i) {
        edvira::ActivityRecord record;
        record.object_id = "new-" + std::to_string(i);
        record.parent_object_id = "ctx-a";
        record.date_last_modified = 1.0e9 - i;
        EXPECT_TRUE(storage->put_activity(record).ok());
    }
    page->reloadSpecifiers();
    const Lines rows = shown(specifiers());
    // The first build got three rows, fewer than eight, which switched the page to fetching
    // everything; a limit still in force would give eight rows and the button.
    EXPECT_EQ(rows.size(), 13U);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Show More"), 0);
}

TEST_F(StudentPage, AnActivityRowCarriesWhatTheCellAndTheDetailPageRead)
{
    // The orphan is dated 2025, before both generated activities, so it is the last row, rows[3]
    // below.
    open_student(activities(2) + R"(, {"objectID": "orphan", "parentObjectID": "ctx-gone",
        "dateLastModified": "2025-01-01T00:00:00Z", "progress": 0, "duration": 0})");
    const auto rows = rows_of(specifiers());
    ASSERT_EQ(rows.size(), 4U);

    // The search starts after the group row. It goes by identifier because act-02 is the newer of
    // the two and stands first.
    const auto& row = *std::find_if(rows.begin() + 1, rows.end(),
        [](const auto& r) { return text(r->propertyForKey(EDVSettingsSpecifierActivityID)) == "act-01"; });
    EXPECT_EQ(text(row->name()), "Fractions");
    EXPECT_EQ(row->cellType(), LinkListCell);
    EXPECT_EQ(row->target(), nullptr);
    EXPECT_EQ(row->getter(), std::nullopt);
    EXPECT_EQ(row->setter(), std::nullopt);
    EXPECT_EQ(row->detailControllerClass().get(), &EDVSettingsActivityDetailController::runtime_class());
    // The text comes from the context, not the activity: context a has type 7 in the fixture.
    EXPECT_EQ(text(row->propertyForKey(EDVSettingsSpecifierContextType)), "Quiz");
    EXPECT_EQ(text(row->propertyForKey(IDKey)), "act-01");
    EXPECT_EQ(text(row->propertyForKey(EDVSettingsSpecifierActivityID)), "act-01");
    const auto* date = dynamic_cast<const rt::Date*>(
        row->propertyForKey(EDVSettingsSpecifierActivityLastModifiedDate).get());
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->description(), "2026-01-08T08:00:00Z");
    EXPECT_EQ(row->propertyForKey(CellClassKey).get(), &EDVSettingsActivityListCell::runtime_class());
    EXPECT_TRUE(rt::unbox_bool(row->propertyForKey(LazyIconLoading)));
    // The context names app.math, and the icon uses the bundle identifier which the fixture's app
    // list gives for it.
    EXPECT_EQ(text(row->propertyForKey(LazyIconAppID)), "org.example.Math");

    // The context that the query did not return: no title, the type-0 text and no icon.
    const auto& orphan = rows[3];
    EXPECT_EQ(text(orphan->propertyForKey(EDVSettingsSpecifierActivityID)), "orphan");
    EXPECT_EQ(orphan->name(), nullptr);
    EXPECT_EQ(text(orphan->propertyForKey(EDVSettingsSpecifierContextType)), text(StringFromContextType(0)));
    EXPECT_EQ(orphan->propertyForKey(LazyIconAppID), nullptr);
}

TEST_F(StudentPage, TwoActivitiesOfOneContextOpenTheirOwnPages)
{
    open_student(activities(3)); // act-01 and act-03 are both in context a
    Lines opened;
    for (const auto& row : rows_of(specifiers())) {
        // Rows titled "Fractions" are those of context a, so the row of act-02 is skipped.
        if (row->isGroup() || text(row->name()) != "Fractions") {
            continue;
        }
        // Each row gets a fresh detail page that is told nothing but the row. If rows were
        // identified by their context, both pages would open on the same activity.
        const rt::Id detail = EDVSettingsActivityDetailController::runtime_class().create();
        rt::send(detail, "setSpecifier:"_sel, rt::Id(row));
        const auto detail_rows = rows_of(rt::send<rt::Id>(detail, "specifiers"_sel));
        ASSERT_FALSE(detail_rows.empty());
        opened.push_back(text(detail_rows[0]->identifier()));
    }
    // Rows come newest first, act-03 before act-01, so the identifiers are sorted before
    // comparing.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (Lines { "act-01", "act-03" }));
}

TEST_F(StudentPage, FailedQueriesLeaveWhatTheyReceived)
{
    // Nine activities would fill a page and show the button, so its absence comes from the failed
    // query. Receiving none counts as fewer than eight, which is why fetchAllActivities() is true.
    open_student(activities(9), R"({"query:EDVActivity": {"error": true}})");
    const rt::Id list = specifiers();
    EXPECT_EQ(rows_of(list).size(), 1U) << "the group alone, and no Show More";
    EXPECT_TRUE(page->fetchAllActivities());
    TearDown();

    open_student(activities(2), R"({"query:EDVContext": {"error": true}})");
    const auto rows = rows_of(specifiers());
    ASSERT_EQ(rows.size(), 3U);
    // Row 0 is the group; both activity rows remain, with the same fallbacks as for a context that
    // was not found.
    for (const std::size_t i : { 1U, 2U }) {
        EXPECT_EQ(rows[i]->name(), nullptr);
        EXPECT_EQ(
            text(rows[i]->propertyForKey(EDVSettingsSpecifierContextType)), text(StringFromContextType(0)));
        EXPECT_EQ(rows[i]->propertyForKey(LazyIconAppID), nullptr);
    }
}

TEST_F(StudentPage, ARebuildWhoseQueriesFailDropsWhatTheLastBuildFound)
{
    open_student(activities(3));
    ASSERT_EQ(shown(specifiers()), newest_first(3));

    // The fault goes into the storage already in use, since loading a new world would also mean a
    // new page with nothing left over to drop. The activity query still works here, so only the
    // contexts are lost.
    EXPECT_TRUE(storage->set_fault("query:EDVContext", { .error = true }).ok());
    page->reloadSpecifiers();
    const auto rows = rows_of(specifiers());
    ASSERT_EQ(rows.size(), 4U);
    // Had the map kept its old entries, the rows would still have their titles and icons.
    EXPECT_TRUE(page->objectIDToContextMap().empty());
    EXPECT_EQ(rows[1]->name(), nullptr);
    EXPECT_EQ(rows[1]->propertyForKey(LazyIconAppID), nullptr);

    EXPECT_TRUE(storage->set_fault("query:EDVActivity", { .error = true }).ok());
    page->reloadSpecifiers();
    EXPECT_EQ(rows_of(specifiers()).size(), 1U);
    EXPECT_TRUE(page->userProgressActivities().empty());
}

// A strings table of the test's own for the footer texts.
class StudentFooter : public StudentPage {
protected:
    void use_footer(const std::string& footer, const std::string& link)
    {
        const std::filesystem::path dir = scratch_.path() / "footer.bundle";
        std::filesystem::create_directories(dir / "strings" / "en");
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the bundle over it is made. Opening it again for the next case
        // replaces the old contents.
        std::ofstream(dir / "strings" / "en" / "EdviraSettings.txt")
            << "STUDENT_ACTIVITY_FOOTER = " << footer << "\nCLASSWORK_AND_PRIVACY_FOOTER_SUBSTRING = " << link
            << "\n";
        use_bundle_at(dir);
    }

private:
    // Held by the fixture so that the directory lasts for the whole test. The base fixture's
    // destructor sets the pane's own bundle again.
    TempDir scratch_;
};

TEST_F(StudentFooter, TheFirstOccurrenceOfTheLinkTextBecomesTheLink)
{
    struct Case {
        const char* name;
        std::string footer;
        std::string link;
        const char* range; // null: a plain footer
    };
    // Ranges read {start, length}. "Apps report your progress. " is 27 characters long and "About
    // Privacy" 13, hence {27, 13}. In the German text 19 characters precede the link but 22 bytes
    // in UTF-8, as Ü takes two and the ellipsis three.
    const Case cases[] = {
        { "the link at the end", "Apps report your progress. About Privacy", "About Privacy", "{27, 13}" },
        { "found twice", "Privacy: see Privacy", "Privacy", "{0, 7}" },
        // Ranges count characters, not bytes.
        { "after non-ASCII text", "Über Fortschritt … Datenschutz", "Datenschutz", "{19, 11}" },
        { "a case-sensitive search", "About privacy", "Privacy", nullptr },
        { "an empty link text is found nowhere", "About Privacy", "", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The strings have to be in place before the rows are built, because the build decides
        // between a plain footer and a link.
        use_footer(c.footer, c.link);
        open_student(activities(1));
        const auto group = rows_of(specifiers()).at(0);
        // The two forms exclude each other: a plain footer sets no cell class, and a linked one
        // leaves the plain text key unset.
        if (c.range == nullptr) {
            EXPECT_EQ(text(group->propertyForKey(FooterTextGroupKey)), c.footer);
            EXPECT_EQ(group->propertyForKey(FooterCellClassGroupKey), nullptr);
        } else {
            EXPECT_EQ(group->propertyForKey(FooterTextGroupKey), nullptr);
            EXPECT_EQ(text(group->propertyForKey(FooterCellClassGroupKey)), "FooterHyperlinkView");
            EXPECT_EQ(text(group->propertyForKey(FooterHyperlinkViewTitleKey)), c.footer);
            EXPECT_EQ(text(group->propertyForKey(FooterHyperlinkViewLinkRangeKey)), c.range);
            EXPECT_EQ(text(group->propertyForKey(FooterHyperlinkViewActionKey)), "showProgressPrivacySheet:");
            const auto* target = dynamic_cast<const WeakReference*>(
                group->propertyForKey(FooterHyperlinkViewTargetKey).get());
            ASSERT_NE(target, nullptr) << "the page is held without ownership";
            EXPECT_EQ(target->object(), page);
        }
        TearDown();
    }
}

TEST_F(StudentPage, TheFooterLinkOpensThePrivacySheetAndDoneClosesIt)
{
    open_student(activities(1));
    const auto group = rows_of(specifiers()).at(0);
    const auto footer = rt::make<FooterHyperlinkView>();
    // The view learns its target and action from the group row alone, so the tap below runs the
    // whole way from the row's properties to the presented sheet.
    footer->refreshContentsWithSpecifier(group);
    ASSERT_TRUE(footer->linkTapped());

    const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(page->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(page->last_transition_animated());
    EXPECT_EQ(sheet->modal_presentation_style(), ui::ViewController::form_sheet);
    const auto privacy = std::dynamic_pointer_cast<EDVEdviraPrivacyController>(sheet->top_view_controller());
    ASSERT_NE(privacy, nullptr);
    EXPECT_EQ(sheet->view_controllers().size(), 1U);
    EXPECT_EQ(privacy->title(), "Classwork & Privacy");
    EXPECT_EQ(privacy->modal_presentation_style(), ui::ViewController::form_sheet);
    const auto& done = privacy->navigation_item()->right_bar_button_item();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->system_item(), ui::BarButtonItem::system_done);
    EXPECT_EQ(done->target_object(), page);
    EXPECT_EQ(rt::unbox_string(done->action_name()), "privacySheetDone");

    // Done dismisses animated: a refused present without animation comes in between.
    page->presentViewController_animated_completion(rt::make<ui::ViewController>(), false, nullptr);
    // Opening the sheet left this flag true. It must be false here, or the last check would pass
    // even if Done dismissed without animation.
    ASSERT_FALSE(page->last_transition_animated());
    done->tap();
    EXPECT_EQ(page->presentedViewController(), nullptr);
    EXPECT_TRUE(page->last_transition_animated());
}

TEST_F(StudentPage, TheSheetDoesNotKeepThePageAlive)
{
    open_student(activities(1));
    // The rows are built first, so that a strong link back to the page from what the build leaves
    // behind would show up too.
    specifiers();
    page->showProgressPrivacySheet(nullptr);
    // The test owns the sheet from here on, so it outlives the page and its button can still be
    // tapped.
    const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(page->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    const rt::Weak<EDVEdviraSettingsController> weak_page = page;
    // This gives up the test's own reference. If the sheet or its Done button owned the page, the
    // weak reference would not expire.
    page.reset();
    EXPECT_TRUE(weak_page.expired());
    // The Done button's target is gone: a tap does nothing.
    std::dynamic_pointer_cast<EDVEdviraPrivacyController>(sheet->top_view_controller())
        ->navigation_item()
        ->right_bar_button_item()
        ->tap();
}

} // namespace
