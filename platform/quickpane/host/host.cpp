#include "host.h"

#include "accessibility/overlay.h"
#include "plugin.h"
#include "runtime/plugin.h"

#include "hostkit/text.h"

namespace quickpane {

using namespace rt::literals;

namespace {

// The text of a label or a value: plain text, styled text, or any other object's description.
std::optional<std::string> text_of(const rt::Id& object)
{
    if (!object) {
        return std::nullopt;
    }
    if (const auto* attributed = dynamic_cast<const ax::AttributedString*>(object.get())) {
        return attributed->string();
    }
    return object->description();
}

std::string attribute_text(const rt::Id& value)
{
    if (dynamic_cast<const rt::String*>(value.get()) != nullptr) {
        return quote_text(value->description());
    }
    return value ? value->description() : "null";
}

Element read_element(const std::shared_ptr<ui::View>& view)
{
    Element element;
    element.label = text_of(rt::send<rt::Id>(view, "accessibilityLabel"_sel));
    element.traits = ui::trait_names(rt::send<std::uint64_t>(view, "accessibilityTraits"_sel));
    const auto value = rt::send<rt::Id>(view, "accessibilityValue"_sel);
    element.value = text_of(value);
    if (const auto* attributed = dynamic_cast<const ax::AttributedString*>(value.get())) {
        for (const auto& [key, attribute] : attributed->attributes()) {
            element.value_attributes.emplace_back(key, attribute_text(attribute));
        }
    }
    return element;
}

} // namespace

Host::Host(std::string source, std::FILE* out)
    : source_(std::move(source))
    , out_(out)
    , origin_(dispatch::clock().now())
    , controller_(rt::make<KRQuickpaneModuleViewController>())
{
    controller_->view();
}

void Host::start_clock()
{
    origin_ = dispatch::clock().now();
}

double Host::now_seconds() const
{
    return std::chrono::duration<double>(dispatch::clock().now() - origin_).count();
}

std::string Host::load_plugin(const std::string& path)
{
    PluginManifest manifest;
    if (std::string error = read_manifest(manifest_path(path), manifest); !error.empty()) {
        return error;
    }
    // The plug-in stays loaded for the life of the process: its overlays are never removed.
    if (const rt::LoadedPlugin loaded = rt::load_plugin(path); !loaded.ok()) {
        return loaded.error;
    }
    rt::Class* const entry = rt::Class::named(manifest.entry_class);
    if (entry == nullptr) {
        return path + ": no class " + hostkit::quoted(manifest.entry_class);
    }
    rt::send(*entry, "accessibilityInitializeBundle"_sel);
    // The accessibility information the plug-in asked for is loaded on the main queue.
    dispatch::main_queue().run_pending();
    return {};
}

int Host::run(std::span<const Step> steps)
{
    for (const auto& step : steps) {
        std::fprintf(out_, "%s\n", format_step(now_seconds(), step.text).c_str());
        if (!run_step(step)) {
            return 2;
        }
    }
    return 0;
}

bool Host::run_step(const Step& step)
{
    switch (step.kind) {
    case StepKind::show:
        show();
        break;
    case StepKind::tap_record:
        if (auto button = std::dynamic_pointer_cast<KRQuickpaneModuleRecordButtonView>(
                rt::value_for_key(controller_, "_recordButtonView"))) {
            button->tap();
        }
        break;
    case StepKind::select: {
        const auto table = controller_->extensionTableView();
        if (step.row > table->row_count()) {
            std::fprintf(stderr, "quickpane_host: %s:%d: no row %lld, the table has %lld\n", source_.c_str(),
                step.line, static_cast<long long>(step.row), static_cast<long long>(table->row_count()));
            return false;
        }
        table->select_row(step.row - 1);
        break;
    }
    case StepKind::stop:
        rt::send(controller_, "stopRecording"_sel);
        break;
    case StepKind::wait:
        dispatch::main_queue().run_until(dispatch::clock().now()
            + std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(step.seconds)));
        break;
    case StepKind::transition:
        rt::send(controller_, "transistionToCountdownStateFromCollapsedView:recording:"_sel, step.collapsed,
            step.recording);
        break;
    case StepKind::counting_down:
        rt::send(controller_, "setIsCountingDown:"_sel, step.flag);
        break;
    case StepKind::validations:
        print_validations();
        break;
    }
    std::fflush(out_);
    return true;
}

std::vector<Element> Host::screen_reader_elements() const
{
    std::vector<Element> found;
    for (const auto& view : ax::AccessibilityElements(controller_->view())) {
        found.push_back(read_element(view));
    }
    return found;
}

void Host::show()
{
    int number = 0;
    for (const auto& element : screen_reader_elements()) {
        std::fprintf(out_, "%s\n", format_element(++number, element).c_str());
    }
}

void Host::print_validations()
{
    std::vector<CheckLine> checks;
    for (const auto& check : ax::ValidationManager::sharedInstance()->checks()) {
        checks.push_back({ check.passed ? check.check : check.check + ": " + check.failure, check.passed });
    }
    for (const auto& check : checks) {
        std::fprintf(out_, "%s\n", format_check(check).c_str());
    }
    std::fprintf(out_, "%s\n", format_check_summary(checks).c_str());
}

} // namespace quickpane
