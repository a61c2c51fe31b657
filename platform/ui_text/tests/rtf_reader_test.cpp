// The RTF reader: what text and styles a document yields, and which documents it refuses.
#include "ui/text/rtf_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ui::text::read_rtf;
using ui::text::RtfError;
using ui::text::StyledText;
using ui::text::StyleRun;
using ui::text::TextStyle;

// The text with its styles marked: <b>bold</b>, <i>italic</i>, <bi>both</bi>.
std::string marked(const StyledText& text)
{
    std::string out;
    // Only text that lies in a run reaches the output, so a gap in the runs shows up as missing
    // characters in the comparison.
    for (const StyleRun& run : text.runs()) {
        const std::string part = text.string().substr(run.start, run.length);
        // Bold comes before italic, so both together give "bi", the one spelling the expected
        // strings use.
        const std::string tag = std::string { run.style.bold ? "b" : "" } + (run.style.italic ? "i" : "");
        if (tag.empty()) {
            out += part;
        } else {
            out.append("<").append(tag).append(">").append(part).append("</").append(tag).append(">");
        }
    }
    return out;
}

// Each case reads a whole document from memory and compares its text and styles as a single marked
// string, so a wrong run boundary fails as visibly as a wrong letter.
TEST(RtfReader, TextAndStyles)
{
    struct Case {
        const char* name;
        std::string document;
        std::string expected;
    };
    // Raw literals hold RTF as it is written; cases that need real line ends use ordinary literals
    // with doubled backslashes. One space after a control word belongs to the word, so in "\bar-3
    // too" only the second space is text. In the \bin3 case the three bytes "}}{" are data, the
    // next brace closes the \pict group, and "b" is text again. The surrogate case adds 65536 to
    // each negative number: -10179 becomes D83D and -8704 becomes DE00, which together make
    // U+1F600.
    const Case cases[] = {
        { "plain", R"({\rtf1 Hello})", "Hello" },
        { "leading white space", " \r\n{\\rtf1 Hi}", "Hi" },
        { "paragraphs", R"({\rtf1 One\par Two\par})", "One\nTwo\n" },
        { "tab and line break", R"({\rtf1 a\tab b\line c})", "a\tb\nc" },
        { "line ends in the source are not text", "{\\rtf1 one\r\ntwo}", "onetwo" },
        { "escaped line end is a paragraph", "{\\rtf1 one\\\ntwo}", "one\ntwo" },
        { "bold and italic switch on and off", R"({\rtf1 a \b bold\b0  c \i it\i0})",
            "a <b>bold</b> c <i>it</i>" },
        { "a group keeps its style to itself", R"({\rtf1 x{\b y{\i z}}w})", "x<b>y</b><bi>z</bi>w" },
        { "plain resets the style", R"({\rtf1\b\i a\plain b})", "<bi>a</bi>b" },
        { "tables and document information are skipped",
            R"({\rtf1\ansi{\fonttbl{\f0\fswiss Helvetica;}}{\colortbl;\red0\green0\blue0;})"
            R"({\stylesheet{\s0 Normal;}}{\info{\title T}{\author A}}Body})",
            "Body" },
        { "starred destinations are skipped",
            R"({\rtf1 A{\*\generator Writer 1.0;}{\*\unknownthing secret}B})", "AB" },
        { "unknown control words are ignored", R"({\rtf1 \foo12 kept\bar-3  too})", "kept too" },
        { "an unknown destination without a star shows its text", R"({\rtf1 {\mystery shown}})", "shown" },
        { "control symbols", R"({\rtf1 \{x\} \\ a\~b\_c\-d})", "{x} \\ a\u00a0b\u2011cd" },
        { "typographic words", R"({\rtf1 \ldblquote q\rdblquote\emdash\bullet})",
            "\u201cq\u201d\u2014\u2022" },
        { "unicode with its fallback", R"({\rtf1 caf\u233?s})", "caf\u00e9s" },
        { "no fallback with uc0", R"({\rtf1\uc0 \u8364 x})", "\u20acx" },
        { "two fallback characters with uc2", R"({\rtf1\uc2 \u8364??x})", "\u20acx" },
        { "a hex escape is one fallback character", R"({\rtf1 \u233\'e9 x})", "\u00e9 x" },
        { "a group end stops the fallback", R"({\rtf1\uc3 {\u233}xy})", "\u00e9xy" },
        { "negative unicode and a surrogate pair", R"({\rtf1 \u-10179?\u-8704?!})", "\U0001F600!" },
        { "a lone high surrogate", R"({\rtf1 \u-10179?x})", "\ufffdx" },
        { "a lone low surrogate", R"({\rtf1 \u-8704?x})", "\ufffdx" },
        { "code page 1252 by default", R"({\rtf1 \'e9\'80})", "\u00e9\u20ac" },
        { "a double-byte code page", R"({\rtf1\ansi\ansicpg932 \'82\'a0!})", "\u3042!" },
        { "the mac character set", R"({\rtf1\mac \'8e})", "\u00e9" },
        { "an unknown code page keeps the current one", R"({\rtf1\ansicpg99999 \'e9})", "\u00e9" },
        { "binary data is skipped", "{\\rtf1 a{\\pict\\bin3 }}{}b}", "ab" },
        { "what follows the document is ignored", R"({\rtf1 a}garbage{)", "a" },
        { "an empty document", R"({\rtf1})", "" },
    };
    for (const auto& c : cases) {
        // Adds the case name to a failure message, as all cases share the same assertion lines.
        SCOPED_TRACE(c.name);
        const auto result = read_rtf(c.document);
        // The streamed part is evaluated only when the assertion fails, so std::get<RtfError> is
        // not reached while the result holds text. A failure here leaves the test function, and
        // the cases after it do not run.
        ASSERT_TRUE(std::holds_alternative<StyledText>(result)) << std::get<RtfError>(result).description();
        EXPECT_EQ(marked(std::get<StyledText>(result)), c.expected);
    }
}

TEST(RtfReader, NeighbouringRunsOfOneStyleAreJoined)
{
    // The two bold letters come from separate groups, with the style restored between them, but no
    // text stands there, so they must end up in one run.
    const auto result = read_rtf(R"({\rtf1 a{\b b}{\b c}d})");
    ASSERT_TRUE(std::holds_alternative<StyledText>(result));
    const StyledText& text = std::get<StyledText>(result);
    EXPECT_EQ(text.string(), "abcd");
    // Each entry is start, length in bytes and style, with bold before italic: "bc" starts at byte
    // 1, is 2 bytes long and is bold only.
    const std::vector<StyleRun> expected { { 0, 1, {} }, { 1, 2, { true, false } }, { 3, 1, {} } };
    EXPECT_EQ(std::vector<StyleRun>(text.runs().begin(), text.runs().end()), expected);
}

// Each paragraph's style marked before it: [h0] a heading at outline level 0, [l1:2] an item of a
// list at level 1 whose first two bytes are its marker, nothing for a plain paragraph.
std::string paragraphs_marked(const StyledText& text)
{
    std::string out;
    std::size_t index = 0;
    std::size_t start = 0;
    // The loop stops once start reaches the end of the text, so a final newline adds no empty
    // paragraph to the output, and a style set on that empty paragraph would not show.
    for (std::size_t end = text.string().find('\n'); start < text.string().size(); ++index) {
        const ui::text::ParagraphStyle style = text.paragraph_style(index);
        // Tests whether a level is present, not its value, because 0 is a real outline level. The
        // list level below works the same way.
        if (style.outline_level) {
            out += "[h" + std::to_string(*style.outline_level) + "]";
        }
        if (style.list_level) {
            out += "[l" + std::to_string(*style.list_level) + ":" + std::to_string(style.marker) + "]";
        }
        // The newline is kept with its paragraph: for "A\nB" the first pass has start 0 and end 1
        // and takes 2 bytes, and the second finds no newline and takes the rest.
        out += text.string().substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        start = end == std::string::npos ? text.string().size() : end + 1;
        end = text.string().find('\n', start);
    }
    return out;
}

// Covers how long a paragraph style lasts: it carries over \par until \pard resets it, ends with
// the group that set it, and is taken as it stands when the paragraph ends, even if set after the
// text.
TEST(RtfReader, HeadingsAndListItems)
{
    struct Case {
        const char* name;
        std::string document;
        std::string expected;
    };
    // The marker is counted in bytes, not characters: a bullet takes 3 bytes in UTF-8 and the tab
    // 1, hence [l0:4], while "-" and a tab give 2. A marker belongs to one paragraph only, so
    // "Two" after the escaped line end is still a list item but has marker 0. That case also shows
    // that \ls1 without \ilvl means level 0.
    const Case cases[] = {
        { "a heading until pard", R"({\rtf1\outlinelevel0 Title\par Still\par\pard Body\par})",
            "[h0]Title\n[h0]Still\nBody\n" },
        { "levels past 8 are 8", R"({\rtf1\outlinelevel12 Deep\par})", "[h8]Deep\n" },
        { "what holds at the paragraph's end counts", R"({\rtf1 Body\outlinelevel1\par})", "[h1]Body\n" },
        { "items with their marker kept as text",
            R"({\rtf1\pard\ls1\ilvl0{\listtext\bullet\tab}One\par{\listtext\bullet\tab}Two\par\pard After\par})",
            "[l0:4]\u2022\tOne\n[l0:4]\u2022\tTwo\nAfter\n" },
        { "a nested item, and one without a marker",
            R"({\rtf1\ls1\ilvl1{\pntext -\tab}In\par\ilvl0 Out\par})", "[l1:2]-\tIn\n[l0:0]Out\n" },
        { "a style set inside a group stays there", R"({\rtf1{\outlinelevel0 Head\par}Body\par})",
            "[h0]Head\nBody\n" },
        { "an escaped line end ends a paragraph as par does", "{\\rtf1\\ls1{\\listtext -}One\\\nTwo\\par}",
            "[l0:1]-One\n[l0:0]Two\n" },
        { "the list table is no text",
            R"({\rtf1{\*\listtable{\list{\listlevel{\leveltext\'01\u8226 ?;}}\listid1}}A\par})", "A\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = read_rtf(c.document);
        ASSERT_TRUE(std::holds_alternative<StyledText>(result)) << std::get<RtfError>(result).description();
        EXPECT_EQ(paragraphs_marked(std::get<StyledText>(result)), c.expected);
    }
}

// Each refusal is pinned by its reason and byte offset, so rewording a message or moving the point
// where an error is noticed breaks these cases.
TEST(RtfReader, DocumentsItRefuses)
{
    struct Case {
        const char* name;
        std::string document;
        std::string reason;
        std::size_t offset;
    };
    // The opening "{\rtf1 " is 7 bytes, so offset 7 is the backslash of the word that follows.
    // Overlong words, overlong parameters and bad \bin lengths are reported there, a bad hex
    // escape just after \' at 9, and unclosed groups at the end of the input. In the nesting case
    // the document's own group is depth 1, so the 512th added brace opens depth 513, at 7 + 511 =
    // 518.
    const Case cases[] = {
        { "empty input", "", "not an RTF document", 0 },
        { "plain text", "Hello", "not an RTF document", 0 },
        { "a group before the header", "{{\\rtf1 x}}", "not an RTF document", 0 },
        { "the document never closes", R"({\rtf1 open)", "document ends with 1 group open", 11 },
        { "an inner group never closes", R"({\rtf1 {\b x)", "document ends with 2 groups open", 12 },
        { "a backslash at the end", "{\\rtf1 \\", "document ends inside a control word", 8 },
        { "one hex digit", R"({\rtf1 \'4})", "\\' is not followed by two hex digits", 9 },
        { "hex escape at the end", R"({\rtf1 \')", "\\' is not followed by two hex digits", 9 },
        { "nested too deep", "{\\rtf1 " + std::string(600, '{'), "groups nested more than 512 deep", 518 },
        { "a very long control word", "{\\rtf1 \\" + std::string(40, 'a') + "}",
            "control word longer than 32 letters", 7 },
        { "a very long parameter", R"({\rtf1 \u12345678901 x})",
            "control word parameter longer than 10 digits", 7 },
        { "binary data past the end", R"({\rtf1 \bin100 ab})", "\\bin data runs past the end of the document",
            7 },
        { "negative binary length", R"({\rtf1 \bin-1 ab})", "\\bin data runs past the end of the document",
            7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = read_rtf(c.document);
        // Must stop the test on failure, since std::get on a result that holds text would throw.
        ASSERT_TRUE(std::holds_alternative<RtfError>(result));
        const RtfError& error = std::get<RtfError>(result);
        EXPECT_EQ(error.reason, c.reason);
        EXPECT_EQ(error.offset, c.offset);
    }
}

TEST(RtfReader, FilesAndErrorDescriptions)
{
    // A file that cannot be opened has no position to report, so this description carries no "(at
    // byte ...)" part. The wording after "cannot open file" is the system's own message for a
    // missing file, and the path must not exist where the test runs.
    const auto missing = ui::text::read_rtf_file("/nonexistent/privacy.rtf");
    ASSERT_TRUE(std::holds_alternative<RtfError>(missing));
    EXPECT_EQ(std::get<RtfError>(missing).description(),
        "RTF document not read: cannot open file: No such file or directory in /nonexistent/privacy.rtf");

    // Unclosed groups are reported at the end of the input, so the 50 expected below depends on
    // the length of unbalanced.rtf; editing that file means updating the number.
    const auto broken = ui::text::read_rtf_file(std::string { RTF_CORPUS_DIR } + "/unbalanced.rtf");
    ASSERT_TRUE(std::holds_alternative<RtfError>(broken));
    EXPECT_EQ(std::get<RtfError>(broken).description(),
        "RTF document not read: document ends with 2 groups open (at byte 50) in "
            + std::string { RTF_CORPUS_DIR } + "/unbalanced.rtf");

    const auto good = ui::text::read_rtf_file(std::string { RTF_CORPUS_DIR } + "/styled.rtf");
    ASSERT_TRUE(std::holds_alternative<StyledText>(good));
    // Checks only that some text came out, so the content of styled.rtf can change without
    // touching this test.
    EXPECT_FALSE(std::get<StyledText>(good).empty());
}

} // namespace
