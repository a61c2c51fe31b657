// Cells: what the host makes for a row to show it. A cell class (a row's CellClassKey, or
// TableCell) answers cellStyle and defaultCellHeight; the host asks a cell canReload and
// fills it with refreshCellContentsWithSpecifier:.
#pragma once

#include "settings_host/specifier.h"

#include "runtime/runtime.h"

#include <mutex>
#include <string>

// The height the host gives a row from its content.
inline constexpr double TableViewAutomaticDimension = -1.0;

enum TableCellStyle : std::int64_t {
    TableCellStyleDefault = 0,
    TableCellStyleValue1 = 1,
    TableCellStyleValue2 = 2,
    TableCellStyleSubtitle = 3,
};

// One line of text in a cell.
class TableCellLabel final : public rt::Object {
public:
    static rt::Class& runtime_class();
    rt::Id text() const { return text_; }
    void setText(const rt::Id& text) { text_ = text; }

private:
    rt::Id text_;
};

class TableCell : public rt::Object {
public:
    static rt::Class& runtime_class();

    static std::int64_t cellStyle() { return TableCellStyleDefault; }
    static double defaultCellHeight() { return 44.0; }
    bool canReload() const { return false; }

    // Shows the row's title and its icon's app identifier.
    void refreshCellContentsWithSpecifier(const rt::Id& row);

    std::shared_ptr<TableCellLabel> textLabel() const { return text_label_; }
    std::shared_ptr<TableCellLabel> detailTextLabel() const { return detail_label_; }
    rt::Id iconAppIdentifier() const { return icon_app_id_; }
    rt::Id specifier() const { return specifier_; }

private:
    std::shared_ptr<TableCellLabel> text_label_ = rt::make<TableCellLabel>();
    std::shared_ptr<TableCellLabel> detail_label_ = rt::make<TableCellLabel>();
    rt::Id icon_app_id_;
    rt::Id specifier_;
};

// A group footer whose text holds one link; a tap on the link calls the action (a method
// name) on the target with the view as sender. Configured from a group row's
// FooterHyperlinkView* keys.
class FooterHyperlinkView final : public rt::Object {
public:
    static rt::Class& runtime_class();

    void refreshContentsWithSpecifier(const rt::Id& group);
    rt::Id text() const { return text_; }
    // The link's range in characters (code points) of text; no value when the range is unusable.
    std::optional<std::pair<std::size_t, std::size_t>> linkRange() const { return range_; }
    // Calls the action; false when there is no target or action.
    bool linkTapped();

private:
    rt::Id text_;
    std::optional<std::pair<std::size_t, std::size_t>> range_;
    rt::Id target_; // a WeakReference, or the object itself
    rt::Id action_;
};
