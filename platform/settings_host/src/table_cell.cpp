/*
 * Fills table cells and the footer link view from a row's properties, and registers their methods
 * under selector names so they can be called by message as well as directly. A refresh takes what
 * the view needs from the row's properties and keeps it. A later tap on the footer works only from
 * those kept values, so it does nothing until a refresh has supplied a target and an action.
 */
#include "settings_host/table_cell.h"

rt::Class& TableCellLabel::runtime_class()
{
    static rt::Class& cls = rt::define_class<TableCellLabel>("TableCellLabel",
        rt::method<&TableCellLabel::text>("text"), rt::method<&TableCellLabel::setText>("setText:"));
    return cls;
}

rt::Class& TableCell::runtime_class()
{
    static rt::Class& cls
        = rt::define_class<TableCell>("TableCell", rt::class_method<&TableCell::cellStyle>("cellStyle"),
            rt::class_method<&TableCell::defaultCellHeight>("defaultCellHeight"),
            rt::method<&TableCell::canReload>("canReload"),
            rt::method<&TableCell::refreshCellContentsWithSpecifier>("refreshCellContentsWithSpecifier:"),
            rt::method<&TableCell::textLabel>("textLabel"),
            rt::method<&TableCell::detailTextLabel>("detailTextLabel"),
            rt::method<&TableCell::specifier>("specifier"));
    return cls;
}

void TableCell::refreshCellContentsWithSpecifier(const rt::Id& row)
{
    specifier_ = row;
    const auto* typed = dynamic_cast<const Specifier*>(row.get());
    text_label_->setText(typed != nullptr ? typed->name() : nullptr);
    // Cleared first, so a cell refreshed with a row that does not ask for icon loading drops the
    // former row's icon id.
    icon_app_id_ = nullptr;
    if (typed != nullptr && rt::unbox_bool(typed->propertyForKey(LazyIconLoading))) {
        icon_app_id_ = typed->propertyForKey(LazyIconAppID);
    }
}

rt::Class& FooterHyperlinkView::runtime_class()
{
    static rt::Class& cls = rt::define_class<FooterHyperlinkView>("FooterHyperlinkView",
        rt::method<&FooterHyperlinkView::refreshContentsWithSpecifier>("refreshContentsWithSpecifier:"),
        rt::method<&FooterHyperlinkView::text>("text"),
        rt::method<&FooterHyperlinkView::linkTapped>("linkTapped"));
    return cls;
}

void FooterHyperlinkView::refreshContentsWithSpecifier(const rt::Id& group)
{
    const auto* row = dynamic_cast<const Specifier*>(group.get());
    // Anything but a Specifier leaves the former text, range, target and action in place.
    if (row == nullptr) {
        return;
    }
    text_ = row->propertyForKey(FooterHyperlinkViewTitleKey);
    range_ = RangeFromString(rt::unbox_string(row->propertyForKey(FooterHyperlinkViewLinkRangeKey)));
    target_ = row->propertyForKey(FooterHyperlinkViewTargetKey);
    action_ = row->propertyForKey(FooterHyperlinkViewActionKey);
}

bool FooterHyperlinkView::linkTapped()
{
    rt::Id target = target_;
    // A weak target is resolved at each tap into a local strong reference; one that has died gives
    // null and the tap returns false.
    if (const auto* weak = dynamic_cast<const WeakReference*>(target.get())) {
        target = weak->object();
    }
    const std::string action = rt::unbox_string(action_);
    if (!target || action.empty()) {
        return false;
    }
    rt::perform(target, rt::Selector::intern(action), { rt::ref(*this) });
    return true;
}
