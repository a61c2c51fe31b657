// The cell of a progress-activity row: the base cell's title and icon, and beneath them a
// smaller line telling when the activity last changed and what kind of context it is in.
#pragma once

#include "foundation/date_formatter.h"
#include "settings_host/specifier.h"
#include "settings_host/table_cell.h"

#include "runtime/runtime.h"

class EDVSettingsActivityListCell final : public TableCell {
public:
    static rt::Class& runtime_class();

    // The subtitle style, with the height the content needs.
    static std::int64_t cellStyle();
    static double defaultCellHeight();
    // A reloaded row refreshes the cell in place.
    bool canReload() const;

    void refreshCellContentsWithSpecifier(const rt::Id& row);
    // The date and the context type joined by the localized "DATE_AND_CONTEXT_TYPE", either
    // one alone when the other is absent or empty, or null when both are.
    rt::Id constructSubtitleStringWithSpecifier(const std::shared_ptr<Specifier>& row) const;
    // The medium date without a time of day, made once per process and shared by every cell.
    std::shared_ptr<DateFormatter> subtitleDateFormatter() const;
};
