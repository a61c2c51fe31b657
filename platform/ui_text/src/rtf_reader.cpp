/*
 * Turns RTF bytes into styled UTF-8 in one forward pass without recursion. Reader::step looks at
 * one byte and opens a group, closes one, runs a control or takes a character; the top of the
 * group stack holds the formatting in force, so closing a group restores the outer one. Code-page
 * bytes gather in a pending run and a high surrogate waits for its partner, and both must reach
 * the output before anything that follows them. A failure is stored in error_, which ends the
 * loop, and the pass otherwise ends when the outermost group closes.
 */
#include "ui/text/rtf_reader.h"

#include "support/hex.h"
#include "support/utf8.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace ui::text {
namespace {

constexpr std::size_t max_depth = 512;
constexpr std::size_t max_word_letters = 32;
// Ten digits at most, such as 9999999999, keep the value well within a long long, so the sum in
// control_word cannot overflow.
constexpr std::size_t max_parameter_digits = 10;
constexpr char32_t replacement = 0xFFFD;

// Destinations whose text is never shown, sorted.
constexpr std::array<std::string_view, 33> skipped_destinations {
    "annotation",
    "atnauthor",
    "atnid",
    "author",
    "colorschememapping",
    "colortbl",
    "comment",
    "datastore",
    "filetbl",
    "fldinst",
    "fonttbl",
    "footer",
    "footerf",
    "footerl",
    "footerr",
    "footnote",
    "generator",
    "header",
    "headerf",
    "headerl",
    "headerr",
    "info",
    "latentstyles",
    "listoverridetable",
    "listtable",
    "object",
    "pict",
    "pn",
    "revtbl",
    "rsidtbl",
    "stylesheet",
    "themedata",
    "xmlnstbl",
};
// The binary search depends on this order. A name added out of place fails the build, and so does
// an array size larger than the list, since the empty names left at the end break the order.
static_assert(std::ranges::is_sorted(skipped_destinations));

bool is_skipped_destination(std::string_view word)
{
    return std::ranges::binary_search(skipped_destinations, word);
}

struct SymbolWord {
    std::string_view word;
    char32_t code_point;
};
constexpr std::array<SymbolWord, 7> symbol_words { {
    { "bullet", 0x2022 },
    { "emdash", 0x2014 },
    { "endash", 0x2013 },
    { "ldblquote", 0x201C },
    { "lquote", 0x2018 },
    { "rdblquote", 0x201D },
    { "rquote", 0x2019 },
} };

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

struct ConverterClose {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// Tries the number under several ICU naming schemes and takes the first that opens: 1252 is asked
// for as "windows-1252", then "cp1252", then "ibm-1252". Answers null when none does, which
// callers take as "no such code page".
Converter open_code_page(long long number)
{
    const std::string digits = std::to_string(number);
    for (const char* prefix : { "windows-", "cp", "ibm-" }) {
        UErrorCode status = U_ZERO_ERROR;
        Converter converter { ucnv_open((prefix + digits).c_str(), &status) };
        if (U_SUCCESS(status) && converter) {
            return converter;
        }
    }
    return nullptr;
}

Converter open_named(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter { ucnv_open(name, &status) };
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

// Reads one document once: read() moves the result out, so a Reader is not reusable. While step()
// runs after the opening brace, groups_ is never empty, which is why groups_.back() is used
// unchecked throughout. At most one of pending_ and high_surrogate_ holds something at a time.
class Reader {
public:
    explicit Reader(std::string_view document)
        : doc_ { document }
        , converter_ { open_code_page(1252) }
    {
    }

    RtfResult read()
    {
        while (pos_ < doc_.size()
            && (doc_[pos_] == ' ' || doc_[pos_] == '\t' || doc_[pos_] == '\r' || doc_[pos_] == '\n')) {
            ++pos_;
        }
        // Only looked at, not consumed: the brace then opens the first group through step(), and
        // the rtf word passes through apply() as an unknown word.
        if (doc_.substr(pos_, 5) != "{\\rtf") {
            return fail("not an RTF document");
        }
        while (!error_ && pos_ < doc_.size()) {
            step();
            // The outermost group has closed, so the document is complete and any bytes after it
            // are ignored.
            if (!error_ && groups_.empty()) {
                flush();
                return std::move(out_);
            }
        }
        if (error_) {
            return std::move(*error_);
        }
        const std::size_t open = groups_.size();
        return fail(
            "document ends with " + std::to_string(open) + (open == 1 ? " group" : " groups") + " open");
    }

private:
    // The state that a brace saves and restores. A new group starts as a copy of its parent, so
    // skipping and list text reach down into nested groups as well.
    struct Group {
        TextStyle style;
        ParagraphStyle paragraph;
        long long unicode_fallback = 1;
        bool skipped = false;
        bool list_text = false; // an item's marker, as written for readers without lists
    };

    // Stores the error, which stops read(), and also returns it. The offset is the current pos_,
    // so callers that want the start of a word blamed move pos_ back first.
    RtfError fail(std::string reason)
    {
        error_ = RtfError { std::move(reason), std::min(pos_, doc_.size()), {} };
        return *error_;
    }

    void step()
    {
        const char c = doc_[pos_];
        if (c == '{') {
            open_group();
        } else if (c == '}') {
            ++pos_;
            flush();
            // Nested groups inherit list_text, so the marker is measured only where the outermost
            // such group closes. The flush just before puts all its bytes in the output:
            // {\listtext\bullet\tab} at the start of a paragraph adds three bytes and one, so
            // marker_ becomes 4.
            if (groups_.back().list_text && (groups_.size() < 2 || !groups_[groups_.size() - 2].list_text)) {
                marker_ = out_.string().size() - paragraph_start_;
            }
            groups_.pop_back();
            // Fallback characters do not carry across a brace, so a count left over must not
            // swallow the text after the group.
            fallback_left_ = 0;
        } else if (c == '\\') {
            control();
        } else if (c == '\r' || c == '\n') {
            // A bare line break is layout of the source: it is neither text nor counted as a
            // fallback character.
            ++pos_;
        } else {
            ++pos_;
            if (!consume_fallback()) {
                code_page_byte(c);
            }
        }
    }

    void open_group()
    {
        // Bounds the memory that a document of nothing but opening braces can take.
        if (groups_.size() >= max_depth) {
            fail("groups nested more than " + std::to_string(max_depth) + " deep");
            return;
        }
        ++pos_;
        flush();
        groups_.push_back(groups_.empty() ? Group {} : groups_.back());
        fallback_left_ = 0;
    }

    void control()
    {
        const std::size_t start = pos_++;
        if (pos_ >= doc_.size()) {
            fail("document ends inside a control word");
            return;
        }
        const char c = doc_[pos_];
        if (is_letter(c)) {
            control_word(start);
            return;
        }
        ++pos_;
        if (c == '*') {
            // Skips the rest of the group whatever word follows, even one that apply() knows.
            // Nothing clears the flag; it ends with the group.
            groups_.back().skipped = true;
            return;
        }
        if (c == '\'') {
            hex_escape();
            return;
        }
        // An escaped symbol counts as one fallback character, so this comes before any symbol is
        // shown.
        if (consume_fallback()) {
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            code_page_byte(c);
            break;
        case '~':
            code_point(0x00A0);
            break;
        case '_':
            code_point(0x2011);
            break;
        case '\t':
            code_point('\t');
            break;
        case '\r':
        case '\n':
            end_paragraph(groups_.back().paragraph);
            break;
        default:
            break; // \- and the rest show nothing
        }
    }

    void hex_escape()
    {
        // Both digits are checked against the end of the document. A bad pair is an error even in
        // a skipped group or a fallback.
        const int high = pos_ < doc_.size() ? support::hex_value(doc_[pos_]) : -1;
        const int low = pos_ + 1 < doc_.size() ? support::hex_value(doc_[pos_ + 1]) : -1;
        if (high < 0 || low < 0) {
            fail("\\' is not followed by two hex digits");
            return;
        }
        pos_ += 2;
        if (!consume_fallback()) {
            code_page_byte(static_cast<char>(high * 16 + low));
        }
    }

    void control_word(std::size_t start)
    {
        const std::size_t letters = pos_;
        while (pos_ < doc_.size() && is_letter(doc_[pos_])) {
            ++pos_;
        }
        if (pos_ - letters > max_word_letters) {
            pos_ = start;
            fail("control word longer than " + std::to_string(max_word_letters) + " letters");
            return;
        }
        const std::string_view word = doc_.substr(letters, pos_ - letters);
        std::optional<long long> parameter;
        // A minus sign belongs to the word only if a digit follows; otherwise it stays behind as
        // text.
        const bool negative = pos_ + 1 < doc_.size() && doc_[pos_] == '-' && is_digit(doc_[pos_ + 1]);
        if (negative || (pos_ < doc_.size() && is_digit(doc_[pos_]))) {
            pos_ += negative ? 1 : 0;
            const std::size_t digits = pos_;
            long long value = 0;
            while (pos_ < doc_.size() && is_digit(doc_[pos_])) {
                if (pos_ - digits == max_parameter_digits) {
                    pos_ = start;
                    fail("control word parameter longer than " + std::to_string(max_parameter_digits)
                        + " digits");
                    return;
                }
                value = value * 10 + (doc_[pos_] - '0');
                ++pos_;
            }
            parameter = negative ? -value : value;
        }
        // One space ends the word and is part of it; a second one is text.
        if (pos_ < doc_.size() && doc_[pos_] == ' ') {
            ++pos_;
        }

        // Comes before the skip test because binary data may hold braces and backslashes, which
        // would upset the group count if read as RTF, also inside a skipped picture.
        if (word == "bin") {
            skip_binary(start, parameter.value_or(0));
            return;
        }
        if (is_skipped_destination(word)) {
            groups_.back().skipped = true;
            return;
        }
        if (groups_.back().skipped) {
            return;
        }
        if (word == "u") {
            unicode(parameter.value_or(0));
            return;
        }
        if (consume_fallback()) {
            return;
        }
        apply(word, parameter);
    }

    void skip_binary(std::size_t start, long long count)
    {
        // pos_ never exceeds the size, so the subtraction cannot wrap, and a negative count is
        // ruled out before the cast.
        if (count < 0 || static_cast<unsigned long long>(count) > doc_.size() - pos_) {
            pos_ = start;
            fail("\\bin data runs past the end of the document");
            return;
        }
        pos_ += static_cast<std::size_t>(count);
    }

    void apply(std::string_view word, std::optional<long long> parameter)
    {
        Group& group = groups_.back();
        // A toggle without a number switches on; only an explicit 0, as in \b0, switches off.
        const bool on = !parameter || *parameter != 0;
        if (word == "b") {
            group.style.bold = on;
        } else if (word == "i") {
            group.style.italic = on;
        } else if (word == "plain") {
            group.style = {};
        } else if (word == "par" || word == "sect" || word == "line" || word == "page") {
            end_paragraph(group.paragraph);
        } else if (word == "pard") {
            group.paragraph = {};
        } else if (word == "outlinelevel") {
            group.paragraph.outline_level = static_cast<int>(std::clamp(parameter.value_or(0), 0LL, 8LL));
        } else if (word == "ls") {
            // Keeps a level already given, so \ilvl2\ls1 and \ls1\ilvl2 both end at level 2.
            group.paragraph.list_level = group.paragraph.list_level.value_or(0);
        } else if (word == "ilvl") {
            group.paragraph.list_level = static_cast<int>(std::clamp(parameter.value_or(0), 0LL, 8LL));
        } else if (word == "listtext" || word == "pntext") {
            group.list_text = true;
        } else if (word == "tab") {
            code_point('\t');
        } else if (word == "uc") {
            group.unicode_fallback = std::clamp(parameter.value_or(1), 0LL, 16LL);
        } else if (word == "ansicpg") {
            switch_code_page(open_code_page(parameter.value_or(1252)));
        } else if (word == "mac") {
            switch_code_page(open_named("macintosh"));
        } else if (word == "pc") {
            switch_code_page(open_named("ibm-437"));
        } else if (word == "pca") {
            switch_code_page(open_named("ibm-850"));
        } else if (const auto* symbol = std::ranges::find(symbol_words, word, &SymbolWord::word);
                   symbol != symbol_words.end()) {
            code_point(symbol->code_point);
        }
    }

    // A paragraph's style is what holds where it ends.
    void end_paragraph(ParagraphStyle style)
    {
        if (groups_.back().skipped) {
            return;
        }
        // The text must be in the output and the style set before the line feed, because
        // set_paragraph_style acts on the paragraph that the next "\n" ends. The style came in by
        // value, so the marker is not written into the group and does not leak into later
        // paragraphs.
        flush();
        style.marker = style.list_level ? marker_ : 0;
        out_.set_paragraph_style(style);
        code_point('\n');
        paragraph_start_ = out_.string().size();
        marker_ = 0;
    }

    void switch_code_page(Converter converter)
    {
        // An unknown code page leaves the current one in use. Pending bytes are flushed first,
        // since they belong to the old converter. The converter is not part of Group, so closing a
        // group does not bring the old one back.
        if (converter) {
            flush();
            converter_ = std::move(converter);
        }
    }

    // \uN is a signed 16-bit number; a pair of them may make a surrogate pair.
    void unicode(long long value)
    {
        if (value < 0) {
            value += 65536;
        }
        // Set before the range check, so the fallback of a number out of range is still dropped
        // and only the replacement character shows.
        fallback_left_ = groups_.back().unicode_fallback;
        if (value < 0 || value > 0xFFFF) {
            code_point(replacement);
            return;
        }
        const auto unit = static_cast<char16_t>(value);
        if (unit >= 0xDC00 && unit <= 0xDFFF && high_surrogate_ != 0) {
            const char32_t cp
                = 0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xD800) << 10) + (unit - 0xDC00);
            high_surrogate_ = 0;
            code_point(cp);
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            code_point_pending_surrogate(unit);
        } else {
            code_point(unit);
        }
    }

    bool consume_fallback()
    {
        if (fallback_left_ == 0) {
            return false;
        }
        --fallback_left_;
        return true;
    }

    void code_page_byte(char byte)
    {
        if (groups_.back().skipped) {
            return;
        }
        lone_surrogate();
        const TextStyle style = groups_.back().style;
        // The pending run carries a single style, so a change of style ends it.
        if (!pending_.empty() && pending_style_ != style) {
            flush();
        }
        pending_style_ = style;
        pending_ += byte;
    }

    void code_point(char32_t cp)
    {
        if (groups_.back().skipped) {
            return;
        }
        // Earlier bytes go out first to keep the text in order, then a high surrogate that found
        // no partner.
        flush();
        lone_surrogate();
        std::string utf8;
        support::utf8::append(utf8, cp);
        out_.append(utf8, groups_.back().style);
    }

    void code_point_pending_surrogate(char16_t unit)
    {
        if (groups_.back().skipped) {
            return;
        }
        flush();
        lone_surrogate();
        high_surrogate_ = unit;
        // Kept because the replacement may be written only after the style has changed.
        surrogate_style_ = groups_.back().style;
    }

    void lone_surrogate()
    {
        if (high_surrogate_ != 0) {
            high_surrogate_ = 0;
            std::string utf8;
            support::utf8::append(utf8, replacement);
            out_.append(utf8, surrogate_style_);
        }
    }

    // Code-page bytes are converted together, so a character of a multi-byte code page that
    // comes as two \'hh escapes stays one character.
    void flush()
    {
        if (pending_.empty()) {
            return;
        }
        std::string utf8;
        if (converter_) {
            // ICU gets room for two UTF-16 units per byte and a few spare.
            std::u16string units(pending_.size() * 2 + 4, u'\0');
            UErrorCode status = U_ZERO_ERROR;
            ucnv_reset(converter_.get());
            const int32_t length
                = ucnv_toUChars(converter_.get(), units.data(), static_cast<int32_t>(units.size()),
                    pending_.data(), static_cast<int32_t>(pending_.size()), &status);
            for (int32_t i = 0; U_SUCCESS(status) && i < length; ++i) {
                char32_t cp = units[static_cast<std::size_t>(i)];
                // Characters beyond U+FFFF arrive as two units and must be joined before they are
                // encoded as UTF-8.
                if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (units[static_cast<std::size_t>(i) + 1] - 0xDC00);
                    ++i;
                }
                support::utf8::append(utf8, cp);
            }
        } else {
            // With no converter, each byte is taken as the code point of the same number. The cast
            // keeps bytes above 0x7F from turning negative where char is signed.
            for (const char byte : pending_) {
                support::utf8::append(utf8, static_cast<unsigned char>(byte));
            }
        }
        out_.append(utf8, pending_style_);
        pending_.clear();
    }

    std::string_view doc_;
    std::size_t pos_ = 0;
    std::vector<Group> groups_;
    long long fallback_left_ = 0;
    std::string pending_;
    TextStyle pending_style_;
    char16_t high_surrogate_ = 0;
    TextStyle surrogate_style_;
    Converter converter_;
    StyledText out_;
    std::size_t paragraph_start_ = 0;
    std::size_t marker_ = 0; // the open paragraph's list text, in bytes from its start
    std::optional<RtfError> error_;
};

} // namespace

// For a bad header in a file a.rtf this gives "RTF document not read: not an RTF document (at byte
// 0) in a.rtf".
std::string RtfError::description() const
{
    std::string text = "RTF document not read: " + reason;
    if (offset) {
        text += " (at byte " + std::to_string(*offset) + ")";
    }
    if (!path.empty()) {
        text += " in " + path;
    }
    return text;
}

RtfResult read_rtf(std::string_view document)
{
    return Reader { document }.read();
}

// Reads the whole file into memory before parsing. A failure to open has no offset, since the
// document itself is not at fault.
RtfResult read_rtf_file(const std::filesystem::path& path)
{
    std::ifstream in { path, std::ios::binary };
    if (!in) {
        return RtfError { std::string { "cannot open file: " } + std::generic_category().message(errno),
            std::nullopt, path.string() };
    }
    const std::string document { std::istreambuf_iterator<char> { in }, {} };
    if (in.bad()) {
        return RtfError { "cannot read file", std::nullopt, path.string() };
    }
    RtfResult result = read_rtf(document);
    // The parser knows only bytes and leaves the path empty, so it is filled in here.
    if (auto* error = std::get_if<RtfError>(&result)) {
        error->path = path.string();
    }
    return result;
}

} // namespace ui::text
