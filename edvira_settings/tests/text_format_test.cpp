// Localized formats are filled by replacing text placeholders only; anything else a strings
// table holds comes out as written.
#include "text_format.h"

#include <gtest/gtest.h>

namespace {

using edvira_settings::format_with_texts;

TEST(FormatWithTexts, ReplacesTextPlaceholdersOnly)
{
    struct Case {
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        { "%@ · %@", "Dec 20, 2026 · Quiz" },
        { "%1$@ · %2$@", "Dec 20, 2026 · Quiz" },
        { "%2$@, %1$@", "Quiz, Dec 20, 2026" },
        { "%1$@ (%1$@)", "Dec 20, 2026 (Dec 20, 2026)" },
        { "no placeholders", "no placeholders" },
        { "", "" },
        // A third text placeholder has no text to take.
        { "%@ %@ %@", "Dec 20, 2026 Quiz %@" },
        { "%3$@ %0$@", "%3$@ %0$@" },
        // printf conversions a hostile or careless table might hold are plain text here.
        { "%s %d %n %x %p %%", "%s %d %n %x %p %%" },
        { "%1$s %2$n", "%1$s %2$n" },
        { "100% %@", "100% Dec 20, 2026" },
        { "%", "%" },
        { "%@%", "Dec 20, 2026%" },
        { "%1$", "%1$" },
        // Positions run from 1 to 9.
        { "%12$@", "%12$@" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(format_with_texts(c.format, { "Dec 20, 2026", "Quiz" }), c.expected);
    }
}

TEST(FormatWithTexts, TextsAreNotScannedAgain)
{
    EXPECT_EQ(format_with_texts("%@ and %@", { "%@", "%2$@" }), "%@ and %2$@");
    EXPECT_EQ(format_with_texts("%@|%@", { "", "" }), "|");
}

} // namespace
