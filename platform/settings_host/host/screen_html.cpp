// The screen as HTML for the browser: a settings list of grouped rows, or the sheet over it. Each row
// is the control a person taps, carrying the step that the tap runs (data-step), and what a screen
// reader gets comes from the element itself: a link or button row is a button named by its texts, a
// switch a switch with its state, a value row its title and value, a disabled row is disabled.
#include "screen.h"
#include "words.h"

#include "hostkit/html.h"

namespace settings_host {
namespace {

using hostkit::html_escape;

std::string step_attribute(const char* step, int number)
{
    return std::string(" data-step=\"") + step + " " + std::to_string(number) + "\"";
}

std::string icon_html(const ScreenRow& row)
{
    if (!row.icon) {
        return {};
    }
    // The app's initial stands for its icon: the last part of its identifier, first letter.
    const std::string& app = *row.icon;
    const std::string name
        = app.substr(app.find_last_of('.') == std::string::npos ? 0 : app.find_last_of('.') + 1);
    return "<span class=\"icon\" aria-hidden=\"true\" data-app=\"" + html_escape(app) + "\">"
        + html_escape(name.substr(0, 1)) + "</span>";
}

std::string row_html(const ScreenRow& row)
{
    const std::string disabled = row.enabled ? "" : " disabled";
    const std::string title = "<span class=\"title\">" + html_escape(row.title) + "</span>";
    switch (row.kind) {
    case RowKind::switch_row:
        return "<button class=\"row switch\" role=\"switch\" aria-checked=\""
            + std::string(*row.on ? "true" : "false") + "\"" + step_attribute("toggle", row.number) + disabled
            + ">" + title + "<span class=\"knob\" aria-hidden=\"true\"></span></button>";
    case RowKind::value:
        return std::string("<div class=\"row value") + (row.enabled ? "" : " disabled") + "\""
            + (row.enabled ? "" : " aria-disabled=\"true\"") + ">" + title + "<span class=\"value\">"
            + (row.value ? html_escape(*row.value) : std::string("\u2014")) + "</span></div>";
    case RowKind::button:
        return "<button class=\"row button\"" + step_attribute("tap", row.number) + disabled + ">" + title
            + "</button>";
    case RowKind::link:
        return "<button class=\"row link\"" + step_attribute("tap", row.number) + disabled + ">"
            + icon_html(row) + "<span class=\"text\">" + title
            + (row.subtitle ? "<span class=\"subtitle\">" + html_escape(*row.subtitle) + "</span>"
                            : std::string())
            + "</span><span class=\"chevron\" aria-hidden=\"true\">\u203A</span></button>";
    case RowKind::row:
        break;
    }
    return "<div class=\"row\">" + icon_html(row) + title + "</div>";
}

std::string footer_html(const ScreenFooter& footer)
{
    if (!footer.link) {
        return "<p class=\"footer\">" + html_escape(footer.text) + "</p>";
    }
    const auto [begin, end] = *footer.link;
    return "<p class=\"footer\">" + html_escape(footer.text.substr(0, begin))
        + "<a href=\"#\" data-step=\"link\">" + html_escape(footer.text.substr(begin, end - begin)) + "</a>"
        + html_escape(footer.text.substr(end)) + "</p>";
}

// Paragraph by paragraph, each run in its style.
std::string document_html(const ui::text::StyledText& text)
{
    std::string out = "<p>";
    for (const ui::text::StyleRun& run : text.runs()) {
        const std::string_view part = std::string_view(text.string()).substr(run.start, run.length);
        const char* open = run.style.bold ? (run.style.italic ? "<b><i>" : "<b>")
            : run.style.italic            ? "<i>"
                                          : "";
        const char* close = run.style.bold ? (run.style.italic ? "</i></b>" : "</b>")
            : run.style.italic             ? "</i>"
                                           : "";
        std::size_t from = 0;
        for (std::size_t end = part.find('\n'); from <= part.size(); end = part.find('\n', from)) {
            const std::string_view piece
                = part.substr(from, end == std::string_view::npos ? part.size() - from : end - from);
            if (!piece.empty()) {
                out += open + html_escape(piece) + close;
            }
            if (end == std::string_view::npos) {
                break;
            }
            out += "</p><p>";
            from = end + 1;
        }
    }
    out += "</p>";
    return out;
}

std::string sheet_html(const ScreenSheet& sheet, const HostWords& words)
{
    std::string out
        = "<div class=\"sheet\" role=\"dialog\" aria-modal=\"true\" aria-labelledby=\"sheet-title\" "
          "data-page=\""
        + html_escape(sheet.page_class) + "\"><header class=\"bar\"><span></span><h1 id=\"sheet-title\">"
        + html_escape(sheet.title) + "</h1>";
    if (sheet.done_title) {
        out += "<button data-step=\"done\">"
            + html_escape(sheet.done_title->empty() ? words.done : *sheet.done_title) + "</button>";
    }
    out += "</header><article class=\"document\">";
    for (const ui::text::StyledText& text : sheet.texts) {
        out += document_html(text);
    }
    return out + "</article></div>";
}

} // namespace

std::string write_html(const SettingsScreen& screen)
{
    const HostWords& words = host_words(screen.language);
    std::string out
        = "<main id=\"screen\" class=\"settings\" data-page=\"" + html_escape(screen.page_class) + "\">";
    out += "<header class=\"bar\">";
    out += screen.can_go_back
        ? "<button class=\"back\" data-step=\"back\">\u2039 " + std::string(words.back) + "</button>"
        : "<span></span>";
    out += "<h1>" + html_escape(screen.title.empty() ? words.settings : screen.title) + "</h1></header>";
    if (screen.rows == SettingsScreen::Rows::not_yet && !screen.sheet) {
        out += "<p class=\"status\" role=\"status\">" + std::string(words.loading) + "</p>";
    } else if (screen.rows == SettingsScreen::Rows::none) {
        out += "<p class=\"status\" role=\"status\">" + std::string(words.nothing) + "</p>";
    }
    for (const ScreenGroup& group : screen.groups) {
        out += "<section class=\"group\"";
        if (group.header) {
            out += " aria-label=\"" + html_escape(*group.header) + "\"><h2>" + html_escape(*group.header)
                + "</h2>";
        } else {
            out += ">";
        }
        if (!group.rows.empty()) {
            out += "<ul>";
            for (const ScreenRow& row : group.rows) {
                out += "<li>" + row_html(row) + "</li>";
            }
            out += "</ul>";
        }
        if (group.footer) {
            out += footer_html(*group.footer);
        }
        out += "</section>";
    }
    if (screen.sheet) {
        out += sheet_html(*screen.sheet, words);
    }
    return out + "</main>";
}

} // namespace settings_host
