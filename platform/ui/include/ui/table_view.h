// Table views: rows of cells made by a data source. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/label.h"
#include "ui/view.h"

namespace ui {

class IndexPath final : public rt::Object {
public:
    static rt::Class& runtime_class();
    IndexPath(std::int64_t section, std::int64_t row)
        : section_(section)
        , row_(row)
    {
    }
    std::int64_t section() const { return section_; }
    std::int64_t row() const { return row_; }
    std::string description() const override;
    bool is_equal(const rt::Object& other) const override;

private:
    std::int64_t section_;
    std::int64_t row_;
};

rt::Id make_index_path(std::int64_t section, std::int64_t row);
// The row of an index path; -1 for null or another kind of object.
std::int64_t index_path_row(const rt::Id& index_path);

// A row cell: its content goes into content_view(); the two labels are the standard cell's title and
// detail lines.
class TableViewCell : public View {
public:
    static rt::Class& runtime_class();
    TableViewCell();

    const std::shared_ptr<View>& content_view() const { return content_view_; }
    const std::shared_ptr<Label>& text_label() const { return text_label_; }
    const std::shared_ptr<Label>& detail_text_label() const { return detail_text_label_; }

    std::shared_ptr<View> contentView() const { return content_view_; } // contentView
    std::shared_ptr<Label> textLabel() const { return text_label_; } // textLabel
    std::shared_ptr<Label> detailTextLabel() const { return detail_text_label_; } // detailTextLabel

protected:
    bool default_is_element() const override { return true; }
    rt::Id default_label() const override; // the texts of its labels, joined by ", "

private:
    std::shared_ptr<View> content_view_;
    std::shared_ptr<Label> text_label_;
    std::shared_ptr<Label> detail_text_label_;
};

// A table of one section. Its data source makes each row's cell, answering
// "tableView:cellForRowAtIndexPath:" (table view, index path) -> cell; a tap on a row sends
// "tableView:didSelectRowAtIndexPath:" to it when it responds. The table holds its data source weakly.
// Every row is on screen: reload_data() makes all cells, and they are the visible cells.
class TableView : public View {
public:
    static rt::Class& runtime_class();

    void set_data_source(const rt::Id& source, std::int64_t rows);
    void set_row_count(std::int64_t rows) { rows_ = rows; }
    std::int64_t row_count() const { return rows_; }
    // Asks the data source for every row's cell, through a send.
    void reload_data();
    const std::vector<std::shared_ptr<TableViewCell>>& visible_cells() const { return cells_; }
    // The index path of a visible cell, or null.
    rt::Id index_path_for_cell(const std::shared_ptr<TableViewCell>& cell) const;
    // What a tap on a row does.
    void select_row(std::int64_t row);

    rt::Id visibleCells() const; // visibleCells: a list of the cells, in row order
    void reloadData() { reload_data(); } // reloadData
    rt::Id indexPathForCell(const std::shared_ptr<TableViewCell>& cell) const
    {
        return index_path_for_cell(cell);
    }

private:
    rt::Weak<> source_;
    std::int64_t rows_ = 0;
    std::vector<std::shared_ptr<TableViewCell>> cells_;
};

} // namespace ui
