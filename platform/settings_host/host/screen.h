// What the settings host shows now: the top page with its groups and rows, or the sheet it
// presents, and what a screen reader gets for each element. Built by the host, read by the
// writers (the text dump and HTML); nothing else reads the pages to render them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/text/styled_text.h"

namespace settings_host {

enum class RowKind { row, link, value, switch_row, button };

struct ScreenRow {
    int number = 0; // what tap and toggle call it, from 1
    std::string key; // what the row stays known by while the page changes around it; unique on the page
    RowKind kind = RowKind::row;
    std::string title;
    std::optional<bool> on; // a switch's state
    bool has_value = false; // a value row; value is none when it shows no value
    std::optional<std::string> value;
    std::optional<std::string> subtitle; // only for the subtitle cell style
    bool enabled = true;
    std::optional<std::string> icon; // the app whose icon the row shows
};

struct ScreenFooter {
    std::string text;
    // The link inside the text, in bytes: [first, second).
    std::optional<std::pair<std::size_t, std::size_t>> link;
};

struct ScreenGroup {
    bool opened_by_group_row = false; // false for rows before the page's first group
    std::optional<std::string> header;
    // The group's rows from its row `first` (from 0) on: all of them, or a window of a long list.
    std::vector<ScreenRow> rows;
    std::size_t first = 0;
    std::size_t row_count = 0; // how many rows the group has
    std::string list; // what a range of its rows is asked by: the page and the group
    std::uint64_t revision = 0; // changes whenever a row of its page may have changed
    std::optional<ScreenFooter> footer;

    bool windowed() const { return rows.size() < row_count; }
};

struct ScreenSheet {
    std::string page_class;
    std::string title;
    std::optional<std::string> done_title; // the Done button, when it has one
    std::vector<ui::text::StyledText> texts; // each text view's text
};

struct SettingsScreen {
    enum class Rows { not_yet, none, shown };

    std::string page_class;
    std::string title; // the page's own title; may be empty
    bool can_go_back = false;
    std::size_t depth = 1; // pages open, this one included
    std::optional<ScreenSheet> sheet; // when shown, the page below is not
    Rows rows = Rows::not_yet;
    std::vector<ScreenGroup> groups;
    std::string language = "en"; // the language of the host's own words around the pane
};

// The page dump of show.
void write_text(const SettingsScreen& screen, std::FILE* out);
// The #screen element of the served page and of --html. A windowed group's list carries its length
// and the rows it holds; the page asks for the others by range as they come into view.
std::string write_html(const SettingsScreen& screen);
// A group's list element with the rows it holds, as the screen has it and a range request answers.
std::string write_list_html(const ScreenGroup& group, std::string_view key = {});

} // namespace settings_host
