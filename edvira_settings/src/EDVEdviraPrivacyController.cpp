/*
 * Fills a page with a styled document read from a bundle's resources. All the work happens in
 * viewDidLoad, which the runtime finds by name through runtime_class: it lays out the text view,
 * reads the document, and sets either the text or nothing.
 */
#include "EDVEdviraPrivacyController.h"

#include "text_format.h"

#include "edvira/log.h"
#include "settings_host/bundle.h"
#include "ui/text/rtf_reader.h"
#include "ui/text_view.h"

using namespace rt::literals;

namespace {

// The pane's bundle, found by its own identifier.
constexpr std::string_view kBundleIdentifier = "org.edvira.settings.EdviraSettings";
// Left and right only; the text view keeps the root's full height.
constexpr double kHorizontalMargin = 60;

} // namespace

// The static makes the class once, on the first call.
rt::Class& EDVEdviraPrivacyController::runtime_class()
{
    static rt::Class& cls = rt::define_class<EDVEdviraPrivacyController, ui::ViewController>(
        "EDVEdviraPrivacyController", rt::method<&EDVEdviraPrivacyController::viewDidLoad>("viewDidLoad"));
    return cls;
}

void EDVEdviraPrivacyController::viewDidLoad()
{
    rt::send_super(ui::ViewController::runtime_class(), *this, "viewDidLoad"_sel);
    const std::shared_ptr<ui::View> root = view();
    root->setBackgroundColor(rt::box("white"));

    const auto text_view = rt::make<ui::TextView>(ui::inset(root->frame(), kHorizontalMargin, 0));
    root->addSubview(text_view);
    text_view->setAutoresizingMask(ui::kAutoresizeFlexibleWidth | ui::kAutoresizeFlexibleHeight);

    const std::shared_ptr<settings_host::Bundle> bundle
        = settings_host::Bundle::withIdentifier(kBundleIdentifier);
    // Without the bundle the path is empty, so the read fails and takes the same way out as an
    // unreadable document.
    const std::filesystem::path document = bundle ? bundle->urlForResource("privacyDisclosure", "rtf") : "";
    ui::text::RtfResult read = ui::text::read_rtf_file(document);
    std::shared_ptr<ui::AttributedText> text;
    if (auto* styled = std::get_if<ui::text::StyledText>(&read)) {
        text = rt::make<ui::AttributedText>(std::move(*styled));
    } else {
        EDVInitLog();
        const std::shared_ptr<SystemLog> log = EDVLogDefault();
        // Asked first so that the message is built only when it will be written.
        if (log->isEnabled(static_cast<std::int64_t>(LogType::debug))) {
            log->write(static_cast<std::int64_t>(LogType::debug),
                edvira_settings::format_with_texts("Failed to create string from RTF file, error: %@",
                    { std::get<ui::text::RtfError>(read).description() }));
        }
    }
    // Still null here when the read failed.
    text_view->setAttributedText(text);
    text_view->setContentOffset({ 0, 0 }, false);
}
