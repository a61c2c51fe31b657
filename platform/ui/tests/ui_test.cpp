// The toolkit: the view tree and its reading order, visibility, resizing, accessibility properties with
// their closures, table views through their data source, and pages that load their view once.
#include <gtest/gtest.h>

#include "ui/ui.h"

using namespace rt::literals;

namespace {

// Asks for the labels by message send, so the method registered with the runtime is tested along
// with the C++ one.
std::vector<std::string> labels_of(const std::vector<std::shared_ptr<ui::View>>& views)
{
    std::vector<std::string> labels;
    labels.reserve(views.size());
    for (const auto& v : views)
        labels.push_back(rt::unbox_string(rt::send<rt::Id>(v, "accessibilityLabel"_sel)));
    return labels;
}

TEST(View, DescendantsDepthFirstAndVisibilityFromAbove)
{
    auto root = rt::make<ui::View>();
    auto a = rt::make<ui::Label>("a");
    auto a1 = rt::make<ui::Label>("a1");
    auto b = rt::make<ui::Label>("b");
    root->add_subview(a);
    root->add_subview(b);
    a->add_subview(a1);
    EXPECT_EQ(labels_of(root->descendants()), (std::vector<std::string> { "a", "a1", "b" }));
    // b is already a subview of root, so this moves it: the list goes from a, b to a alone, then
    // to b, a. No second entry for b may appear.
    root->insert_subview(b, 0);
    EXPECT_EQ(labels_of(root->descendants()), (std::vector<std::string> { "b", "a", "a1" }));

    // Only a is hidden. a1 keeps its own flag, and is_visible() finds the hidden view on the way
    // up.
    a->set_hidden(true);
    EXPECT_FALSE(a1->is_visible());
    EXPECT_TRUE(b->is_visible());
    b->add_subview(a1); // moves it
    EXPECT_TRUE(a1->is_visible());
    EXPECT_TRUE(a->subviews().empty());
    EXPECT_EQ(a1->superview(), b);
    // root still shares b, so both references must go before b is destroyed. The test's own
    // pointer keeps a1 alive, and the destructor of b has to clear the back pointer that a1 holds.
    b.reset();
    root.reset();
    EXPECT_EQ(a1->superview(), nullptr); // its superview is gone
}

TEST(View, KeepsItsMarginsWhenItsSuperviewResizes)
{
    auto page = rt::make<ui::View>(ui::Rect { { 0, 0 }, { 768, 1024 } });
    // The inset takes 60 from both sides, so the width is 768 - 120 = 648.
    auto text = rt::make<ui::TextView>(ui::inset(page->frame(), 60, 0));
    page->add_subview(text);
    rt::send(text, "setAutoresizingMask:"_sel, ui::kAutoresizeFlexibleWidth | ui::kAutoresizeFlexibleHeight);
    EXPECT_EQ(text->frame(), (ui::Rect { { 60, 0 }, { 648, 1024 } }));
    // The width grows by 256 and the height shrinks by 256. Only the lengths are flexible, so the
    // text becomes 648 + 256 = 904 wide and 1024 - 256 = 768 high, and its origin stays at 60.
    page->set_frame({ { 0, 0 }, { 1024, 768 } });
    EXPECT_EQ(text->frame(), (ui::Rect { { 60, 0 }, { 904, 768 } }));
}

TEST(View, AccessibilityPropertiesPreferClosuresThenSettersThenDefaults)
{
    auto label = rt::make<ui::Label>("Start");
    EXPECT_EQ(rt::send<std::uint64_t>(label, "accessibilityTraits"_sel), ui::kTraitStaticText);
    EXPECT_TRUE(rt::send<bool>(label, "isAccessibilityElement"_sel));
    EXPECT_EQ(rt::unbox_string(rt::send<rt::Id>(label, "accessibilityLabel"_sel)), "Start");

    // The stored values must win over the label's defaults, which were checked just above.
    rt::send(label, "setAccessibilityTraits:"_sel, ui::kTraitButton);
    rt::send(label, "setAccessibilityLabel:"_sel, rt::box("Record"));
    EXPECT_EQ(rt::send<std::uint64_t>(label, "accessibilityTraits"_sel), ui::kTraitButton);
    EXPECT_EQ(rt::unbox_string(rt::send<rt::Id>(label, "accessibilityLabel"_sel)), "Record");

    // The block captures this variable by reference, so the change made after the block is set
    // shows whether the getter calls it on each read or keeps an old answer.
    std::uint64_t traits = ui::kTraitSelected;
    rt::send(
        label, "_setAccessibilityTraitsBlock:"_sel, rt::make_block<ui::TraitsBlock>([&] { return traits; }));
    rt::send(label, "_setAccessibilityValueBlock:"_sel,
        rt::make_block<ui::ValueBlock>([] { return rt::box("00:07"); }));
    traits |= ui::kTraitButton; // read when asked
    EXPECT_EQ(
        rt::send<std::uint64_t>(label, "accessibilityTraits"_sel), ui::kTraitButton | ui::kTraitSelected);
    EXPECT_EQ(rt::unbox_string(rt::send<rt::Id>(label, "accessibilityValue"_sel)), "00:07");
    // With the block cleared, the button trait stored earlier must come back, not the static text
    // default.
    rt::send(label, "_setAccessibilityTraitsBlock:"_sel, nullptr);
    EXPECT_EQ(rt::send<std::uint64_t>(label, "accessibilityTraits"_sel), ui::kTraitButton);

    auto plain = rt::make<ui::View>();
    EXPECT_FALSE(rt::send<bool>(plain, "isAccessibilityElement"_sel));
    // A plain view has no text to offer, so its default label is null.
    EXPECT_EQ(rt::send<rt::Id>(plain, "accessibilityLabel"_sel), nullptr);
    EXPECT_EQ(
        ui::trait_names(ui::kTraitButton | ui::kTraitSelected | (1u << 20)), "button, selected, bit 20");
}

// A data source that the table reaches by message name. It shares no interface with the table, so
// the names and parameters registered here are the whole contract.
class Source : public rt::Object {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<Source>("UITestDataSource",
            rt::method<&Source::cell>("tableView:cellForRowAtIndexPath:"),
            rt::method<&Source::selected>("tableView:didSelectRowAtIndexPath:"));
        return cls;
    }
    std::shared_ptr<ui::TableViewCell> cell(const rt::Id&, const std::shared_ptr<ui::IndexPath>& path)
    {
        auto cell = rt::make<ui::TableViewCell>();
        // The row number goes into the text, which lets the test tell which index path a cell was
        // made for.
        cell->text_label()->set_text("row " + std::to_string(path->row()));
        return cell;
    }
    void selected(const rt::Id&, const rt::Id& path) { last_selected = ui::index_path_row(path); }
    // Starts at -1 so that a selection of row 0 could be told from none.
    std::int64_t last_selected = -1;
};

TEST(TableView, AsksItsDataSourceForEveryRowThroughASend)
{
    auto source = rt::make<Source>();
    auto table = rt::make<ui::TableView>();
    // The row count is handed over here, as Source registers no method that answers it.
    table->set_data_source(source, 3);
    rt::send(table, "reloadData"_sel);
    const rt::Id cells = rt::send<rt::Id>(table, "visibleCells"_sel);
    ASSERT_EQ(rt::as_list(cells)->size(), 3u);
    // Source sets only the text label of the cell, so this also checks that a cell takes its
    // accessibility label from that text.
    EXPECT_EQ(
        rt::unbox_string(rt::send<rt::Id>(rt::as_list(cells)->at(2), "accessibilityLabel"_sel)), "row 2");
    const auto& third = table->visible_cells()[2];
    // Maps a cell back to its row, the reverse of the lookup that made it.
    EXPECT_EQ(ui::index_path_row(table->index_path_for_cell(third)), 2);
    EXPECT_EQ(rt::send<std::shared_ptr<ui::View>>(third, "contentView"_sel), third->content_view());
    table->select_row(1);
    EXPECT_EQ(source->last_selected, 1);
    // A null index path answers -1, which is no valid row.
    EXPECT_EQ(ui::index_path_row(nullptr), -1);
}

// A page that counts its loads and remembers who sent its action. It registers its own viewDidLoad
// under the name that the base class sends.
class Page : public ui::ViewController {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<Page, ui::ViewController>(
            "UITestPage", rt::method<&Page::viewDidLoad>("viewDidLoad"), rt::method<&Page::done>("done:"));
        return cls;
    }
    void viewDidLoad()
    {
        ++loads;
        // Calls view() from inside viewDidLoad on purpose: this must return the loaded view and
        // not start another load.
        rt::send(view(), "setBackgroundColor:"_sel, rt::box("white"));
    }
    void done(const std::shared_ptr<ui::BarButtonItem>& sender) { tapped_by = sender; }
    int loads = 0;
    std::shared_ptr<ui::BarButtonItem> tapped_by;
};

TEST(ViewController, LoadsItsViewOnceAndPresentsPages)
{
    auto page = rt::make<Page>();
    EXPECT_FALSE(page->is_view_loaded());
    const auto view = rt::send<std::shared_ptr<ui::View>>(page, "view"_sel);
    EXPECT_EQ(page->view(), view);
    // The view was asked for by a send, by a direct call and from viewDidLoad, yet it may load
    // only once.
    EXPECT_EQ(page->loads, 1);
    EXPECT_EQ(view->background_color(), "white");
    // Page makes no view of its own, so the width comes from the default view size.
    EXPECT_EQ(view->frame().size.width, 768);

    auto sheet = rt::make<Page>();
    sheet->set_title("Privacy");
    // The navigation controller is what gets presented; sheet is its root and has no presenter
    // itself.
    auto navigation = ui::NavigationController::with_root(sheet);
    EXPECT_EQ(sheet->navigation_controller(), navigation);
    EXPECT_EQ(sheet->navigation_item()->title(), "Privacy");
    bool done = false;
    // The flag is captured by reference and checked right after the send, so the completion has to
    // run before the send returns.
    rt::send(page, "presentViewController:animated:completion:"_sel, navigation, true,
        rt::make_block<void()>([&] { done = true; }));
    EXPECT_TRUE(done);
    EXPECT_EQ(page->presented_view_controller(), navigation);
    // the sheet's page closes the sheet it sits in
    rt::send(sheet, "dismissViewControllerAnimated:completion:"_sel, true, nullptr);
    // The dismissal went from sheet through its navigation controller to page. Both ends of the
    // link must be cleared.
    EXPECT_EQ(page->presented_view_controller(), nullptr);
    EXPECT_EQ(navigation->presenting_view_controller(), nullptr);
}

TEST(BarButtonItem, SendsItsActionToItsTarget)
{
    auto page = rt::make<Page>();
    // page must stay in scope until the tap, because the item holds its target weakly. "done:"
    // takes one argument, so the item arrives as the sender.
    auto item = rt::make<ui::BarButtonItem>("Done", ui::BarButtonItem::done, page, "done:"_sel);
    item->tap();
    EXPECT_EQ(page->tapped_by, item);
}

} // namespace
