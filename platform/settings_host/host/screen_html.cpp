// The screen as HTML for the browser: a settings list of grouped rows, or the sheet over it. Each row
// is the control a person taps, carrying the step that the tap runs (data-step), and what a screen
// reader gets comes from the element itself: a link or button row is a button named by its texts, a
// switch a switch with its state, a value row its title and value, a disabled row is disabled.
#include "screen.h"
#include "words.h"

#include "hostkit/html.h"

#include <algorithm>

namespace settings_host {
namespace {

using hostkit::html_escape;

// The result starts with a space so it can be joined straight after another attribute. A step of
// tap and number 3 gives data-step="tap 3", the same word and argument form that parse_script
// reads. The step name goes in unescaped, so it has to stay a plain literal as in row_html.
std::string step_attribute(const char* step, int number)
{
    return std::string(" data-step=\"") + step + " " + std::to_string(number) + "\"";
}

// A row without an icon gives empty text, so row_html can join the result in without a test. The
// span is aria-hidden, which keeps the letter out of the name of the link button around it.
std::string icon_html(const ScreenRow& row)
{
    if (!row.icon) {
        return {};
    }
    // The app's initial stands for its icon: the last part of its identifier, first letter.
    const std::string& app = *row.icon;
    // For example, com.example.mail gives mail and then m, while an identifier without a dot is
    // used whole. One that ends in a dot leaves an empty name, for which substr(0, 1) is still
    // valid and gives no letter.
    const std::string name
        = app.substr(app.find_last_of('.') == std::string::npos ? 0 : app.find_last_of('.') + 1);
    return "<span class=\"icon\" aria-hidden=\"true\" data-app=\"" + html_escape(app) + "\">"
        + html_escape(name.substr(0, 1)) + "</span>";
}

std::string row_html(const ScreenRow& row)
{
    // The leading space lets this follow the last attribute of a button directly.
    const std::string disabled = row.enabled ? "" : " disabled";
    const std::string title = "<span class=\"title\">" + html_escape(row.title) + "</span>";
    switch (row.kind) {
    // A switch row must arrive with its state set, because on is read here without a test.
    case RowKind::switch_row:
        return "<button class=\"row switch\" role=\"switch\" aria-checked=\""
            + std::string(*row.on ? "true" : "false") + "\"" + step_attribute("toggle", row.number) + disabled
            + ">" + title + "<span class=\"knob\" aria-hidden=\"true\"></span></button>";
    // With no data-step there is nothing to tap. A div has no disabled attribute, so the state is
    // given by a class and aria-disabled instead. A missing value is drawn as a dash, whereas a
    // value that is present but empty leaves the span empty.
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
    // Plain rows are written after the switch with icon and title only; their number, subtitle and
    // enabled flag do not reach the markup.
    case RowKind::row:
        break;
    }
    return "<div class=\"row\">" + icon_html(row) + title + "</div>";
}

std::string footer_html(const ScreenFooter& footer, const std::string& key)
{
    if (!footer.link) {
        return "<p class=\"footer\">" + html_escape(footer.text) + "</p>";
    }
    const auto [begin, end] = *footer.link;
    return "<p class=\"footer\">" + html_escape(footer.text.substr(0, begin)) + "<a href=\"#\" data-key=\""
        + key + "-link\" data-step=\"link\">" + html_escape(footer.text.substr(begin, end - begin)) + "</a>"
        + html_escape(footer.text.substr(end)) + "</p>";
}

// The text in [from, to), each run in its style.
std::string runs_html(const ui::text::StyledText& text, std::size_t from, std::size_t to)
{
    std::string out;
    for (const ui::text::StyleRun& run : text.runs()) {
        const std::size_t begin = std::max(from, run.start);
        const std::size_t end = std::min(to, run.start + run.length);
        if (begin >= end) {
            continue;
        }
        const char* open = run.style.bold ? (run.style.italic ? "<b><i>" : "<b>")
            : run.style.italic            ? "<i>"
                                          : "";
        const char* close = run.style.bold ? (run.style.italic ? "</i></b>" : "</b>")
            : run.style.italic             ? "</i>"
                                           : "";
        out += open + html_escape(std::string_view(text.string()).substr(begin, end - begin)) + close;
    }
    return out;
}

// Paragraph by paragraph: a heading as a heading below the page's h1, the items of a list as a
// list (without the marker the text writes before each), the rest as paragraphs.
std::string document_html(const ui::text::StyledText& text)
{
    const std::string& string = text.string();
    std::string out;
    int lists = 0; // open, one in the other, each with its last item open
    const auto close_lists_to = [&](int level) {
        for (; lists > level; --lists) {
            out += "</li></ul>";
        }
    };
    std::size_t index = 0;
    for (std::size_t start = 0; start <= string.size(); ++index) {
        const std::size_t newline = string.find('\n', start);
        const std::size_t end = newline == std::string::npos ? string.size() : newline;
        const ui::text::ParagraphStyle style = text.paragraph_style(index);
        if (newline == std::string::npos && start == end && index > 0) {
            break; // nothing after the last paragraph's end
        }
        if (style.list_level) {
            const int level = *style.list_level + 1;
            if (lists >= level) {
                close_lists_to(level);
                out += "</li>";
            }
            for (; lists < level; ++lists) {
                out += lists + 1 < level ? "<ul><li>" : "<ul>";
            }
            out += "<li>" + runs_html(text, std::min(start + style.marker, end), end);
        } else {
            close_lists_to(0);
            if (style.outline_level && start < end) {
                const std::string tag = "h" + std::to_string(std::min(*style.outline_level + 2, 6));
                out += "<" + tag + ">" + runs_html(text, start, end) + "</" + tag + ">";
            } else {
                out += "<p>" + runs_html(text, start, end) + "</p>";
            }
        }
        if (newline == std::string::npos) {
            break;
        }
        start = newline + 1;
    }
    close_lists_to(0);
    return out;
}

std::string sheet_html(const ScreenSheet& sheet, const HostWords& words)
{
    std::string out
        = "<div class=\"sheet\" role=\"dialog\" aria-modal=\"true\" aria-labelledby=\"sheet-title\" "
          "data-key=\"sheet\" data-page=\""
        + html_escape(sheet.page_class) + "\"><header class=\"bar\"><span></span><h1 id=\"sheet-title\" "
        + "tabindex=\"-1\">" + html_escape(sheet.title) + "</h1>";
    if (sheet.done_title) {
        out += "<button class=\"done\" data-step=\"done\">"
            + html_escape(sheet.done_title->empty() ? words.done : *sheet.done_title) + "</button>";
    } else {
        out += "<span></span>";
    }
    out += "</header><article class=\"document\">";
    for (const ui::text::StyledText& text : sheet.texts) {
        out += document_html(text);
    }
    return out + "</article></div>";
}

} // namespace

std::string write_list_html(const ScreenGroup& group, std::string_view key)
{
    // The list says how long it is: a screen reader counts the rows not in the page as well.
    const std::string count = std::to_string(group.row_count);
    std::string out = "<ul role=\"list\"";
    if (group.windowed()) {
        // The rows it does not hold may change without the ones it holds: its revision says so.
        out += " class=\"rows windowed\" data-revision=\"" + std::to_string(group.revision) + "\"";
    } else {
        out += " class=\"rows\"";
    }
    if (!key.empty()) {
        out += " data-key=\"" + std::string(key) + "\"";
    }
    out += " data-list=\"" + html_escape(group.list) + "\" data-count=\"" + count + "\" data-first=\""
        + std::to_string(group.first) + "\">";
    std::size_t position = group.first;
    for (const ScreenRow& row : group.rows) {
        out += "<li data-key=\"row:" + html_escape(row.key) + "\" aria-setsize=\"" + count
            + "\" aria-posinset=\"" + std::to_string(++position) + "\" data-row=\""
            + std::to_string(row.number) + "\">" + row_html(row) + "</li>";
    }
    return out + "</ul>";
}

// Every part that stays while the page changes carries data-key, so that the page's script updates
// it in place (and focus stays where it is): the page's bar, each group, each list and each row.
std::string write_html(const SettingsScreen& screen)
{
    const HostWords& words = host_words(screen.language);
    std::string out = "<main id=\"screen\" class=\"settings\" data-page=\"" + html_escape(screen.page_class)
        + "\" data-depth=\"" + std::to_string(screen.depth) + "\">";
    const std::string title = html_escape(screen.title.empty() ? words.settings : screen.title);
    if (screen.sheet) {
        // The sheet covers the page, which is seen below it but neither read nor reached.
        out += "<header class=\"bar\" data-key=\"bar\" inert><span></span><span class=\"heading\">" + title
            + "</span><span></span></header>";
        out += sheet_html(*screen.sheet, words);
        return out + "</main>";
    }
    out += "<header class=\"bar\" data-key=\"bar\">";
    out += screen.can_go_back
        ? "<button class=\"back\" data-step=\"back\">\u2039 " + std::string(words.back) + "</button>"
        : "<span></span>";
    out += "<h1 tabindex=\"-1\">" + title + "</h1><span></span></header>";
    if (screen.rows == SettingsScreen::Rows::not_yet) {
        out += "<p class=\"status\" role=\"status\">" + std::string(words.loading) + "</p>";
    } else if (screen.rows == SettingsScreen::Rows::none) {
        out += "<p class=\"status\" role=\"status\">" + std::string(words.nothing) + "</p>";
    }
    int number = 0;
    for (const ScreenGroup& group : screen.groups) {
        const std::string key = "group-" + std::to_string(++number);
        out += "<section class=\"group\" data-key=\"" + key + "\"";
        if (group.header) {
            out += " aria-label=\"" + html_escape(*group.header) + "\"><h2>" + html_escape(*group.header)
                + "</h2>";
        } else {
            out += ">";
        }
        if (group.row_count > 0) {
            out += write_list_html(group, key + "-rows");
        }
        if (group.footer) {
            out += footer_html(*group.footer, key);
        }
        out += "</section>";
    }
    return out + "</main>";
}

} // namespace settings_host
