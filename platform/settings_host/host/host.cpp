#include "host.h"

#include "settings_host/table_cell.h"
#include "ui/text_view.h"

#include <algorithm>
#include <charconv>

namespace settings_host {
namespace {

using namespace rt::literals;

// Byte offset of the code point at index in UTF-8 text (text.size() past the end).
std::size_t byte_offset(const std::string& text, std::size_t index)
{
    std::size_t offset = 0;
    for (std::size_t seen = 0; offset < text.size(); ++offset) {
        // Bytes of the form 10xxxxxx continue a code point, so the others are the ones counted. In
        // "é a", index 1 gives offset 2: byte 0 starts code point 0, byte 1 is skipped, and byte 2
        // starts code point 1.
        if ((static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80) {
            if (seen++ == index) {
                return offset;
            }
        }
    }
    return text.size();
}

// The cell class a row names for itself, or plain TableCell when the property is absent, is not a
// class, or is not a kind of TableCell.
const rt::Class& cell_class(const Specifier& row)
{
    const rt::Id cls_object = row.propertyForKey(CellClassKey);
    const auto* cls = dynamic_cast<const rt::Class*>(cls_object.get());
    if (cls == nullptr || !cls->is_subclass_of(TableCell::runtime_class())) {
        return TableCell::runtime_class();
    }
    return *cls;
}

} // namespace

void Host::open(const rt::Id& root)
{
    auto controller = std::dynamic_pointer_cast<ListController>(root);
    controller->setHost(weak_from_this());
    pages_.push_back({ controller, ++opened_, 0, false, {}, {}, {}, {}, {} });
}

void Host::close()
{
    // Pages go from the top down, so a detail page is destroyed before the page that opened it.
    while (!pages_.empty()) {
        pages_.pop_back();
    }
}

// Empties the stack without destroying the pages: they move into a vector that is deliberately
// never freed, so no controller, row or cell destructor runs while the program exits. There is no
// top page afterwards, so no step may follow.
void Host::close_at_exit()
{
    static std::vector<Page>* const kept = new std::vector<Page>;
    while (!pages_.empty()) {
        kept->push_back(std::move(pages_.back()));
        pages_.pop_back();
    }
}

// Finds the page by the controller's identity. Null means the controller is not on the stack, and
// the reload callbacks then do nothing.
Host::Page* Host::page_of(const ListController& controller)
{
    for (Page& page : pages_) {
        if (page.controller.get() == &controller) {
            return &page;
        }
    }
    return nullptr;
}

// Asks the row's target for its current value, passing the row so that one getter can serve
// several rows. A row without a getter has a null value.
rt::Id Host::read_value(const std::shared_ptr<Specifier>& row) const
{
    const std::optional<rt::Selector> getter = row->getter();
    if (!getter) {
        return nullptr;
    }
    return rt::perform(row->target(), *getter, { row });
}

Host::Cell Host::make_cell(const std::shared_ptr<Specifier>& row)
{
    const rt::Class& cls = cell_class(*row);
    Cell cell;
    // Style and height are asked of the class, not the instance; the new view then fills itself
    // from the row.
    cell.style = rt::send<std::int64_t>(cls, "cellStyle"_sel);
    cell.height = rt::send<double>(cls, "defaultCellHeight"_sel);
    cell.view = cls.create();
    rt::send(cell.view, "refreshCellContentsWithSpecifier:"_sel, rt::Id(row));
    return cell;
}

// Looks up a cell without making one: null when there is no such row or it has not been drawn yet.
// The pointer is good until the page's rows or this cell are replaced.
const Host::Cell* Host::cell(int number)
{
    const std::shared_ptr<Specifier> row = numbered_row(top(), number);
    const auto found = row ? top().cells.find(row.get()) : top().cells.end();
    return found != top().cells.end() ? &found->second : nullptr;
}

void Host::load_rows(Page& page)
{
    if (!page.loaded) {
        take_rows(page, rt::send<rt::Id>(page.controller, "specifiers"_sel));
    }
}

void Host::take_rows(Page& page, const rt::Id& list)
{
    page.loaded = false;
    ++page.revision;
    page.rows.clear();
    page.spans.clear();
    page.values.clear();
    page.cells.clear();
    const rt::List* rows = rt::as_list(list);
    if (rows == nullptr) {
        return; // no list yet: asked again next time
    }
    for (const rt::Id& item : rows->items()) {
        if (auto row = std::dynamic_pointer_cast<Specifier>(item)) {
            page.rows.push_back(std::move(row));
        }
    }
    int number = 0;
    for (std::size_t index = 0; index < page.rows.size(); ++index) {
        const std::shared_ptr<Specifier>& row = page.rows[index];
        if (row->isGroup()) {
            page.spans.push_back({ row, index + 1, 0, number + 1 });
            continue;
        }
        if (page.spans.empty()) {
            page.spans.push_back({ nullptr, index, 0, 1 });
        }
        ++page.spans.back().count;
        ++number;
        if (row->cellType() == SwitchCell || row->cellType() == TitleValueCell) {
            page.values[row.get()] = read_value(row);
        }
    }
    page.loaded = true;
}

void Host::pageDidReloadRows(ListController& controller, const rt::Id& rows)
{
    // The page need not be the top one: a page further down takes its new rows too and has them
    // ready when the user goes back.
    if (Page* page = page_of(controller)) {
        take_rows(*page, rows);
        if (changed_) {
            changed_();
        }
    }
}

void Host::pageDidReloadRow(ListController& controller, const std::shared_ptr<Specifier>& row)
{
    Page* page = page_of(controller);
    if (page == nullptr) {
        return;
    }
    ++page->revision;
    if (page->values.contains(row.get())) {
        page->values[row.get()] = read_value(row);
    }
    const auto shown = page->cells.find(row.get());
    if (shown == page->cells.end()) {
        if (changed_) {
            changed_();
        }
        return; // its first show makes its cell
    }
    if (rt::send<bool>(shown->second.view, "canReload"_sel)) {
        rt::send(shown->second.view, "refreshCellContentsWithSpecifier:"_sel, rt::Id(row));
    } else {
        shown->second = make_cell(row);
    }
    if (changed_) {
        changed_();
    }
}

std::shared_ptr<Specifier> Host::numbered_row(Page& page, int number)
{
    load_rows(page);
    for (const Span& span : page.spans) {
        if (number >= span.first_number
            && number - span.first_number < static_cast<std::int64_t>(span.count)) {
            return page.rows[span.begin + static_cast<std::size_t>(number - span.first_number)];
        }
    }
    return nullptr;
}

// A footer view class comes first. If the name finds no class, or its view is not a
// FooterHyperlinkView, the group's plain footer text is used, and without that there is no footer.
std::optional<ScreenFooter> Host::footer_of(const std::shared_ptr<Specifier>& row)
{
    const Specifier& group = *row;
    const std::string footer_class = rt::unbox_string(group.propertyForKey(FooterCellClassGroupKey));
    if (!footer_class.empty()) {
        const rt::Class* cls = rt::Class::named(footer_class);
        const rt::Id view = cls != nullptr ? cls->create() : nullptr;
        const auto* footer = dynamic_cast<const FooterHyperlinkView*>(view.get());
        if (footer != nullptr) {
            rt::send(view, "refreshContentsWithSpecifier:"_sel, rt::Id(row));
            ScreenFooter shown { rt::unbox_string(footer->text()), std::nullopt };
            // The view gives its link as a start and a length in code points, while the screen
            // wants byte offsets. For "é link" and the range (2, 4), begin is 3 and end is 7, the
            // size of the text. An empty range, or one past the end, leaves begin equal to end and
            // the footer without a link.
            if (const auto range = footer->linkRange()) {
                const std::size_t begin = byte_offset(shown.text, range->first);
                const std::size_t end = byte_offset(shown.text, range->first + range->second);
                if (begin < end) {
                    shown.link = { begin, end };
                }
            }
            return shown;
        }
    }
    const rt::Id footer_text = group.propertyForKey(FooterTextGroupKey);
    if (footer_text) {
        return ScreenFooter { rt::unbox_string(footer_text), std::nullopt };
    }
    return std::nullopt;
}

ScreenRow Host::screen_row(Page& page, const std::shared_ptr<Specifier>& row, int number)
{
    ScreenRow shown;
    shown.number = number;
    shown.title = rt::unbox_string(row->name());
    // The cell is made on the first drawing and kept, so later changes reach it through
    // pageDidReloadRow.
    auto made = page.cells.find(row.get());
    if (made == page.cells.end()) {
        made = page.cells.emplace(row.get(), make_cell(row)).first;
    }
    const Cell& cell = made->second;
    const auto* table_cell = dynamic_cast<const TableCell*>(cell.view.get());
    switch (row->cellType()) {
    case LinkListCell:
        shown.kind = RowKind::link;
        break;
    case TitleValueCell:
        shown.kind = RowKind::value;
        break;
    case SwitchCell:
        shown.kind = RowKind::switch_row;
        break;
    case ButtonCell:
        shown.kind = RowKind::button;
        break;
    default:
        break;
    }
    // Switch state and value text come from the values kept by the page, not from the cell. The
    // cell's detail label is used as a subtitle just for the remaining kinds, and then only if the
    // cell has the subtitle style.
    if (shown.kind == RowKind::switch_row) {
        shown.on = rt::unbox_bool(page.values[row.get()]);
    } else if (shown.kind == RowKind::value) {
        shown.has_value = true;
        if (const rt::Id value = page.values[row.get()]) {
            shown.value = rt::unbox_string(value);
        }
    } else if (cell.style == TableCellStyleSubtitle && table_cell != nullptr
        && table_cell->detailTextLabel()->text()) {
        shown.subtitle = rt::unbox_string(table_cell->detailTextLabel()->text());
    }
    shown.enabled = row->isEnabled();
    if (table_cell != nullptr && table_cell->iconAppIdentifier()) {
        shown.icon = rt::unbox_string(table_cell->iconAppIdentifier());
    }
    return shown;
}

SettingsScreen Host::screen(std::optional<std::size_t> window)
{
    Page& page = top();
    SettingsScreen shown;
    shown.page_class = page.controller->isa().name();
    shown.title = page.opened_by.empty() ? rt::unbox_string(rt::value_for_key(page.controller, "title"))
                                         : page.opened_by;
    shown.can_go_back = pages_.size() > 1;
    shown.depth = pages_.size();
    if (const rt::Id sheet = rt::send<rt::Id>(page.controller, "presentedViewController"_sel)) {
        const rt::Id sheet_page = rt::value_for_key(sheet, "topViewController");
        ScreenSheet& presented = shown.sheet.emplace();
        presented.page_class = sheet->isa().name();
        presented.title = rt::unbox_string(rt::value_for_key(sheet_page, "title"));
        const rt::Id done
            = rt::value_for_key(rt::value_for_key(sheet_page, "navigationItem"), "rightBarButtonItem");
        if (done) {
            presented.done_title = rt::unbox_string(rt::value_for_key(done, "title"));
        }
        // Showing the sheet loads its page's view; the text its text views hold.
        const rt::Id subviews = rt::value_for_key(rt::value_for_key(sheet_page, "view"), "subviews");
        const rt::List* views = rt::as_list(subviews);
        for (const rt::Id& subview : views != nullptr ? views->items() : std::vector<rt::Id> {}) {
            const rt::Id text = rt::value_for_key(subview, "attributedText");
            if (const auto* styled = dynamic_cast<const ui::AttributedText*>(text.get())) {
                presented.texts.push_back(styled->text());
            } else if (text) {
                presented.texts.emplace_back().append(text->description(), {});
            }
        }
        return shown;
    }
    load_rows(page);
    if (!page.loaded) {
        return shown;
    }
    shown.rows = page.rows.empty() ? SettingsScreen::Rows::none : SettingsScreen::Rows::shown;
    std::map<std::string, int> keys;
    for (std::size_t index = 0; index < page.spans.size(); ++index) {
        const std::size_t count = page.spans[index].count;
        ScreenGroup& group = shown.groups.emplace_back(
            screen_group(page, index, 0, window ? std::min(*window, count) : count));
        if (group.windowed()) {
            continue; // keyed by number, as its ranges are
        }
        // A row is known by its identifier, else by its title; a second row of the same key gets
        // its count after it.
        for (std::size_t at = 0; at < group.rows.size(); ++at) {
            ScreenRow& row = group.rows[at];
            const std::string identifier
                = rt::unbox_string(page.rows[page.spans[index].begin + at]->identifier());
            row.key = identifier.empty() ? row.title : identifier;
            if (const int seen = ++keys[row.key]; seen > 1) {
                row.key += "#" + std::to_string(seen);
            }
        }
    }
    return shown;
}

ScreenGroup Host::screen_group(Page& page, std::size_t index, std::size_t from, std::size_t count)
{
    const Span& span = page.spans[index];
    ScreenGroup shown;
    shown.first = from;
    shown.row_count = span.count;
    shown.list = std::to_string(page.serial) + "." + std::to_string(index);
    shown.revision = page.revision;
    if (span.group) {
        shown.opened_by_group_row = true;
        if (const rt::Id header = span.group->name()) {
            shown.header = rt::unbox_string(header);
        }
        shown.footer = footer_of(span.group);
    }
    shown.rows.reserve(count);
    for (std::size_t at = from; at < from + count; ++at) {
        const std::shared_ptr<Specifier>& row = page.rows[span.begin + at];
        ScreenRow& made
            = shown.rows.emplace_back(screen_row(page, row, span.first_number + static_cast<int>(at)));
        // Keying a long list's rows by title would take counting every row before them; a row of
        // one is known by its identifier, else by its number.
        const std::string identifier = rt::unbox_string(row->identifier());
        made.key = identifier.empty() ? "#" + std::to_string(made.number) : identifier;
    }
    return shown;
}

std::optional<ScreenGroup> Host::rows(std::string_view list, std::size_t from, std::size_t count)
{
    Page& page = top();
    if (rt::send<rt::Id>(page.controller, "presentedViewController"_sel)) {
        return std::nullopt;
    }
    load_rows(page);
    const std::string prefix = std::to_string(page.serial) + ".";
    if (!page.loaded || !list.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view group = list.substr(prefix.size());
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(group.data(), group.data() + group.size(), index);
    if (error != std::errc() || end != group.data() + group.size() || index >= page.spans.size()
        || group != std::to_string(index)) {
        return std::nullopt;
    }
    const std::size_t length = page.spans[index].count;
    if (count == 0 || from >= length || count > length - from) {
        return std::nullopt;
    }
    return screen_group(page, index, from, count);
}

void Host::show()
{
    write_text(screen(), out_);
}

support::Status Host::tap(int number)
{
    Page& page = top();
    const std::shared_ptr<Specifier> row = numbered_row(page, number);
    if (!row) {
        return { support::Code::not_found, "no row " + std::to_string(number) + " on this page" };
    }
    if (!row->isEnabled()) {
        std::fprintf(out_, "  row %d is disabled\n", number);
        return {};
    }
    switch (row->cellType()) {
    case SwitchCell:
        return toggle(number);
    case LinkListCell: {
        const auto* cls = dynamic_cast<const rt::Class*>(row->detailControllerClass().get());
        if (cls == nullptr || !cls->is_subclass_of(ListController::runtime_class())) {
            return { support::Code::unsupported, "row " + std::to_string(number) + " opens no page" };
        }
        const rt::Id detail = cls->create();
        rt::send(detail, "setSpecifier:"_sel, rt::Id(row));
        open(detail);
        pages_.back().opened_by = rt::unbox_string(row->name());
        return {};
    }
    case ButtonCell:
        if (const std::optional<rt::Selector> action = row->buttonAction()) {
            rt::perform(row->target(), *action, { row });
        }
        return {};
    default:
        return { support::Code::unsupported, "row " + std::to_string(number) + " cannot be tapped" };
    }
}

support::Status Host::toggle(int number)
{
    Page& page = top();
    const std::shared_ptr<Specifier> row = numbered_row(page, number);
    if (!row || row->cellType() != SwitchCell) {
        return { support::Code::unsupported, "row " + std::to_string(number) + " is not a switch" };
    }
    if (!row->isEnabled()) {
        std::fprintf(out_, "  row %d is disabled\n", number);
        return {};
    }
    const rt::Id value = rt::box(!rt::unbox_bool(page.values[row.get()]));
    page.values[row.get()] = value;
    if (const std::optional<rt::Selector> setter = row->setter()) {
        rt::perform(row->target(), *setter, { value, row });
    }
    return {};
}

support::Status Host::link()
{
    Page& page = top();
    load_rows(page);
    for (const auto& row : page.rows) {
        const rt::Class* cls = row->isGroup()
            ? rt::Class::named(rt::unbox_string(row->propertyForKey(FooterCellClassGroupKey)))
            : nullptr;
        if (cls == nullptr) {
            continue;
        }
        const rt::Id view = cls->create();
        rt::send(view, "refreshContentsWithSpecifier:"_sel, rt::Id(row));
        if (rt::send<bool>(view, "linkTapped"_sel)) {
            return {};
        }
    }
    return { support::Code::not_found, "no footer link on this page" };
}

support::Status Host::done()
{
    const rt::Id sheet = rt::send<rt::Id>(top().controller, "presentedViewController"_sel);
    if (!sheet) {
        return { support::Code::not_found, "no sheet is shown" };
    }
    // The Done button of the sheet's page: its navigation item's right button.
    const rt::Id button = rt::value_for_key(
        rt::value_for_key(rt::value_for_key(sheet, "topViewController"), "navigationItem"),
        "rightBarButtonItem");
    const rt::Id target = rt::value_for_key(button, "target");
    const std::string action = rt::unbox_string(rt::value_for_key(button, "action"));
    if (!target || action.empty()) {
        return { support::Code::not_found, "the sheet has no Done button" };
    }
    rt::perform(target, rt::Selector::intern(action));
    return {};
}

support::Status Host::back()
{
    if (pages_.size() < 2) {
        return { support::Code::not_found, "no page to go back to" };
    }
    pages_.pop_back();
    return {};
}

support::Status Host::perform(const Step& step)
{
    switch (step.kind) {
    case Step::Kind::show:
        show();
        return {};
    case Step::Kind::tap:
        return tap(step.row);
    case Step::Kind::toggle:
        return toggle(step.row);
    case Step::Kind::link:
        return link();
    case Step::Kind::done:
        return done();
    case Step::Kind::back:
        return back();
    case Step::Kind::reload:
        rt::send(top().controller, "reloadSpecifiers"_sel);
        return {};
    case Step::Kind::wait:
        return {}; // the caller lets the clock run
    }
    return {};
}

} // namespace settings_host
