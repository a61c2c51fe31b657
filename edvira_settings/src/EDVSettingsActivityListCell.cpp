/*
 * Fills an activity row's cell and composes its subtitle. A refresh runs the base cell's work
 * first, then builds the subtitle from the date and context type stored on the row and puts it in
 * the detail label. The date goes through one formatter shared by the whole process, and the two
 * texts are joined by a localized format.
 */
#include "EDVSettingsActivityListCell.h"

#include "EDVEdviraSettingsController.h"
#include "settings_keys.h"
#include "text_format.h"

#include "dispatch/dispatch.h"

using namespace rt::literals;

rt::Class& EDVSettingsActivityListCell::runtime_class()
{
    static rt::Class& cls = rt::define_class<EDVSettingsActivityListCell, TableCell>(
        "EDVSettingsActivityListCell", rt::class_method<&EDVSettingsActivityListCell::cellStyle>("cellStyle"),
        rt::class_method<&EDVSettingsActivityListCell::defaultCellHeight>("defaultCellHeight"),
        rt::method<&EDVSettingsActivityListCell::canReload>("canReload"),
        rt::method<&EDVSettingsActivityListCell::refreshCellContentsWithSpecifier>(
            "refreshCellContentsWithSpecifier:"),
        rt::method<&EDVSettingsActivityListCell::constructSubtitleStringWithSpecifier>(
            "constructSubtitleStringWithSpecifier:"),
        rt::method<&EDVSettingsActivityListCell::subtitleDateFormatter>("subtitleDateFormatter"));
    return cls;
}

std::int64_t EDVSettingsActivityListCell::cellStyle()
{
    return TableCellStyleSubtitle;
}

double EDVSettingsActivityListCell::defaultCellHeight()
{
    return TableViewAutomaticDimension;
}

bool EDVSettingsActivityListCell::canReload() const
{
    return true;
}

void EDVSettingsActivityListCell::refreshCellContentsWithSpecifier(const rt::Id& row)
{
    // The base cell goes first, so the subtitle is set after anything it does to the labels.
    rt::send_super(TableCell::runtime_class(), *this, "refreshCellContentsWithSpecifier:"_sel, row);
    // The text is assigned even when null, which removes the subtitle a reused cell had from its
    // former row.
    detailTextLabel()->setText(rt::send<rt::Id>(*this, "constructSubtitleStringWithSpecifier:"_sel, row));
}

rt::Id EDVSettingsActivityListCell::constructSubtitleStringWithSpecifier(
    const std::shared_ptr<Specifier>& row) const
{
    if (!row) {
        return nullptr;
    }
    const rt::Id date = row->propertyForKey(EDVSettingsSpecifierActivityLastModifiedDate);
    rt::Id date_text = date ? subtitleDateFormatter()->stringFromDate(date) : nullptr;
    rt::Id type_text = row->propertyForKey(EDVSettingsSpecifierContextType);

    const std::string date_string = rt::unbox_string(date_text);
    // Tests the formatted text, not the date object, so a property that yields no date text counts
    // as absent. The type is returned as it was stored, whether null, empty or filled.
    if (date_string.empty()) {
        return type_text;
    }
    const std::string type_string = rt::unbox_string(type_text);
    if (type_string.empty()) {
        return date_text;
    }
    // With "Dec 20, 2026" and "Quiz", the date is the first text and the type the second; the
    // format may place them in either order.
    const std::string format = rt::unbox_string(EDVLocalizedString("DATE_AND_CONTEXT_TYPE"));
    return rt::box(edvira_settings::format_with_texts(format, { date_string, type_string }));
}

std::shared_ptr<DateFormatter> EDVSettingsActivityListCell::subtitleDateFormatter() const
{
    // The once guard creates and configures the formatter a single time. As every cell gets the
    // same object, changing its styles elsewhere would change all subtitles.
    static dispatch::Once once;
    static std::shared_ptr<DateFormatter> formatter;
    once.call([] {
        formatter = rt::make<DateFormatter>();
        formatter->setDateStyle(DateFormatter::Style::medium);
        formatter->setTimeStyle(DateFormatter::Style::none);
    });
    return formatter;
}
