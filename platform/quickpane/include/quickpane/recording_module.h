// The screen-recording module of the quick-control panel: a record button, and a table
// of the places a recording can go, each row showing whether it is selected and, while
// recording, for how long.
//
// Tapping record counts down for 3.5 s and then starts recording; tapping it again while
// counting down cancels, while recording stops. Everything a host, the table or an
// accessibility overlay may stand in for is reached through sends. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"
#include "runtime/runtime.h"
#include "ui/ui.h"

namespace quickpane {

class KRQuickpaneModuleRecordButtonView : public ui::View {
public:
    static rt::Class& runtime_class();

    // The target is held weakly.
    void set_target_action(const rt::Id& target, rt::Selector action);
    // What a finger on the button does: the action goes to the target.
    void tap();

private:
    rt::Weak<> target_;
    std::optional<rt::Selector> action_;
};

// The part of a row the module draws itself: a check mark on the selected row and, on it
// while recording, the time recorded so far.
class KRQuickpaneModuleCellView : public ui::View {
public:
    static rt::Class& runtime_class();
    KRQuickpaneModuleCellView();

    bool isSelected() const { return selected_; }
    void set_selected(bool selected) { selected_ = selected; }
    // Whole seconds recorded so far, or none when not recording.
    void set_recorded_seconds(std::optional<std::int64_t> seconds) { recorded_seconds_ = seconds; }
    // Brings the check mark and the timer up to date.
    void setLabels();
    std::shared_ptr<ui::Label> recordingTimer() const { return timer_label_; }

private:
    std::shared_ptr<ui::Label> check_label_;
    std::shared_ptr<ui::Label> timer_label_;
    bool selected_ = false;
    std::optional<std::int64_t> recorded_seconds_;
};

class KRQuickpaneModuleViewController : public ui::ViewController {
public:
    static rt::Class& runtime_class();
    // From the tap on record to the start of the recording.
    static constexpr dispatch::Duration countdown = std::chrono::milliseconds(3500);

    KRQuickpaneModuleViewController();

    // Runtime methods, under their own names (keywords joined by '_').
    void viewDidLoad();
    std::shared_ptr<ui::TableView> extensionTableView() const { return table_view_; }
    void setupRecordingButtonView();
    void setIsCountingDown(bool counting_down);
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(
        const std::shared_ptr<ui::TableView>& table_view, const rt::Id& index_path);
    void tableView_didSelectRowAtIndexPath(
        const std::shared_ptr<ui::TableView>& table_view, const rt::Id& index_path);
    void transistionToCountdownStateFromCollapsedView_recording(bool from_collapsed_view, bool recording);
    void recordButtonTapped();
    void stopRecording();

    bool is_counting_down() const { return counting_down_; }
    bool is_recording() const { return recording_; }
    const std::vector<std::string>& targets() const { return targets_; }

private:
    void start_recording();
    void schedule_tick(std::int64_t seconds);
    std::optional<std::int64_t> recorded_seconds() const;
    void reload_rows();
    void update_cell_views();
    void update_button_label();

    std::shared_ptr<KRQuickpaneModuleRecordButtonView> _recordButtonView;
    std::shared_ptr<ui::Label> _recordButtonLabel;
    std::shared_ptr<ui::TableView> table_view_;
    std::vector<std::string> targets_;
    std::int64_t selected_row_ = 0;
    bool counting_down_ = false;
    bool recording_ = false;
    bool expanded_ = false;
    bool countdown_records_ = false;
    dispatch::TimePoint recording_started_ {};
    dispatch::TimerId countdown_end_ = 0; // 0: none pending
    dispatch::TimerId next_tick_ = 0;
};

} // namespace quickpane
