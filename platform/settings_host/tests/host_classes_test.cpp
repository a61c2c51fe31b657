// The host's classes: rows and their properties (also written from another thread while
// read), the range text form, list pages' reloads and modal pages, and the footer link.
#include "settings_host/classes.h"
#include "settings_host/list_controller.h"
#include "settings_host/specifier.h"
#include "settings_host/table_cell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace {

using namespace rt::literals;

TEST(SpecifierTest, MakesGroupsAndRows)
{
    // The one-argument form stores the id under IDKey and leaves the name null; the form with a
    // name sets both.
    const auto plain = Specifier::groupSpecifierWithID(rt::box("G1"));
    EXPECT_TRUE(plain->isGroup());
    EXPECT_EQ(plain->name(), nullptr);
    EXPECT_EQ(rt::unbox_string(plain->propertyForKey(IDKey)), "G1");
    const auto named = rt::send<rt::Id>(
        Specifier::runtime_class(), "groupSpecifierWithID:name:"_sel, rt::box("G2"), rt::box("Header"));
    EXPECT_EQ(rt::unbox_string(rt::value_for_key(named, "name")), "Header");

    auto target = rt::make<ListController>();
    const auto row = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(rt::box("Title"),
        target, rt::box("set:specifier:"), rt::box("get:"), rt::class_named("ListController"), SwitchCell,
        nullptr);
    EXPECT_FALSE(row->isGroup());
    // The target is compared while the test still holds it, because the row keeps no strong
    // reference. After the reset below, the same call answers null.
    EXPECT_EQ(row->target(), target);
    EXPECT_EQ(row->setter(), rt::Selector::intern("set:specifier:"));
    EXPECT_EQ(row->getter(), rt::Selector::intern("get:"));
    EXPECT_EQ(row->detailControllerClass(), rt::class_named("ListController"));
    EXPECT_EQ(row->cellType(), SwitchCell);
    // A button action is optional and starts out empty, unlike the setter and getter, which were
    // given as text when the row was made and come back as selectors.
    EXPECT_FALSE(row->buttonAction().has_value());
    row->setButtonAction(rt::box("tapped:"));
    EXPECT_EQ(row->buttonAction(), rt::Selector::intern("tapped:"));

    target.reset();
    EXPECT_EQ(row->target(), nullptr) << "a row kept its target alive";
}

TEST(SpecifierTest, StoresPropertiesByKey)
{
    const auto row = Specifier::groupSpecifierWithID(nullptr);
    // With nothing stored under EnabledKey a row counts as enabled, so only an explicit false
    // disables it.
    EXPECT_TRUE(row->isEnabled());
    rt::send(row, "setProperty:forKey:"_sel, rt::box(false), rt::box(EnabledKey));
    EXPECT_FALSE(row->isEnabled());
    EXPECT_EQ(rt::send<rt::Id>(row, "propertyForKey:"_sel, rt::box("missing")), nullptr);
    // Storing null takes the property away, which brings back the default of enabled rather than
    // leaving the earlier false.
    row->setProperty(nullptr, EnabledKey);
    EXPECT_TRUE(row->isEnabled());
}

// A key is its text, not where the text lies: keys written into one buffer in turn (the same
// address each time) stay apart, and are found by a text elsewhere.
TEST(SpecifierTest, KeysAreTheirTextsWhereverTheyLie)
{
    const auto row = Specifier::groupSpecifierWithID(nullptr);
    const std::vector<std::string> keys = { "first", "second", "third!" };
    std::array<char, 16> buffer {};
    // Each call overwrites the buffer, so a view it returned earlier now reads the newer key's
    // characters. A view must be used before the next call, and a key may have at most 16
    // characters.
    const auto in_buffer = [&](const std::string& key) {
        std::copy(key.begin(), key.end(), buffer.begin());
        return std::string_view(buffer.data(), key.size());
    };
    for (const std::string& key : keys) {
        row->setProperty(rt::box(key), in_buffer(key));
    }
    // The buffer holds "third!" when this loop starts. A store that had kept the views instead of
    // the texts would have lost "first" and "second" by now.
    for (const std::string& key : keys) {
        EXPECT_EQ(rt::unbox_string(row->propertyForKey(key)), key);
        EXPECT_EQ(rt::unbox_string(row->propertyForKey(in_buffer(key))), key);
    }
    // Removing one key must find it by its text and leave its neighbours alone, which the checks
    // on "first" and "third!" confirm.
    row->setProperty(nullptr, in_buffer("second"));
    EXPECT_EQ(row->propertyForKey("second"), nullptr);
    EXPECT_EQ(rt::unbox_string(row->propertyForKey("first")), "first");
    EXPECT_EQ(rt::unbox_string(row->propertyForKey("third!")), "third!");
    EXPECT_EQ(row->propertyForKey(in_buffer("never")), nullptr);
}

TEST(SpecifierTest, PropertiesWrittenFromAnotherThreadWhileRead)
{
    const auto row = Specifier::groupSpecifierWithID(rt::box("G"));
    std::atomic<bool> done { false };
    // The writer changes both properties 2000 times. The last pass has i = 1999, which is odd, so
    // ValueKey ends as false and "other" as "1999"; the checks after the join rely on this.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            row->setProperty(rt::box(i % 2 == 0), ValueKey);
            row->setProperty(rt::box(std::to_string(i)), "other");
        }
        done = true;
    });
    // How often this loop runs depends on scheduling, and it may not run at all if the writer
    // finishes first. The checks after the join hold in either case.
    while (!done) {
        const rt::Id value = row->propertyForKey(ValueKey);
        // Null is accepted because a read can come before the first write; after that the value
        // has to be a whole Boolean, whichever write it came from.
        ASSERT_TRUE(!value || rt::is_kind_of(value, rt::Boolean::runtime_class()));
        (void)row->propertyForKey("other");
        (void)row->isEnabled();
    }
    writer.join();
    EXPECT_FALSE(rt::unbox_bool(row->propertyForKey(ValueKey)));
    EXPECT_EQ(rt::unbox_string(row->propertyForKey("other")), "1999");
}

TEST(RangeTest, WritesAndReadsTheTextForm)
{
    EXPECT_EQ(StringFromRange(12, 5), "{12, 5}");
    EXPECT_EQ(RangeFromString("{12, 5}"), (std::pair<std::size_t, std::size_t> { 12, 5 }));
    // The text form is strict: one space after the comma, digits for both numbers, both braces,
    // and nothing after the closing one. Anything else gives no range instead of a partly read
    // one.
    for (const char* bad : { "", "{}", "{12,5}", "{12, }", "{a, 5}", "12, 5", "{12, 5} ", "{-1, 5}" }) {
        EXPECT_FALSE(RangeFromString(bad).has_value()) << bad;
    }
}

// A page whose rows count how often they were built.
class CountingPage final : public ListController {
public:
    static rt::Class& runtime_class()
    {
        // Registering "specifiers" on the subclass is what lets a message sent to the page, such
        // as the one a reload needs, reach this version instead of the base class's.
        static rt::Class& cls = rt::define_class<CountingPage, ListController>("CountingPage",
            rt::method<&CountingPage::specifiers>("specifiers"),
            rt::method<&CountingPage::tapped>("tapped:"));
        return cls;
    }
    rt::Id specifiers()
    {
        // Builds only when the cache is empty, so the counter rises once for each list made. The
        // group's id is the counter's value, which tells the lists apart: "1", then "2" after a
        // reload.
        if (!cachedSpecifiers()) {
            ++builds;
            setCachedSpecifiers(
                rt::box_list({ Specifier::groupSpecifierWithID(rt::box(std::to_string(builds))) }));
        }
        return cachedSpecifiers();
    }
    void tapped(const rt::Id& sender) { last_sender = sender; }

    int builds = 0;
    rt::Id last_sender;
};

class Recorder final : public ListHost {
public:
    // Keeps the list as well as the count, so a test can check that the host was handed the very
    // rows the page now answers.
    void pageDidReloadRows(ListController&, const rt::Id& list) override
    {
        ++rows;
        last_rows = list;
    }
    void pageDidReloadRow(ListController&, const std::shared_ptr<Specifier>&) override { ++row; }
    int rows = 0;
    int row = 0;
    rt::Id last_rows;
};

TEST(ListControllerTest, ReloadsRowsThroughTheSubclass)
{
    auto page = rt::make<CountingPage>();
    auto recorder = std::make_shared<Recorder>();
    page->setHost(recorder);
    // The first request builds list 1 and the second must return that same object from the cache.
    // The reload then drops it and builds list 2, so builds is 2 and the answer differs from the
    // first.
    const rt::Id first = rt::send<rt::Id>(page, "specifiers"_sel);
    EXPECT_EQ(rt::send<rt::Id>(page, "specifiers"_sel), first);
    rt::send(page, "reloadSpecifiers"_sel);
    EXPECT_EQ(page->builds, 2);
    EXPECT_NE(rt::send<rt::Id>(page, "specifiers"_sel), first);
    EXPECT_EQ(recorder->rows, 1);
    EXPECT_EQ(recorder->last_rows, rt::send<rt::Id>(page, "specifiers"_sel)) << "the host got other rows";
    // The group comes from the list before the reload. Even so, reloading it reaches the host as a
    // single row notice.
    rt::send(page, "reloadSpecifier:"_sel, rt::as_list(first)->at(0));
    EXPECT_EQ(recorder->row, 1);
}

TEST(ListControllerTest, PresentsAndDismissesAsAToolkitPage)
{
    auto root = rt::make<ListController>();
    auto sheet = rt::make<ListController>();
    int completions = 0;
    // One block serves both calls, so the total of 2 means that presenting and dismissing each ran
    // it once.
    const rt::Id count = rt::make_block<void()>([&] { ++completions; });
    rt::send(root, "presentViewController:animated:completion:"_sel, rt::Id(sheet), true, count);
    EXPECT_EQ(rt::send<rt::Id>(root, "presentedViewController"_sel), sheet);
    // The dismissal is sent to the presented page itself, yet it is the root's presented page that
    // has to become null.
    rt::send(sheet, "dismissViewControllerAnimated:completion:"_sel, true, count);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(root->is_kind_of(ui::ViewController::runtime_class()));
}

TEST(FooterHyperlinkViewTest, CallsTheActionOnAWeakTarget)
{
    auto page = rt::make<CountingPage>();
    const auto group = Specifier::groupSpecifierWithID(rt::box("G"));
    group->setProperty(rt::box("Read the policy here."), FooterHyperlinkViewTitleKey);
    // The range is a start and a length: in "Read the policy here." the word "policy" starts at
    // index 9 and has 6 characters.
    group->setProperty(rt::box(StringFromRange(9, 6)), FooterHyperlinkViewLinkRangeKey);
    // The target is wrapped weakly, so the group and the view do not keep the page alive. The last
    // part of the test depends on this when it drops the page.
    group->setProperty(WeakReference::to(page), FooterHyperlinkViewTargetKey);
    group->setProperty(rt::box("tapped:"), FooterHyperlinkViewActionKey);
    // The view is looked up by class name below, so the classes are registered first.
    ASSERT_TRUE(settings_host::register_classes().ok());
    const rt::Id view = rt::class_named("FooterHyperlinkView")
        ? rt::Class::named("FooterHyperlinkView")->create()
        : nullptr;
    ASSERT_NE(view, nullptr);
    rt::send(view, "refreshContentsWithSpecifier:"_sel, rt::Id(group));
    EXPECT_EQ(std::dynamic_pointer_cast<FooterHyperlinkView>(view)->linkRange(),
        (std::pair<std::size_t, std::size_t> { 9, 6 }));
    EXPECT_TRUE(rt::send<bool>(view, "linkTapped"_sel));
    // The action's only argument is the view itself, not the group it was refreshed with.
    EXPECT_EQ(page->last_sender, view);

    page.reset();
    EXPECT_FALSE(rt::send<bool>(view, "linkTapped"_sel))
        << "the footer kept its target alive or called a dead one";
}

TEST(TableCellTest, ShowsTitleAndIconOfItsRow)
{
    EXPECT_EQ(rt::send<std::int64_t>(TableCell::runtime_class(), "cellStyle"_sel), TableCellStyleDefault);
    const rt::Id cell = TableCell::runtime_class().create();
    const auto row = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
        rt::box("Fractions"), nullptr, nullptr, nullptr, nullptr, LinkListCell, nullptr);
    row->setProperty(rt::box("org.example.math"), LazyIconAppID);
    rt::send(cell, "refreshCellContentsWithSpecifier:"_sel, rt::Id(row));
    const auto typed = std::dynamic_pointer_cast<TableCell>(cell);
    EXPECT_EQ(rt::unbox_string(typed->textLabel()->text()), "Fractions");
    // The id is already stored on the row, but the cell takes it only when LazyIconLoading is true
    // as well.
    EXPECT_EQ(typed->iconAppIdentifier(), nullptr) << "an icon without LazyIconLoading";
    row->setProperty(rt::box(true), LazyIconLoading);
    // The cell reads the row's properties only during a refresh, so the changed flag has no effect
    // until this second one.
    rt::send(cell, "refreshCellContentsWithSpecifier:"_sel, rt::Id(row));
    EXPECT_EQ(rt::unbox_string(typed->iconAppIdentifier()), "org.example.math");
}

} // namespace
