/*
 * Builds a table's cells by asking its data source for them one row at a time through runtime
 * sends, and reports taps back to the same source. Index paths carry the row number across those
 * sends as objects. The source and row count must be set before reload_data(), since setting them
 * makes no cells. Cells are held both in the view tree and in the table's own list, and a reload
 * has to renew the two together.
 */
#include "ui/table_view.h"

namespace ui {

using namespace rt::literals;

rt::Class& IndexPath::runtime_class()
{
    // The static reference makes the definition run once, on the first call; later calls return
    // the same class.
    static rt::Class& cls = rt::define_class<IndexPath>("NSIndexPath");
    return cls;
}

std::string IndexPath::description() const
{
    return "[" + std::to_string(section_) + ", " + std::to_string(row_) + "]";
}

bool IndexPath::is_equal(const rt::Object& other) const
{
    const auto* p = dynamic_cast<const IndexPath*>(&other);
    return p != nullptr && p->section_ == section_ && p->row_ == row_;
}

rt::Id make_index_path(std::int64_t section, std::int64_t row)
{
    return rt::make<IndexPath>(section, row);
}

std::int64_t index_path_row(const rt::Id& index_path)
{
    // The cast gives null both for a null pointer and for an object of another kind, so one test
    // covers both, and -1 can't be confused with row 0.
    const auto* p = dynamic_cast<const IndexPath*>(index_path.get());
    return p != nullptr ? p->row() : -1;
}

rt::Class& TableViewCell::runtime_class()
{
    static rt::Class& cls = rt::define_class<TableViewCell, View>("UITableViewCell",
        rt::method<&TableViewCell::contentView>("contentView"),
        rt::method<&TableViewCell::textLabel>("textLabel"),
        rt::method<&TableViewCell::detailTextLabel>("detailTextLabel"));
    return cls;
}

TableViewCell::TableViewCell()
    : content_view_(rt::make<View>())
    , text_label_(rt::make<Label>())
    , detail_text_label_(rt::make<Label>())
{
    add_subview(content_view_);
    content_view_->add_subview(text_label_);
    content_view_->add_subview(detail_text_label_);
}

rt::Id TableViewCell::default_label() const
{
    std::string text;
    for (const auto& label : { text_label_, detail_text_label_ }) {
        if (label->text().empty())
            continue;
        // The separator depends on the text gathered so far, not on the label's position: "Sound"
        // and "On" give "Sound, On", while an empty title gives just "On".
        text += (text.empty() ? "" : ", ") + label->text();
    }
    return text.empty() ? nullptr : rt::box(text);
}

rt::Class& TableView::runtime_class()
{
    static rt::Class& cls = rt::define_class<TableView, View>("UITableView",
        rt::method<&TableView::visibleCells>("visibleCells"),
        rt::method<&TableView::reloadData>("reloadData"),
        rt::method<&TableView::indexPathForCell>("indexPathForCell:"));
    return cls;
}

void TableView::set_data_source(const rt::Id& source, std::int64_t rows)
{
    // The reference is weak, so the caller must keep the source alive.
    source_ = source;
    rows_ = rows;
}

void TableView::reload_data()
{
    // The old cells must leave the view tree first; clearing the list alone would keep them as
    // subviews beside the new ones.
    for (const auto& cell : cells_)
        cell->remove_from_superview();
    cells_.clear();
    // Locked after the clearing, so a source that is gone leaves an empty table. The strong
    // reference then keeps it alive through the loop.
    const rt::Id source = source_.lock();
    if (!source)
        return;
    const rt::Id self = rt::ref(*this);
    for (std::int64_t row = 0; row < rows_; ++row) {
        auto cell = rt::send<std::shared_ptr<TableViewCell>>(
            source, "tableView:cellForRowAtIndexPath:"_sel, self, make_index_path(0, row));
        if (!cell)
            continue;
        add_subview(cell);
        // The move comes last because it empties the local pointer, which add_subview still needs.
        cells_.push_back(std::move(cell));
    }
}

rt::Id TableView::index_path_for_cell(const std::shared_ptr<TableViewCell>& cell) const
{
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (cells_[i] == cell)
            return make_index_path(0, static_cast<std::int64_t>(i));
    }
    return nullptr;
}

void TableView::select_row(std::int64_t row)
{
    const rt::Id source = source_.lock();
    const rt::Selector did_select = "tableView:didSelectRowAtIndexPath:"_sel;
    // Handling taps is optional for a source, so the send is made only when it responds to the
    // selector.
    if (source && source->responds_to(did_select))
        rt::send(source, did_select, rt::ref(*this), make_index_path(0, row));
}

rt::Id TableView::visibleCells() const
{
    return rt::box_list({ cells_.begin(), cells_.end() });
}

} // namespace ui
