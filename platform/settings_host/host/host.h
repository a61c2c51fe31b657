// The settings host's page stack: shows pages as text and performs the user's steps on them.
#pragma once

#include "screen.h"
#include "script.h"
#include "support/status.h"

#include "settings_host/list_controller.h"
#include "settings_host/specifier.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings_host {

class Host final : public ListHost, public std::enable_shared_from_this<Host> {
public:
    explicit Host(std::FILE* out)
        : out_(out)
    {
    }

    // Opens root as the first page.
    void open(const rt::Id& root);
    // Closes every page, last opened first.
    void close();
    // The same when the program ends: the pages and what they hold are closed to the host but never
    // freed, since the process's end gives their memory back at once, where freeing a list of a
    // million rows object by object takes seconds. The memory stays reachable.
    void close_at_exit();

    // Performs one step; a failure says why the step cannot be done.
    support::Status perform(const Step& step);
    // What is on the screen now. Like a person looking, it makes the cells of rows not shown before.
    // With a window, a group longer than it holds only its first `window` rows; the others come by
    // range, as they scroll into view.
    SettingsScreen screen(std::optional<std::size_t> window = std::nullopt);
    // Rows [from, from + count) of the group on the screen that `list` names (its list in screen()),
    // with its length and footer; none when the screen has no such list or the range is not in it.
    std::optional<ScreenGroup> rows(std::string_view list, std::size_t from, std::size_t count);
    void show();

    // Called after a page reloaded its rows or a row by itself; null for none.
    void set_change_handler(std::function<void()> changed) { changed_ = std::move(changed); }

    void pageDidReloadRows(ListController& page, const rt::Id& rows) override;
    void pageDidReloadRow(ListController& page, const std::shared_ptr<Specifier>& row) override;

    // A row's cell and what its class answered when the cell was made.
    struct Cell {
        rt::Id view;
        std::int64_t style = 0;
        double height = 0; // TableViewAutomaticDimension: as tall as the content
    };
    // The cell of the top page's numbered row, once a show has made it; else null.
    const Cell* cell(int number);

private:
    // A group's rows, which follow its group row in the page's rows.
    struct Span {
        std::shared_ptr<Specifier> group; // null for the rows before the page's first group
        std::size_t begin = 0; // in rows
        std::size_t count = 0;
        int first_number = 1;
    };
    struct Page {
        std::shared_ptr<ListController> controller;
        std::uint64_t serial = 0; // which page a list belongs to
        std::uint64_t revision = 0; // counts the reloads of its rows and of any row
        bool loaded = false; // rows asked for and answered with a list
        std::vector<std::shared_ptr<Specifier>> rows;
        std::vector<Span> spans;
        std::map<const Specifier*, rt::Id> values; // the value each row shows
        std::map<const Specifier*, Cell> cells; // made by the first show of each row
        std::string opened_by {}; // the title of the row that opened the page
    };

    Page& top() { return pages_.back(); }
    Page* page_of(const ListController& controller);
    // Asks the page for its rows unless it has answered a list already.
    void load_rows(Page& page);
    void take_rows(Page& page, const rt::Id& list);
    rt::Id read_value(const std::shared_ptr<Specifier>& row) const;
    // Asks the row's cell class for its style and height, makes a cell of it and fills it.
    static Cell make_cell(const std::shared_ptr<Specifier>& row);
    // The numbered row (groups are not numbered), or null.
    std::shared_ptr<Specifier> numbered_row(Page& page, int number);
    ScreenRow screen_row(Page& page, const std::shared_ptr<Specifier>& row, int number);
    static std::optional<ScreenFooter> footer_of(const std::shared_ptr<Specifier>& group);
    // The group of span `index` with its rows [from, from + count).
    ScreenGroup screen_group(Page& page, std::size_t index, std::size_t from, std::size_t count);

    support::Status tap(int number);
    support::Status toggle(int number);
    support::Status link();
    support::Status done();
    support::Status back();

    std::FILE* out_;
    std::vector<Page> pages_;
    std::uint64_t opened_ = 0;
    std::function<void()> changed_;
};

} // namespace settings_host
