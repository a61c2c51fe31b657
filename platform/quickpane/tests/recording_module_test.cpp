// The recording module on its own: the button's text follows its state, the countdown ends
// 3.5 s after the tap with a recording, and the selected row shows the time recorded.
#include "quickpane/recording_module.h"

#include <gtest/gtest.h>

namespace quickpane {
namespace {

using namespace std::chrono_literals;
using namespace rt::literals;

// GoogleTest makes a new fixture for each test, so every test starts with its own controller and
// virtual time. The helpers look views up afresh on each call instead of keeping them, because a
// transition can replace the button and a selection can change which row shows the time.
class RecordingModule : public ::testing::Test {
public:
    // Reads the label by its key and sends it "text" through the runtime, so the boxed answer has
    // to be unboxed before it compares with a plain string.
    std::string button_text() const
    {
        return rt::unbox_string(
            rt::send<rt::Id>(rt::value_for_key(controller, "_recordButtonLabel"), "text"_sel));
    }
    std::shared_ptr<KRQuickpaneModuleCellView> cell_view(std::size_t row) const
    {
        const auto& cells = controller->extensionTableView()->visible_cells();
        return ui::descendants_of_class<KRQuickpaneModuleCellView>(cells.at(row)->content_view()).at(0);
    }
    // Empty while the row's timer is hidden, whatever text it still holds, so a hidden timer is
    // told apart from one that shows "00:00".
    std::optional<std::string> shown_time(std::size_t row) const
    {
        const auto timer = cell_view(row)->recordingTimer();
        return timer->is_hidden() ? std::nullopt : std::optional(timer->text());
    }
    void tap()
    {
        std::dynamic_pointer_cast<KRQuickpaneModuleRecordButtonView>(
            rt::value_for_key(controller, "_recordButtonView"))
            ->tap();
    }

    // Members are built in this order and destroyed in reverse, so the virtual time is there
    // before the controller is made and outlives it. Keep it declared first.
    dispatch::VirtualTime time;
    std::shared_ptr<KRQuickpaneModuleViewController> controller = [] {
        auto c = rt::make<KRQuickpaneModuleViewController>();
        // Called for its effect, with the result dropped, so that the view has been asked for
        // before a test reads the table, the label or the button.
        c->view();
        return c;
    }();
};

TEST_F(RecordingModule, BuildsOneRowPerTargetWithTheFirstSelected)
{
    const auto& cells = controller->extensionTableView()->visible_cells();
    // An ASSERT, because the loop indexes targets() by the cells' row and must not run when the
    // two sizes differ.
    ASSERT_EQ(cells.size(), controller->targets().size());
    for (std::size_t row = 0; row < cells.size(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cells[row]->text_label()->text(), controller->targets()[row]);
        EXPECT_EQ(cell_view(row)->isSelected(), row == 0);
        EXPECT_EQ(shown_time(row), std::nullopt);
    }
    EXPECT_EQ(button_text(), "Start Recording");
}

TEST_F(RecordingModule, TapCountsDownThenRecordsAndShowsTheTimeOnTheSelectedRow)
{
    // Row 1 rather than the default row 0, so the time has to follow the selection to pass.
    controller->extensionTableView()->select_row(1);
    tap();
    EXPECT_TRUE(controller->is_counting_down());
    EXPECT_EQ(button_text(), "Cancel");

    // 3499 ms and then 1 ms bracket the end of the countdown at 3500 ms, so ending early and
    // ending late both fail.
    dispatch::main_queue().run_for(3499ms);
    EXPECT_TRUE(controller->is_counting_down());
    EXPECT_FALSE(controller->is_recording());

    dispatch::main_queue().run_for(1ms);
    EXPECT_FALSE(controller->is_counting_down());
    EXPECT_TRUE(controller->is_recording());
    EXPECT_EQ(button_text(), "Stop Recording");
    EXPECT_EQ(shown_time(1), "00:00");
    EXPECT_EQ(shown_time(0), std::nullopt);

    // The time counts from the start of the recording: 62 s is "01:02", whereas counting from the
    // tap would give 65.5 s and "01:05".
    dispatch::main_queue().run_for(62s);
    EXPECT_EQ(shown_time(1), "01:02");

    tap();
    EXPECT_FALSE(controller->is_recording());
    EXPECT_EQ(button_text(), "Start Recording");
    EXPECT_EQ(shown_time(1), std::nullopt);
    // Stopping has to take its timers along; one left behind would still be pending here.
    EXPECT_EQ(dispatch::main_queue().pending_timers(), 0U);
}

TEST_F(RecordingModule, CountingDownFalseCancelsTheRecordingToCome)
{
    struct Case {
        const char* name;
        // Takes the fixture as an argument, so the lambdas in the table need no capture.
        std::function<void(RecordingModule&)> cancel;
    };
    const Case cases[] = {
        { "second tap", [](RecordingModule& t) { t.tap(); } },
        { "setIsCountingDown:",
            [](RecordingModule& t) { rt::send(t.controller, "setIsCountingDown:"_sel, false); } },
        { "stopRecording", [](RecordingModule& t) { rt::send(t.controller, "stopRecording"_sel); } },
    };
    // The cases share one controller, so each has to leave it idle: otherwise the next tap() would
    // cancel or stop something instead of starting a countdown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tap();
        dispatch::main_queue().run_for(1s);
        c.cancel(*this);
        // The cancel comes 1 s into the 3.5 s, and 10 s more runs well past the end, so a
        // countdown that survived would show up as a recording.
        dispatch::main_queue().run_for(10s);
        EXPECT_FALSE(controller->is_counting_down());
        EXPECT_FALSE(controller->is_recording());
        EXPECT_EQ(button_text(), "Start Recording");
    }
}

TEST_F(RecordingModule, TransitionWithoutRecordingCountsDownAndRecordsNothing)
{
    // The arguments follow the selector's parts: not from the collapsed view, and no recording to
    // follow the countdown.
    rt::send(controller, "transistionToCountdownStateFromCollapsedView:recording:"_sel, false, false);
    EXPECT_TRUE(controller->is_counting_down());
    dispatch::main_queue().run_for(4s);
    EXPECT_FALSE(controller->is_counting_down());
    EXPECT_FALSE(controller->is_recording());
}

TEST_F(RecordingModule, SecondTransitionStartsTheCountdownAgain)
{
    rt::send(controller, "transistionToCountdownStateFromCollapsedView:recording:"_sel, false, true);
    dispatch::main_queue().run_for(2s);
    rt::send(controller, "transistionToCountdownStateFromCollapsedView:recording:"_sel, false, true);
    // This reaches 5499 ms after the first call, past that call's own end at 3500 ms, so a first
    // countdown still alive would already be recording. The second one ends at 2000 + 3500 = 5500
    // ms.
    dispatch::main_queue().run_for(3499ms);
    EXPECT_FALSE(controller->is_recording());
    dispatch::main_queue().run_for(1ms);
    EXPECT_TRUE(controller->is_recording());
}

TEST_F(RecordingModule, TransitionFromTheCollapsedViewBuildsTheButtonAgainOnce)
{
    // Holding the old button keeps it alive, so the new one cannot reuse its address and the
    // comparison below is meaningful.
    const auto first = rt::value_for_key(controller, "_recordButtonView");
    rt::send(controller, "transistionToCountdownStateFromCollapsedView:recording:"_sel, true, true);
    const auto second = rt::value_for_key(controller, "_recordButtonView");
    EXPECT_NE(first, second);
    // The old button has to leave the view hierarchy, or two would sit in the controller's view.
    EXPECT_EQ(std::dynamic_pointer_cast<ui::View>(first)->superview(), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<ui::View>(second)->superview(), controller->view());
    rt::send(controller, "transistionToCountdownStateFromCollapsedView:recording:"_sel, true, true);
    EXPECT_EQ(rt::value_for_key(controller, "_recordButtonView"), second);
    EXPECT_EQ(button_text(), "Cancel");
}

TEST_F(RecordingModule, SelectingMovesTheCheckMarkAndTheTime)
{
    tap();
    // 5 s less the 3.5 s countdown leaves 1.5 s of recording, shown in whole seconds as "00:01".
    // Row 2 must show that and not "00:00", as selecting moves the time without starting it again.
    dispatch::main_queue().run_for(5s);
    controller->extensionTableView()->select_row(2);
    EXPECT_FALSE(cell_view(0)->isSelected());
    EXPECT_TRUE(cell_view(2)->isSelected());
    EXPECT_EQ(shown_time(0), std::nullopt);
    EXPECT_EQ(shown_time(2), "00:01");
}

} // namespace
} // namespace quickpane
