/*
 * Performs steps on the recording module's controller and reads back what a screen reader finds
 * there. A step goes through perform, which prints it with its time, to run_step, which taps,
 * selects, sends a message or lets the clock run. The reading side rests on found, whose order
 * gives the elements their numbers; show, select and the steps offered on the page all use those
 * numbers, so they have to come from the same list. The views are reached through loaded, which
 * has the controller build them on first need.
 */
#include "host.h"

#include "accessibility/overlay.h"
#include "plugin.h"
#include "runtime/plugin.h"

#include "hostkit/text.h"
#include "support/visible.h"

namespace quickpane {

using namespace rt::literals;

namespace {

// The text of a label or a value: plain text, styled text, or any other object's description.
std::optional<std::string> text_of(const rt::Id& object)
{
    // No object gives no text at all, which stays distinct from an empty text.
    if (!object) {
        return std::nullopt;
    }
    // Only the characters are taken here; read_element collects the attributes separately.
    if (const auto* attributed = dynamic_cast<const ax::AttributedString*>(object.get())) {
        return attributed->string();
    }
    return object->description();
}

// Strings are quoted so that the text "5" can be told from the number 5. A null value fails the
// cast and comes out as null.
std::string attribute_text(const rt::Id& value)
{
    if (dynamic_cast<const rt::String*>(value.get()) != nullptr) {
        return quote_text(value->description());
    }
    return value ? value->description() : "null";
}

// The visible texts of view and the views below it, in view order.
void collect_texts(const std::shared_ptr<ui::View>& view, std::vector<std::string>& texts)
{
    // A hidden view ends the walk for everything below it, even for subviews that are not hidden
    // themselves.
    if (view->is_hidden()) {
        return;
    }
    if (const auto* label = dynamic_cast<const ui::Label*>(view.get());
        label != nullptr && !label->text().empty()) {
        texts.push_back(label->text());
    }
    for (const auto& subview : view->subviews()) {
        collect_texts(subview, texts);
    }
}

// Whether view is ancestor or lies below it.
bool is_within(const std::shared_ptr<ui::View>& view, const ui::View* ancestor)
{
    // The walk starts at view itself, so a view lies within itself. A null ancestor matches
    // nothing, since the loop ends before at becomes null.
    for (std::shared_ptr<ui::View> at = view; at; at = at->superview()) {
        if (at.get() == ancestor) {
            return true;
        }
    }
    return false;
}

// Asks the view by message for its label, traits and value, so the answers are those the runtime
// gives for these selectors. The traits are kept both as bits and as names.
PanelElement read_element(const std::shared_ptr<ui::View>& view)
{
    PanelElement panel;
    Element& element = panel.reader;
    element.label = text_of(rt::send<rt::Id>(view, "accessibilityLabel"_sel));
    panel.traits = rt::send<std::uint64_t>(view, "accessibilityTraits"_sel);
    element.traits = ui::trait_names(panel.traits);
    const auto value = rt::send<rt::Id>(view, "accessibilityValue"_sel);
    element.value = text_of(value);
    // Plain values have no attributes, so the list stays empty for them.
    if (const auto* attributed = dynamic_cast<const ax::AttributedString*>(value.get())) {
        for (const auto& [key, attribute] : attributed->attributes()) {
            element.value_attributes.emplace_back(key, attribute_text(attribute));
        }
    }
    collect_texts(view, panel.texts);
    return panel;
}

} // namespace

// The origin set here is provisional until start_clock. The controller is made now, its views
// later.
Host::Host(std::string source, std::FILE* out)
    : source_(std::move(source))
    , out_(out)
    , origin_(dispatch::clock().now())
    , controller_(rt::make<KRQuickpaneModuleViewController>())
{
}

const std::shared_ptr<KRQuickpaneModuleViewController>& Host::loaded() const
{
    // Called only for its effect of building the views; the result is not needed.
    controller_->view();
    return controller_;
}

void Host::start_clock()
{
    origin_ = dispatch::clock().now();
}

double Host::now_seconds() const
{
    // Converts the clock's own units to seconds with a fraction: 1500 milliseconds give 1.5.
    return std::chrono::duration<double>(dispatch::clock().now() - origin_).count();
}

support::Status Host::load_plugin(const std::string& path)
{
    // Read first, so a missing or bad manifest is reported before the library is loaded. It also
    // names the entry class needed below.
    const support::Result<PluginManifest> manifest = read_manifest(manifest_path(path));
    if (!manifest.ok()) {
        return manifest.status();
    }
    // The plug-in stays loaded for the life of the process: its overlays are never removed.
    if (rt::LoadedPlugin loaded = rt::load_plugin(path); !loaded.status.ok()) {
        return std::move(loaded.status);
    }
    // Looked up only after loading, since the library itself may bring the class.
    rt::Class* const entry = rt::Class::named(manifest->entry_class);
    if (entry == nullptr) {
        return { support::Code::not_found,
            path + ": no class " + support::quoted(hostkit::clipped(manifest->entry_class)) };
    }
    const rt::Selector initialize = "accessibilityInitializeBundle"_sel;
    // Asking first gives a missing method its own message; the catch below handles a method whose
    // types do not fit.
    if (!entry->responds_to(initialize)) {
        return { support::Code::unsupported,
            path + ": class " + support::quoted(hostkit::clipped(manifest->entry_class))
                + " does not answer accessibilityInitializeBundle" };
    }
    try {
        rt::send(*entry, initialize);
    } catch (const rt::MessageError& failure) {
        // The entry answers the message with other types than a plug-in's entry does.
        return { support::Code::unsupported, path + ": " + support::visible(failure.what()) };
    }
    // The accessibility information the plug-in asked for is loaded on the main queue.
    dispatch::main_queue().run_pending();
    return {};
}

// Stops at the first step that fails, so later steps do not run on a panel in an unexpected state.
int Host::run(std::span<const Step> steps)
{
    for (const auto& step : steps) {
        if (const support::Status problem = perform(step); !problem.ok()) {
            std::fprintf(stderr, "quickpane_host: %s:%d: %s\n", support::visible(source_).c_str(), step.line,
                support::visible(problem.message()).c_str());
            return 2;
        }
    }
    return 0;
}

support::Status Host::perform(const Step& step)
{
    // Printed before the step runs, so whatever the step prints or speaks follows its line. The
    // flush comes after a failure as well.
    std::fprintf(out_, "%s\n", format_step(now_seconds(), support::visible(step.text)).c_str());
    support::Status problem = run_step(step);
    std::fflush(out_);
    return problem;
}

// Only select answers with a failure; the other kinds end in success.
support::Status Host::run_step(const Step& step)
{
    switch (step.kind) {
    case StepKind::show:
        show();
        break;
    case StepKind::tap_record:
        // If the key holds no record button, the cast gives null and the step does nothing.
        if (auto button = std::dynamic_pointer_cast<KRQuickpaneModuleRecordButtonView>(
                rt::value_for_key(loaded(), "_recordButtonView"))) {
            button->tap();
        }
        break;
    case StepKind::select: {
        // N as show numbers the elements.
        const std::vector<Found> elements = found();
        // N counts from 1, so element 3 is elements[2]. Only the upper bound is checked here, so
        // step.row must already be at least 1.
        if (step.row > static_cast<std::int64_t>(elements.size())) {
            return { support::Code::not_found,
                "no element " + std::to_string(step.row) + ", show lists "
                    + std::to_string(elements.size()) };
        }
        const Found& element = elements[static_cast<std::size_t>(step.row - 1)];
        // The list also holds elements outside the table, such as the record button, and these
        // have no row to select.
        if (!element.row) {
            return { support::Code::unsupported,
                "element " + std::to_string(step.row) + " is no row"
                    + (element.record ? std::string(" (tap record taps it)") : std::string()) };
        }
        // The table wants its own row, not N: if the record button is element 1 and the first cell
        // element 2, "select 2" selects row 0.
        loaded()->extensionTableView()->select_row(static_cast<std::int64_t>(*element.row));
        break;
    }
    case StepKind::stop:
        rt::send(loaded(), "stopRecording"_sel);
        break;
    case StepKind::wait:
        // Timers due within the wait run during it. The cast drops any part of the time finer than
        // the clock's unit.
        dispatch::main_queue().run_until(dispatch::clock().now()
            + std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(step.seconds)));
        break;
    case StepKind::transition:
        // The selector has to match the module's method letter for letter, including the spelling
        // "transistion".
        rt::send(loaded(), "transistionToCountdownStateFromCollapsedView:recording:"_sel, step.collapsed,
            step.recording);
        break;
    case StepKind::counting_down:
        rt::send(loaded(), "setIsCountingDown:"_sel, step.flag);
        break;
    case StepKind::validations:
        print_validations();
        break;
    }
    return {};
}

std::vector<Host::Found> Host::found() const
{
    std::vector<Found> elements;
    const auto button = std::dynamic_pointer_cast<ui::View>(rt::value_for_key(loaded(), "_recordButtonView"));
    const auto& cells = loaded()->extensionTableView()->visible_cells();
    for (const auto& view : ax::AccessibilityElements(loaded()->view())) {
        // The button is tested first, so without one no element is marked as the record button.
        Found element { view, button && is_within(view, button.get()), std::nullopt };
        // An element may be a cell or lie anywhere inside one; either way it gets the index of
        // that cell, from 0.
        for (std::size_t row = 0; row < cells.size(); ++row) {
            if (is_within(view, cells[row].get())) {
                element.row = row;
            }
        }
        elements.push_back(std::move(element));
    }
    return elements;
}

PanelScreen Host::screen() const
{
    PanelScreen shown;
    // loaded comes first and builds the views; after that controller_ can be used directly.
    shown.counting_down = loaded()->is_counting_down();
    shown.recording = controller_->is_recording();
    const std::vector<Found> elements = found();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        PanelElement element = read_element(elements[i].view);
        if (elements[i].row) {
            // The same number show prints, so the step can be sent back unchanged: the element at
            // index 1 gets "select 2". Elements that are neither rows nor the record button get no
            // step.
            element.step = "select " + std::to_string(i + 1);
            element.destination = true;
        } else if (elements[i].record) {
            element.step = "tap record";
        }
        shown.elements.push_back(std::move(element));
    }
    return shown;
}

void Host::show()
{
    int number = 0;
    // Binding to a member of the temporary screen keeps the whole screen alive for the loop.
    for (const auto& element : screen().elements) {
        std::fprintf(out_, "%s\n", format_element(++number, element.reader).c_str());
    }
}

void Host::print_validations()
{
    std::vector<CheckLine> checks;
    for (const auto& check : ax::ValidationManager::sharedInstance()->checks()) {
        // A passed check prints its name alone, a failed one its name, a colon and the reason.
        checks.push_back({ check.passed ? check.check : check.check + ": " + check.failure, check.passed });
    }
    for (const auto& check : checks) {
        std::fprintf(out_, "%s\n", format_check(check).c_str());
    }
    std::fprintf(out_, "%s\n", format_check_summary(checks).c_str());
}

} // namespace quickpane
