// A recording module whose classes have none of the members the overlays use: every check fails and
// is recorded, each missing member reads as null or false, the overrides still run (their base call
// answering nothing), and nothing crashes.
#include <gtest/gtest.h>

#include "accessibility/overlay.h"
#include "bare_targets.h"
#include "plugin.h"
#include "ui/table_view.h"
#include "ui/view_controller.h"

namespace {

using namespace std::chrono_literals;
using namespace rt::literals;

// GoogleTest builds a new fixture for each test, so each one starts with its own clock, sink,
// controller and cell view, while the classes and the plug-in are set up once for the suite.
class MissingMembers : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        // Only these two classes are registered; there is no record button class, and neither
        // class has the methods or variables the checks ask for.
        bare::register_targets({ &bare::ViewController::runtime_class(), &bare::CellView::runtime_class() });
        initialize_kinoro_module();
    }

    MissingMembers() { previous_sink_ = ax::SetSpeechSink(speech); }
    ~MissingMembers() override { ax::SetSpeechSink(previous_sink_); }

    dispatch::VirtualTime time;
    std::shared_ptr<ax::RecordingSpeechSink> speech = std::make_shared<ax::RecordingSpeechSink>();
    std::shared_ptr<bare::ViewController> controller = rt::make<bare::ViewController>();
    std::shared_ptr<bare::CellView> cell_view = rt::make<bare::CellView>();

private:
    std::shared_ptr<ax::SpeechSink> previous_sink_;
};

TEST_F(MissingMembers, EveryCheckButTheClassOneFailsAndBothOverlaysAreInstalled)
{
    const auto checks = ax::ValidationManager::sharedInstance()->checks();
    EXPECT_EQ(checks.size(), 11U);
    // The check that passes is that KRQuickpaneModuleCellView exists, since it needs no member: 11
    // checks less that one leaves 10.
    EXPECT_EQ(ax::ValidationManager::sharedInstance()->failed_checks().size(), 10U);
    EXPECT_EQ(ax::InstalledOverlays().size(), 2U);
}

TEST_F(MissingMembers, ControllerOverridesRunAndTheCountdownStillSpeaks)
{
    // Each of these overrides calls a base method the bare controller may not have, so reaching
    // the next line is part of the test.
    rt::send(controller, "_accessibilityLoadAccessibilityInformation"_sel);
    rt::send(controller, "setupRecordingButtonView"_sel);
    EXPECT_EQ(rt::send<rt::Id>(controller, "tableView:cellForRowAtIndexPath:"_sel, rt::make<ui::TableView>(),
                  ui::make_index_path(0, 0)),
        nullptr);

    rt::send(controller, "transistionToCountdownStateFromCollapsedView:recording:"_sel, false, true);
    // "3" is spoken at 0 s and "2" at 1 s. The call at 1.5 s stops "1", due at 2 s, so the ten
    // seconds that follow add nothing.
    time.main_queue().run_for(1500ms);
    rt::send(controller, "setIsCountingDown:"_sel, false);
    time.main_queue().run_for(10s);
    EXPECT_EQ(speech->texts(), std::vector<std::string>({ "3", "2" }));
}

TEST_F(MissingMembers, CellViewAnswersItsOwnTraitsAndNoValue)
{
    // With no isSelected to ask, the view reads as not selected, so its own traits come back
    // without the selected bit.
    cell_view->setAccessibilityTraits(ui::kTraitStaticText);
    EXPECT_EQ(rt::send<std::uint64_t>(cell_view, "accessibilityTraits"_sel), ui::kTraitStaticText);
    cell_view->setAccessibilityValue(rt::box("own"));
    // The value set on the view is not passed on: the override answers from the recording timer,
    // and there is none here.
    EXPECT_EQ(rt::send<rt::Id>(cell_view, "accessibilityValue"_sel), nullptr);
    rt::send(cell_view, "setLabels"_sel);
    rt::send(cell_view, "_accessibilityLoadAccessibilityInformation"_sel);
}

TEST_F(MissingMembers, RowCellForwardsWhatTheBareCellViewAnswers)
{
    const auto row = rt::make<ui::TableViewCell>();
    row->content_view()->add_subview(cell_view);
    cell_view->setAccessibilityTraits(ui::kTraitHeader);
    // This gives the row its closures directly, without a table. The row then answers with the
    // header trait of the cell view inside its content view, and with null for the value.
    rt::send(controller, "_axUpdateCell:"_sel, row);
    EXPECT_EQ(rt::send<std::uint64_t>(row, "accessibilityTraits"_sel), ui::kTraitHeader);
    EXPECT_EQ(rt::send<rt::Id>(row, "accessibilityValue"_sel), nullptr);
}

} // namespace
