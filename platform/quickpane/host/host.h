// Runs a script of steps against the recording module, as a person with a screen reader
// would use it, and prints what the screen reader finds and hears.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"
#include "quickpane/recording_module.h"
#include "screen.h"
#include "script.h"
#include "support/status.h"
#include "transcript.h"

namespace quickpane {

class Host {
public:
    // The module is built on the main queue of the clock in force; output goes to out.
    Host(std::string source, std::FILE* out);

    // Loads the plug-in and initialises it through its entry class.
    support::Status load_plugin(const std::string& path);
    // Runs the steps in order. Answers 0, or 2 after a message naming the line of a step
    // that cannot run (a row that does not exist).
    int run(std::span<const Step> steps);
    // Prints the step with its time and runs it; a failure says why it cannot run.
    support::Status perform(const Step& step);

    // Times printed count from here (from zero on the virtual clock).
    void start_clock();
    dispatch::TimePoint origin() const { return origin_; }
    double now_seconds() const;

    // What is on the panel now.
    PanelScreen screen() const;

private:
    // An element the screen reader finds, in its order, and what it lies in.
    struct Found {
        std::shared_ptr<ui::View> view;
        bool record = false; // the record button
        std::optional<std::size_t> row; // a row of the table, from 0
    };
    std::vector<Found> found() const;
    support::Status run_step(const Step& step);
    void show();
    void print_validations();
    // The controller with its views loaded: they are built when a step first needs them.
    const std::shared_ptr<KRQuickpaneModuleViewController>& loaded() const;

    std::string source_;
    std::FILE* out_;
    dispatch::TimePoint origin_;
    std::shared_ptr<KRQuickpaneModuleViewController> controller_;
};

} // namespace quickpane
