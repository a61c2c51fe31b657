// The cell-view overlay on a stand-in cell view: the selected trait added and never cleared, the
// timer's text as a minutes-and-seconds value while the timer shows, and a timer view that is never
// an element of its own after the labels change.
#include <gtest/gtest.h>

#include "accessibility/overlay.h"
#include "plugin.h"
#include "recording_targets.h"

namespace {

using namespace rt::literals;

// Each test sends messages by selector to a fresh recording cell view, so the answers come through
// the installed overlay, while the view's own fields and setters supply the input. The suite setup
// installs the overlays once; the fixture rebuilds the view and its "00:42" label for each test.
// The first three tests read traits and values, the last two run the load step and look at the
// timer's element flag.
class CellViewOverlay : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        // The target classes must be defined before initialisation, since an overlay whose target
        // is not found by name is not installed.
        recording::define_all();
        initialize_kinoro_module();
    }

    std::uint64_t traits() const { return rt::send<std::uint64_t>(view, "accessibilityTraits"_sel); }
    rt::Id value() const { return rt::send<rt::Id>(view, "accessibilityValue"_sel); }
    bool timer_is_element() const { return rt::send<bool>(view->timer, "isAccessibilityElement"_sel); }

    dispatch::VirtualTime time;
    std::shared_ptr<recording::CellView> view = [] {
        auto v = rt::make<recording::CellView>();
        v->timer = rt::make<ui::Label>("00:42");
        // The timer sits inside the view so that hiding the view also makes the timer count as not
        // visible.
        v->add_subview(v->timer);
        return v;
    }();
};

TEST_F(CellViewOverlay, SelectedAddsTheSelectedTraitAndClearsNothing)
{
    // In the last two rows the view's own traits already hold the selected bit: it survives
    // selected being false, and adding it again leaves the same value, as OR does.
    const struct {
        std::uint64_t own;
        bool selected;
        std::uint64_t expected;
    } cases[] = {
        { 0, false, 0 },
        { 0, true, ax::TraitSelected },
        { ui::kTraitStaticText, true, ui::kTraitStaticText | ax::TraitSelected },
        { ui::kTraitButton | ax::TraitSelected, false, ui::kTraitButton | ax::TraitSelected },
        { ax::TraitSelected, true, ax::TraitSelected },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.own << (c.selected ? " selected" : ""));
        view->setAccessibilityTraits(c.own);
        view->selected = c.selected;
        EXPECT_EQ(traits(), c.expected);
    }
}

TEST_F(CellViewOverlay, VisibleTimerGivesItsTextReadAsMinutesAndSeconds)
{
    // Kept across the text change below to show that a value already returned stays at 00:42.
    const rt::Id first = value();
    const auto* text = dynamic_cast<const ax::AttributedString*>(first.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->string(), "00:42");
    EXPECT_EQ(text->attributes().size(), 1U);
    const rt::Id duration = text->attribute(ax::TokenDurationTimeMMSS);
    ASSERT_NE(dynamic_cast<const rt::Boolean*>(duration.get()), nullptr);
    EXPECT_TRUE(rt::unbox_bool(duration));

    view->timer->set_text("00:43");
    EXPECT_EQ(value()->description(), "00:43") << "each read takes the text of the moment";
    EXPECT_EQ(first->description(), "00:42");
}

TEST_F(CellViewOverlay, NoValueWithoutAVisibleTimer)
{
    // With a non-null value of its own, the view would fail the null checks below if the overlay
    // fell back to it.
    view->setAccessibilityValue(rt::box("the cell view's own value, never used"));
    view->timer->set_hidden(true);
    EXPECT_EQ(value(), nullptr);

    view->timer->set_hidden(false);
    view->set_hidden(true); // hidden above the timer: not visible either
    EXPECT_EQ(value(), nullptr);

    view->set_hidden(false);
    view->timer = nullptr;
    EXPECT_EQ(value(), nullptr);
}

TEST_F(CellViewOverlay, TimerIsNoElementAfterEverySetLabels)
{
    EXPECT_TRUE(timer_is_element()) << "a label is an element until told otherwise";
    // The second pass shows that the load step runs on each call: both counters go to 1, then 2.
    for (int update = 1; update <= 2; ++update) {
        SCOPED_TRACE(update);
        rt::send(view, "setLabels"_sel);
        EXPECT_EQ(view->own_set_labels, update);
        EXPECT_EQ(view->own_loads, update) << "setLabels runs the whole load step, the target's part too";
        EXPECT_FALSE(timer_is_element());
    }
    view->timer = nullptr;
    // A null timer must not stop the target's own setLabels, so its count still goes from 2 to 3.
    rt::send(view, "setLabels"_sel);
    EXPECT_EQ(view->own_set_labels, 3);
}

TEST_F(CellViewOverlay, LoadTakesTheTimerOutOfTheElements)
{
    rt::send(view, "_accessibilityLoadAccessibilityInformation"_sel);
    EXPECT_EQ(view->own_loads, 1);
    EXPECT_FALSE(timer_is_element());
}

} // namespace
