// The page dump of show: one line a group, row and footer, as scripts and transcripts read it.
#include "screen.h"

#include "support/visible.h"

#include <sstream>

namespace settings_host {
namespace {

// The switch has no default, so compilers that warn about unhandled enumerators can point out a
// new kind. Plain rows break out to the return at the end.
const char* kind_name(RowKind kind)
{
    switch (kind) {
    case RowKind::link:
        return "link";
    case RowKind::value:
        return "value";
    case RowKind::switch_row:
        return "switch";
    case RowKind::button:
        return "button";
    case RowKind::row:
        break;
    }
    return "row";
}

void write_row(const ScreenRow& row, std::FILE* out)
{
    std::string line = "    " + std::to_string(row.number) + "  " + kind_name(row.kind) + "  "
        + support::quoted(row.title);
    if (row.on) {
        line += std::string("  value: ") + (*row.on ? "on" : "off");
    } else if (row.has_value) {
        line += "  value: " + (row.value ? support::quoted(*row.value) : std::string("-"));
    } else if (row.subtitle) {
        line += "  subtitle: " + support::quoted(*row.subtitle);
    }
    line += row.enabled ? "  enabled" : "  disabled";
    if (row.icon) {
        line += "  icon: " + support::visible(*row.icon);
    }
    std::fprintf(out, "%s\n", line.c_str());
}

void write_footer(const ScreenFooter& footer, std::FILE* out)
{
    std::string text = footer.text;
    if (footer.link) {
        const auto [begin, end] = *footer.link;
        text = text.substr(0, begin) + "[[" + text.substr(begin, end - begin) + "]]" + text.substr(end);
    }
    std::fprintf(out, "  footer %s\n", support::quoted(text).c_str());
}

} // namespace

void write_text(const SettingsScreen& screen, std::FILE* out)
{
    std::fprintf(out, "[%s]\n", support::visible(screen.page_class).c_str());
    if (screen.sheet) {
        std::fprintf(out, "  sheet %s %s\n", support::visible(screen.sheet->page_class).c_str(),
            support::quoted(screen.sheet->title).c_str());
        for (const ui::text::StyledText& text : screen.sheet->texts) {
            std::istringstream lines(text.string());
            for (std::string line; std::getline(lines, line);) {
                std::fprintf(out, "    | %s\n", support::visible(line, { .keep_tabs = true }).c_str());
            }
        }
        return;
    }
    if (screen.rows == SettingsScreen::Rows::not_yet) {
        std::fprintf(out, "  (no rows yet)\n");
        return;
    }
    if (screen.rows == SettingsScreen::Rows::none) {
        std::fprintf(out, "  (no rows)\n");
        return;
    }
    for (const ScreenGroup& group : screen.groups) {
        if (group.opened_by_group_row) {
            std::fprintf(out, "  group%s%s\n", group.header ? " " : "",
                group.header ? support::quoted(*group.header).c_str() : "");
        }
        for (const ScreenRow& row : group.rows) {
            write_row(row, out);
        }
        if (group.footer) {
            write_footer(*group.footer, out);
        }
    }
}

} // namespace settings_host
