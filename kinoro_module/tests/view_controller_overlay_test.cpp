// The view-controller overlay on a stand-in controller, on the virtual clock: the spoken countdown and
// what stops it, the one timer per controller, the record button's settings, and the closures every
// row cell gets.
#include <gtest/gtest.h>

#include <limits>

#include "accessibility/overlay.h"
#include "plugin.h"
#include "recording_targets.h"

namespace {

using namespace std::chrono_literals;
using namespace rt::literals;
using Utterance = ax::RecordingSpeechSink::Utterance;

// The spelling is part of the registered name, so correcting it here would send a message the
// controller does not have.
rt::Selector transition_selector()
{
    return "transistionToCountdownStateFromCollapsedView:recording:"_sel;
}

// The classes and the plug-in last for the whole suite, while the clock, sink, controller and rows
// are new for each test.
class ViewControllerOverlay : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        recording::define_all();
        initialize_kinoro_module();
    }

    // The speech member is already built when the constructor's body runs. The sink in use before
    // is kept and put back by the destructor, so no later test speaks into this one.
    ViewControllerOverlay() { previous_sink_ = ax::SetSpeechSink(speech); }
    ~ViewControllerOverlay() override { ax::SetSpeechSink(previous_sink_); }

    void SetUp() override
    {
        // These lists are static and would otherwise carry closures over from earlier tests,
        // upsetting both the counts and the indexes used below.
        recording::RowCell::traits_blocks().clear();
        recording::RowCell::value_blocks().clear();
    }

    void transition(bool from_collapsed_view, bool recording)
    {
        rt::send(controller, transition_selector(), from_collapsed_view, recording);
    }
    void load() { rt::send(controller, "_accessibilityLoadAccessibilityInformation"_sel); }
    // The answer is null until a countdown has begun, which several tests use to show that no
    // timer was made.
    rt::Id countdown_timer() { return rt::send<rt::Id>(controller, "_axCountdownTimer"_sel); }

    static std::shared_ptr<recording::CellView> cell_view(std::uint64_t own_traits, bool selected)
    {
        auto view = rt::make<recording::CellView>();
        view->setAccessibilityTraits(own_traits);
        view->selected = selected;
        return view;
    }
    // Null content gives a row with an empty content view, the case where there is no cell view to
    // find.
    static std::shared_ptr<recording::RowCell> row_cell(const std::shared_ptr<ui::View>& content)
    {
        auto cell = rt::make<recording::RowCell>();
        if (content)
            cell->content_view()->add_subview(content);
        return cell;
    }
    static std::uint64_t traits_of(const rt::Id& view)
    {
        return rt::send<std::uint64_t>(view, "accessibilityTraits"_sel);
    }
    static rt::Id value_of(const rt::Id& view) { return rt::send<rt::Id>(view, "accessibilityValue"_sel); }

    // A table whose rows are the given cells, in order.
    std::shared_ptr<ui::TableView> table_of(const std::vector<rt::Id>& cells)
    {
        // Each table made here shares the one Rows object, so a second call changes what an
        // earlier table would get on its next reload.
        rows->cells = cells;
        auto table = rt::make<ui::TableView>();
        table->set_data_source(rows, static_cast<std::int64_t>(cells.size()));
        table->reload_data();
        return table;
    }

    // Members are destroyed in reverse order, so the virtual clock, declared first, outlives the
    // controller and any timer that still has a step pending on it.
    dispatch::VirtualTime time;
    std::shared_ptr<ax::RecordingSpeechSink> speech = std::make_shared<ax::RecordingSpeechSink>();
    std::shared_ptr<recording::ViewController> controller = rt::make<recording::ViewController>();
    std::shared_ptr<recording::Rows> rows = rt::make<recording::Rows>();

private:
    std::shared_ptr<ax::SpeechSink> previous_sink_;
};

TEST_F(ViewControllerOverlay, TransitionWithRecordingSpeaksThreeTwoOneZeroASecondApart)
{
    for (const bool from_collapsed_view : { false, true }) {
        SCOPED_TRACE(from_collapsed_view);
        controller->calls.clear();
        // The clock is not reset between rounds. The second one starts at 10 s, so its numbers are
        // expected at 10, 11, 12 and 13 s.
        const auto start = time.elapsed();
        transition(from_collapsed_view, true);
        time.main_queue().run_for(10s);
        const std::vector<Utterance> expected
            = { { start, "3" }, { start + 1s, "2" }, { start + 2s, "1" }, { start + 3s, "0" } };
        EXPECT_EQ(speech->utterances(), expected);
        // The target's transition is the only call noted, so the countdown does not send
        // setIsCountingDown: by itself.
        EXPECT_EQ(controller->calls,
            std::vector<std::string>(
                { std::string("transition ") + (from_collapsed_view ? "true" : "false") + " true" }));
        EXPECT_EQ(time.main_queue().pending_timers(), 0U);
        // A new sink gives the next round an empty record; the fixture still restores the one that
        // was there before the test.
        speech = std::make_shared<ax::RecordingSpeechSink>();
        ax::SetSpeechSink(speech);
    }
}

TEST_F(ViewControllerOverlay, TransitionWithoutRecordingRunsOnlyTheTargetsOwn)
{
    transition(true, false);
    transition(false, false);
    time.main_queue().run_for(10s);
    EXPECT_TRUE(speech->utterances().empty());
    // The timer is not merely idle: without recording it is never made.
    EXPECT_EQ(countdown_timer(), nullptr);
    EXPECT_EQ(
        controller->calls, std::vector<std::string>({ "transition true false", "transition false false" }));
}

TEST_F(ViewControllerOverlay, CountingDownEitherWayStopsTheNumbersStillToCome)
{
    struct Case {
        bool counting_down;
        dispatch::Duration at;
        std::vector<std::string> spoken;
    };
    // At 1999 ms "2" has been spoken and "1" is one millisecond away, so it is still stopped. The
    // flag's value makes no difference, as the paired cases with true and false at 500 ms show.
    const Case cases[] = {
        { false, 500ms, { "3" } }, { true, 500ms, { "3" } }, { false, 1999ms, { "3", "2" } },
        { true, 2500ms, { "3", "2", "1" } },
        { false, 3s, { "3", "2", "1", "0" } }, // 0 is due then and runs first: nothing is left to stop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counting_down << " at " << c.at.count() << " ns");
        // A new controller brings a new timer. The clock runs on, but run_for counts from the
        // present moment, so the times in the table still hold.
        controller = rt::make<recording::ViewController>();
        speech = std::make_shared<ax::RecordingSpeechSink>();
        ax::SetSpeechSink(speech);
        transition(false, true);
        time.main_queue().run_for(c.at);
        rt::send(controller, "setIsCountingDown:"_sel, c.counting_down);
        time.main_queue().run_for(10s);
        EXPECT_EQ(speech->texts(), c.spoken);
        // Stopping the countdown does not replace the target's own method, which still gets the
        // flag unchanged.
        EXPECT_EQ(controller->calls.back(),
            std::string("setIsCountingDown: ") + (c.counting_down ? "true" : "false"));
    }
}

TEST_F(ViewControllerOverlay, EachStepGoesOnDownOnlyFromOneOrMore)
{
    transition(false, true); // makes the timer
    time.main_queue().run_for(10s);
    // A step speaks its number and plans the next only if that number is at least one: from 1 it
    // says "1" and then "0", from -1 just "-1". The smallest integer shows that nothing is
    // subtracted once the count is below one, where the subtraction would overflow.
    const struct {
        std::int64_t from;
        std::vector<std::string> spoken;
    } cases[] = {
        { 1, { "1", "0" } },
        { 0, { "0" } },
        { -1, { "-1" } },
        { std::numeric_limits<std::int64_t>::min(), { "-9223372036854775808" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        speech = std::make_shared<ax::RecordingSpeechSink>();
        ax::SetSpeechSink(speech);
        rt::send(controller, "_axSpeakAndGo:"_sel, c.from);
        time.main_queue().run_for(10s);
        EXPECT_EQ(speech->texts(), c.spoken);
    }
}

TEST_F(ViewControllerOverlay, CountingDownBeforeAnyCountdownMakesNoTimer)
{
    // Stopping looks for an existing timer and does not create one just to cancel it.
    rt::send(controller, "setIsCountingDown:"_sel, true);
    rt::send(controller, "setIsCountingDown:"_sel, false);
    EXPECT_EQ(controller->calls,
        std::vector<std::string>({ "setIsCountingDown: true", "setIsCountingDown: false" }));
    EXPECT_EQ(countdown_timer(), nullptr);
}

TEST_F(ViewControllerOverlay, CountingDownInsideTheTargetsOwnTransitionCancelsNothing)
{
    // The override runs the target's transition first and starts the numbers afterwards. The stop
    // sent from inside it therefore comes before there is a step to cancel, and all four numbers
    // are spoken.
    controller->counts_down_in_transition = true;
    transition(false, true);
    time.main_queue().run_for(10s);
    EXPECT_EQ(speech->texts(), std::vector<std::string>({ "3", "2", "1", "0" }));
    EXPECT_EQ(
        controller->calls, std::vector<std::string>({ "transition false true", "setIsCountingDown: true" }));
}

TEST_F(ViewControllerOverlay, OneTimerPerControllerKeptForItsLife)
{
    transition(false, true);
    rt::Id timer = countdown_timer();
    ASSERT_NE(dynamic_cast<const ax::DispatchTimer*>(timer.get()), nullptr);
    time.main_queue().run_for(10s);
    // A second countdown and a stop both reuse the first timer: cancelling drops the pending step
    // and not the timer.
    transition(false, true);
    rt::send(controller, "setIsCountingDown:"_sel, false);
    EXPECT_EQ(countdown_timer(), timer);

    const auto other = rt::make<recording::ViewController>();
    rt::send(other, transition_selector(), false, true);
    const rt::Id other_timer = rt::send<rt::Id>(other, "_axCountdownTimer"_sel);
    ASSERT_NE(other_timer, nullptr);
    EXPECT_NE(other_timer, timer);

    // The weak reference watches the timer without keeping it alive. The test's own strong
    // reference must go first, so that the controller is the last owner and its end is what frees
    // the timer.
    const rt::Weak<> weak_timer = timer;
    rt::send(other, "setIsCountingDown:"_sel, false);
    timer.reset();
    controller.reset();
    EXPECT_TRUE(weak_timer.expired()) << "the timer lives as long as its controller";
}

// The timer holds one pending step, and a new countdown's first step replaces it: the countdowns never
// interleave, and the one begun last runs to its end.
TEST_F(ViewControllerOverlay, SecondTransitionWhileCountingRestartsTheCountdown)
{
    transition(false, true);
    time.main_queue().run_for(1500ms);
    transition(false, true);
    time.main_queue().run_for(10s);
    // The second "3" comes at once, at 1.5 s, and the first countdown's "1", due at 2 s, is never
    // heard.
    const std::vector<Utterance> expected
        = { { 0s, "3" }, { 1s, "2" }, { 1500ms, "3" }, { 2500ms, "2" }, { 3500ms, "1" }, { 4500ms, "0" } };
    EXPECT_EQ(speech->utterances(), expected);
}

TEST_F(ViewControllerOverlay, PendingStepKeepsNoControllerAlive)
{
    transition(false, true);
    const rt::Weak<> weak_controller = controller;
    // The step for "2" is still waiting when the last reference goes. It must not hold the
    // controller, and when it falls due at 1 s it finds nobody to speak for.
    controller.reset();
    EXPECT_TRUE(weak_controller.expired());
    time.main_queue().run_for(10s);
    EXPECT_EQ(speech->texts(), std::vector<std::string>({ "3" }));
}

TEST_F(ViewControllerOverlay, LoadMakesTheRecordButtonAButtonNamedByItsLabel)
{
    rt::send(controller, "setupRecordingButtonView"_sel); // the target's own, as if before the overlay
    // The test holds the button itself, so it can still be asked for its label after the
    // controller is gone.
    const auto button = controller->_recordButtonView;
    // The button starts with extra traits, and the target's own load sets static text and selected
    // once more. The result must be the button trait alone, which needs the overlay to run after
    // the target and to clear those bits.
    button->setAccessibilityTraits(ui::kTraitStaticText | ui::kTraitSelected | ui::kTraitButton);
    controller->calls.clear();
    load();
    EXPECT_EQ(controller->calls, std::vector<std::string>({ "load" }));
    EXPECT_EQ(traits_of(button), ax::TraitButton);
    EXPECT_TRUE(rt::send<bool>(button, "isAccessibilityElement"_sel));
    EXPECT_EQ(rt::unbox_string(rt::send<rt::Id>(button, "accessibilityLabel"_sel)), "Start Recording");
    // The label is looked up when it is asked for, so a change of text shows without another load.
    controller->_recordButtonLabel->set_text("Stop Recording");
    EXPECT_EQ(rt::unbox_string(rt::send<rt::Id>(button, "accessibilityLabel"_sel)), "Stop Recording");

    // The label follows the controller's label field, and answers nothing once the controller is gone.
    controller->_recordButtonLabel = rt::make<ui::Label>("Cancel");
    EXPECT_EQ(rt::unbox_string(rt::send<rt::Id>(button, "accessibilityLabel"_sel)), "Cancel");
    controller.reset();
    EXPECT_EQ(rt::send<rt::Id>(button, "accessibilityLabel"_sel), nullptr);
}

TEST_F(ViewControllerOverlay, ButtonBuiltAgainGetsTheSettingsAgain)
{
    // The target builds a new view each time, without any settings, so the override has to apply
    // them after every call and not only at load.
    rt::send(controller, "setupRecordingButtonView"_sel);
    const auto first = controller->_recordButtonView;
    rt::send(controller, "setupRecordingButtonView"_sel);
    const auto second = controller->_recordButtonView;
    ASSERT_NE(first, second);
    EXPECT_EQ(traits_of(second), ax::TraitButton);
    EXPECT_TRUE(rt::send<bool>(second, "isAccessibilityElement"_sel));
    EXPECT_EQ(rt::unbox_string(rt::send<rt::Id>(second, "accessibilityLabel"_sel)), "Start Recording");
    EXPECT_EQ(controller->calls,
        std::vector<std::string>({ "setupRecordingButtonView", "setupRecordingButtonView" }));
}

// Answers visibleCells like a table view, but is none.
class LooksLikeATable final : public ui::View {
public:
    static rt::Class& runtime_class()
    {
        // The class is not among those define_all registers; it is defined when the first instance
        // is made.
        static rt::Class& cls = rt::define_class<LooksLikeATable, ui::View>(
            "RecordingTestLooksLikeATable", rt::method<&LooksLikeATable::visibleCells>("visibleCells"));
        return cls;
    }
    rt::Id visibleCells() const { return rt::box_list(cells); }
    std::vector<rt::Id> cells;
};

TEST_F(ViewControllerOverlay, LoadWithoutButtonOrTableViewChangesNothing)
{
    load();
    EXPECT_EQ(controller->calls, std::vector<std::string>({ "load" }));
    auto impostor = rt::make<LooksLikeATable>();
    // The impostor holds a real row with a selected cell view, so if its answer to visibleCells
    // were enough, a closure would be recorded and the last check would fail.
    impostor->cells = { row_cell(cell_view(0, true)) };
    controller->table = impostor;
    load();
    // This answer is not even a view, so the check of its type has to come before any table
    // message is sent to it.
    controller->table = rt::box("not a table either");
    load();
    EXPECT_TRUE(recording::RowCell::traits_blocks().empty());
}

TEST_F(ViewControllerOverlay, LoadGivesEveryVisibleRowItsCellViewsTraitsAndValue)
{
    auto timer = rt::make<ui::Label>("00:07");
    auto recording_view = cell_view(ui::kTraitStaticText, true);
    recording_view->timer = timer;
    auto wrapped = rt::make<ui::View>(); // the module cell view may sit deeper in the row
    wrapped->add_subview(recording_view);
    auto subclass_view = rt::make<recording::CellViewSubclass>();
    // The five rows are a plain cell view, one nested in another view, a label with no cell view,
    // an empty row, and a subclass of the cell view.
    const std::vector<rt::Id> cells = { row_cell(cell_view(0, false)), row_cell(wrapped),
        row_cell(rt::make<ui::Label>("no cell view")), row_cell(nullptr), row_cell(subclass_view) };
    controller->table = table_of(cells);
    load();

    // Rows without a cell view get closures too; theirs answer zero and null.
    ASSERT_EQ(recording::RowCell::traits_blocks().size(), cells.size());
    // Row 1 joins its view's own static text trait with the selected one, and takes its value from
    // the timer's label.
    const struct {
        std::uint64_t traits;
        std::optional<std::string> value;
    } expected[] = { { 0, std::nullopt }, { ui::kTraitStaticText | ui::kTraitSelected, "00:07" },
        { 0, std::nullopt }, { 0, std::nullopt }, { 0, std::nullopt } };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(traits_of(cells[i]), expected[i].traits);
        const rt::Id value = value_of(cells[i]);
        // A null value becomes an empty optional, so it can be compared without reading through a
        // null pointer.
        EXPECT_EQ(value ? std::optional(value->description()) : std::nullopt, expected[i].value);
    }
    // The change comes after the load, so the closure must ask the view each time and not keep the
    // answer it found at first.
    subclass_view->selected = true;
    EXPECT_EQ(traits_of(cells[4]), ax::TraitSelected) << "a subclass of the module cell view counts";
    timer->set_text("00:08");
    EXPECT_EQ(value_of(cells[1])->description(), "00:08") << "read anew each time";
}

TEST_F(ViewControllerOverlay, ClosuresGoOnInTheOrderOfVisibleCells)
{
    // Each row has a trait of its own, which shows which row a recorded closure belongs to.
    const std::vector<rt::Id> cells = { row_cell(cell_view(ui::kTraitButton, false)),
        row_cell(cell_view(ui::kTraitHeader, false)), row_cell(cell_view(ui::kTraitLink, false)) };
    controller->table = table_of(cells);
    load();
    const auto& blocks = recording::RowCell::traits_blocks();
    ASSERT_EQ(blocks.size(), 3U);
    // The closures are called directly, so the result depends on what each one captured and not on
    // the row that happens to hold it.
    EXPECT_EQ(rt::call_block<ax::TraitsBlock>(blocks[0]), ui::kTraitButton);
    EXPECT_EQ(rt::call_block<ax::TraitsBlock>(blocks[1]), ui::kTraitHeader);
    EXPECT_EQ(rt::call_block<ax::TraitsBlock>(blocks[2]), ui::kTraitLink);
}

TEST_F(ViewControllerOverlay, CellForRowAnswersTheTargetsCellWithItsClosures)
{
    auto view = cell_view(0, true);
    view->timer = rt::make<ui::Label>("01:30");
    const auto cell = row_cell(view);
    controller->next_cell = cell;
    const auto table = rt::make<ui::TableView>();
    const rt::Id index_path = ui::make_index_path(0, 2);
    const rt::Id answered
        = rt::send<rt::Id>(controller, "tableView:cellForRowAtIndexPath:"_sel, table, index_path);
    EXPECT_EQ(answered, cell);
    // The descriptions show that the table and the index path reach the target's method as they
    // were sent.
    EXPECT_EQ(controller->calls,
        std::vector<std::string>({ "tableView:cellForRowAtIndexPath: " + table->description() + " "
            + index_path->description() }));
    // The row gets its closures while being handed out, without a load, so rows made later are
    // covered as well.
    EXPECT_EQ(recording::RowCell::traits_blocks().size(), 1U);
    EXPECT_EQ(traits_of(cell), ax::TraitSelected);
    EXPECT_EQ(value_of(cell)->description(), "01:30");

    // With no cell there is nothing to give closures to, and the null goes back to the caller.
    controller->next_cell = nullptr;
    EXPECT_EQ(
        rt::send<rt::Id>(controller, "tableView:cellForRowAtIndexPath:"_sel, table, index_path), nullptr);
}

TEST_F(ViewControllerOverlay, ClosuresOfAGoneRowCellAnswerZeroAndNull)
{
    auto view = cell_view(ui::kTraitButton, true);
    view->timer = rt::make<ui::Label>("00:01");
    // The controller's next_cell is the only owner of the row, while the test keeps the cell view
    // and the static lists keep the closures.
    controller->next_cell = row_cell(view);
    rt::send<rt::Id>(controller, "tableView:cellForRowAtIndexPath:"_sel, nullptr, ui::make_index_path(0, 0));
    const rt::Id traits = recording::RowCell::traits_blocks().at(0);
    const rt::Id value = recording::RowCell::value_blocks().at(0);
    // The closures are first shown to work, so the zero and null further down can only come from
    // the row's end.
    EXPECT_EQ(rt::call_block<ax::TraitsBlock>(traits), ui::kTraitButton | ui::kTraitSelected);
    EXPECT_NE(rt::call_block<ax::ValueBlock>(value), nullptr);

    // This frees the row. The cell view is still alive and selected, so a closure that held the
    // view itself would go on answering with its traits.
    controller->next_cell = nullptr;
    EXPECT_EQ(rt::call_block<ax::TraitsBlock>(traits), 0U) << "the closures hold their row cell weakly";
    EXPECT_EQ(rt::call_block<ax::ValueBlock>(value), nullptr);
}

} // namespace
