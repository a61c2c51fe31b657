#include "quickpane/recording_module.h"

#include "quickpane/classes.h"
#include "ui/classes.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

namespace quickpane {

using namespace rt::literals;

namespace {

// Minutes are not folded into hours: 65 gives "01:05" and 3600 gives "60:00".
std::string minutes_seconds(std::int64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
    return text;
}

} // namespace

support::Status register_classes()
{
    static const support::Status registered = [] {
        if (support::Status status = ui::register_classes(); !status)
            return status;
        return rt::register_classes({ &KRQuickpaneModuleRecordButtonView::runtime_class(),
            &KRQuickpaneModuleCellView::runtime_class(), &KRQuickpaneModuleViewController::runtime_class() });
    }();
    return registered;
}

// ---- record button

rt::Class& KRQuickpaneModuleRecordButtonView::runtime_class()
{
    static rt::Class& cls
        = rt::define_class<KRQuickpaneModuleRecordButtonView, ui::View>("KRQuickpaneModuleRecordButtonView");
    return cls;
}

// The controller owns the button and is also its target, so a strong reference here would keep
// both alive for good.
void KRQuickpaneModuleRecordButtonView::set_target_action(const rt::Id& target, rt::Selector action)
{
    target_ = target;
    action_ = action;
}

// Does nothing when no action is set or the target is gone. The locked pointer keeps the target
// alive until the send returns.
void KRQuickpaneModuleRecordButtonView::tap()
{
    if (auto target = target_.lock(); target && action_) {
        rt::send(target, *action_);
    }
}

// ---- cell view

rt::Class& KRQuickpaneModuleCellView::runtime_class()
{
    using V = KRQuickpaneModuleCellView;
    static rt::Class& cls
        = rt::define_class<V, ui::View>("KRQuickpaneModuleCellView", rt::method<&V::isSelected>("isSelected"),
            rt::method<&V::setLabels>("setLabels"), rt::method<&V::recordingTimer>("recordingTimer"));
    return cls;
}

KRQuickpaneModuleCellView::KRQuickpaneModuleCellView()
    : check_label_(rt::make<ui::Label>())
    , timer_label_(rt::make<ui::Label>())
{
    add_subview(check_label_);
    add_subview(timer_label_);
    timer_label_->set_hidden(true);
}

// The setters only store values, so this must run after them for a change to be seen. A selected
// row with 65 seconds shows the check mark and "01:05"; a row that is not selected, or has no
// seconds, has its timer emptied and hidden.
void KRQuickpaneModuleCellView::setLabels()
{
    check_label_->set_text(selected_ ? "\u2713" : "");
    const bool shows_time = selected_ && recorded_seconds_.has_value();
    timer_label_->set_text(shows_time ? minutes_seconds(*recorded_seconds_) : "");
    timer_label_->set_hidden(!shows_time);
    // The time is read out on its own, so it is an element of its own.
    rt::send(timer_label_, "setIsAccessibilityElement:"_sel, true);
}

// ---- view controller

rt::Class& KRQuickpaneModuleViewController::runtime_class()
{
    using C = KRQuickpaneModuleViewController;
    static rt::Class& cls = rt::define_class<C, ui::ViewController>("KRQuickpaneModuleViewController",
        rt::ivar<&C::_recordButtonView>("_recordButtonView", "KRQuickpaneModuleRecordButtonView"),
        rt::ivar<&C::_recordButtonLabel>("_recordButtonLabel", "UILabel"),
        rt::method<&C::viewDidLoad>("viewDidLoad"), rt::method<&C::extensionTableView>("extensionTableView"),
        rt::method<&C::setupRecordingButtonView>("setupRecordingButtonView"),
        rt::method<&C::setIsCountingDown>("setIsCountingDown:"),
        rt::method<&C::tableView_cellForRowAtIndexPath>("tableView:cellForRowAtIndexPath:"),
        rt::method<&C::tableView_didSelectRowAtIndexPath>("tableView:didSelectRowAtIndexPath:"),
        rt::method<&C::transistionToCountdownStateFromCollapsedView_recording>(
            "transistionToCountdownStateFromCollapsedView:recording:"),
        rt::method<&C::recordButtonTapped>("recordButtonTapped"),
        rt::method<&C::stopRecording>("stopRecording"));
    return cls;
}

KRQuickpaneModuleViewController::KRQuickpaneModuleViewController()
    : targets_ { "Photos", "Files", "Kinoro Live" }
{
}

// The data source and row count are set before reload_data, which needs them to build rows. The
// count is handed over once here, so code that changes targets_ later must also tell the table.
void KRQuickpaneModuleViewController::viewDidLoad()
{
    table_view_ = rt::make<ui::TableView>();
    table_view_->set_data_source(rt::ref(*this), static_cast<std::int64_t>(targets_.size()));
    view()->add_subview(table_view_);
    rt::send(rt::ref(*this), "setupRecordingButtonView"_sel);
    table_view_->reload_data();
}

// May run more than once: the earlier button is taken out of the view and replaced, so pointers
// kept to the old button or label no longer refer to what is shown. Inserting at index 0 puts the
// button ahead of the table, although the table was added first.
void KRQuickpaneModuleViewController::setupRecordingButtonView()
{
    if (_recordButtonView) {
        _recordButtonView->remove_from_superview();
    }
    _recordButtonView = rt::make<KRQuickpaneModuleRecordButtonView>();
    _recordButtonLabel = rt::make<ui::Label>();
    _recordButtonView->add_subview(_recordButtonLabel);
    _recordButtonView->set_target_action(rt::ref(*this), "recordButtonTapped"_sel);
    view()->insert_subview(_recordButtonView, 0);
    update_button_label();
}

// Recording is tested before counting down, so "Stop Recording" wins if both flags are set. There
// is no label before the button has been set up.
void KRQuickpaneModuleViewController::update_button_label()
{
    if (_recordButtonLabel) {
        _recordButtonLabel->set_text(recording_ ? "Stop Recording"
                : counting_down_                ? "Cancel"
                                                : "Start Recording");
    }
}

// Passing false also cancels a pending countdown, which is how a tap on "Cancel" works. Passing
// true only sets the flag and the label; the timer is started by the transition method.
void KRQuickpaneModuleViewController::setIsCountingDown(bool counting_down)
{
    counting_down_ = counting_down;
    if (!counting_down && countdown_end_ != 0) {
        dispatch::main_queue().cancel(std::exchange(countdown_end_, 0));
    }
    update_button_label();
}

void KRQuickpaneModuleViewController::transistionToCountdownStateFromCollapsedView_recording(
    bool from_collapsed_view, bool recording)
{
    // expanded_ is not set back, so the button is rebuilt for the first such transition and not
    // for later ones.
    if (from_collapsed_view && !expanded_) {
        // The expanded panel has a button of its own: build it again.
        expanded_ = true;
        rt::send(rt::ref(*this), "setupRecordingButtonView"_sel);
    }
    rt::send(rt::ref(*this), "setIsCountingDown:"_sel, true);
    // With recording false the countdown still runs and ends, but no recording follows.
    countdown_records_ = recording;
    // A new transition restarts the countdown: one made 2 s into an earlier countdown ends 5.5 s
    // after the first began. Without the cancel, the earlier timer would fire as well.
    if (countdown_end_ != 0) {
        dispatch::main_queue().cancel(countdown_end_);
    }
    // The weak capture keeps the queue from holding the controller alive; if it is gone by the
    // deadline, the callback does nothing.
    countdown_end_ = dispatch::main_queue().post_after(countdown, [weak = rt::weak(*this)] {
        if (auto self = weak.lock()) {
            // Cleared before the send, or setIsCountingDown would try to cancel the timer whose
            // callback is running now.
            self->countdown_end_ = 0;
            rt::send(self, "setIsCountingDown:"_sel, false);
            if (self->countdown_records_) {
                self->start_recording();
            }
        }
    });
}

void KRQuickpaneModuleViewController::start_recording()
{
    // The flag and the start time must be set before the rows are reloaded, since each new row
    // asks recorded_seconds for its time.
    recording_ = true;
    recording_started_ = dispatch::clock().now();
    update_button_label();
    // The rows are made again for the recording; the time then moves on in place.
    reload_rows();
    schedule_tick(1);
}

// The time shown moves at whole seconds after the start, on absolute deadlines so it never drifts.
void KRQuickpaneModuleViewController::schedule_tick(std::int64_t seconds)
{
    next_tick_ = dispatch::main_queue().post_at(
        recording_started_ + std::chrono::seconds(seconds), [weak = rt::weak(*this), seconds] {
            if (auto self = weak.lock()) {
                // The rows read the clock rather than the seconds captured here, so a tick that
                // runs late still shows the true time. The captured number serves only to work out
                // the next deadline.
                self->update_cell_views();
                self->schedule_tick(seconds + 1);
            }
        });
}

// The cast drops the fraction: 1.9 s after the start gives 1. Zero is a real answer, shown as
// "00:00", and differs from none, which hides the timer.
std::optional<std::int64_t> KRQuickpaneModuleViewController::recorded_seconds() const
{
    if (!recording_) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::seconds>(dispatch::clock().now() - recording_started_)
        .count();
}

void KRQuickpaneModuleViewController::stopRecording()
{
    // Ends a pending countdown too, so it cannot start a recording after the stop. The label is
    // updated again further down because recording_ is still set during this send.
    rt::send(rt::ref(*this), "setIsCountingDown:"_sel, false);
    recording_ = false;
    // Each tick posts the one after it, so cancelling the pending tick ends the chain.
    if (next_tick_ != 0) {
        dispatch::main_queue().cancel(std::exchange(next_tick_, 0));
    }
    update_button_label();
    reload_rows();
}

void KRQuickpaneModuleViewController::reload_rows()
{
    if (table_view_) {
        table_view_->reload_data();
    }
}

void KRQuickpaneModuleViewController::recordButtonTapped()
{
    if (recording_) {
        rt::send(rt::ref(*this), "stopRecording"_sel);
    } else if (counting_down_) {
        rt::send(rt::ref(*this), "setIsCountingDown:"_sel, false);
    } else {
        // The false says the tap did not come from the collapsed view, so the button is not
        // rebuilt; the true asks for a recording when the countdown ends.
        rt::send(rt::ref(*this), "transistionToCountdownStateFromCollapsedView:recording:"_sel, false, true);
    }
}

// Builds a new cell on each call. The selection and the time come from the controller, so they
// survive a reload. A row outside targets_ still gets a cell, but without a title.
std::shared_ptr<ui::TableViewCell> KRQuickpaneModuleViewController::tableView_cellForRowAtIndexPath(
    const std::shared_ptr<ui::TableView>&, const rt::Id& index_path)
{
    const auto row = ui::index_path_row(index_path);
    auto cell = rt::make<ui::TableViewCell>();
    if (row >= 0 && row < static_cast<std::int64_t>(targets_.size())) {
        cell->text_label()->set_text(targets_[static_cast<std::size_t>(row)]);
    }
    auto cell_view = rt::make<KRQuickpaneModuleCellView>();
    cell->content_view()->add_subview(cell_view);
    cell_view->set_selected(row == selected_row_);
    cell_view->set_recorded_seconds(recorded_seconds());
    rt::send(cell_view, "setLabels"_sel);
    return cell;
}

// The rows are updated in place, without a reload: the check mark and the running time move to the
// chosen row.
void KRQuickpaneModuleViewController::tableView_didSelectRowAtIndexPath(
    const std::shared_ptr<ui::TableView>&, const rt::Id& index_path)
{
    selected_row_ = ui::index_path_row(index_path);
    update_cell_views();
}

void KRQuickpaneModuleViewController::update_cell_views()
{
    if (!table_view_) {
        return;
    }
    // Read once before the loop, so the rows agree even if a second passes while they are being
    // updated.
    const auto seconds = recorded_seconds();
    for (const auto& cell : table_view_->visible_cells()) {
        const bool selected = ui::index_path_row(table_view_->index_path_for_cell(cell)) == selected_row_;
        // Row views are looked up by class, so other views in the cell's content are left alone.
        // Cells that are not visible are skipped; a cell made later takes its state from the
        // controller.
        for (const auto& cell_view :
            ui::descendants_of_class<KRQuickpaneModuleCellView>(cell->content_view())) {
            cell_view->set_selected(selected);
            cell_view->set_recorded_seconds(seconds);
            rt::send(cell_view, "setLabels"_sel);
        }
    }
}

} // namespace quickpane
