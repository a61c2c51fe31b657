// Strings tables: the file format with its escapes and errors, and lookups through a bundle
// with a missing key, a missing table and another language.
#include "settings_host/bundle.h"
#include "settings_host/strings_table.h"

#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace settings_host {
namespace {

using support::testing::TempDir;

// parse() goes on after a bad line: it leaves that entry out, notes the line and reads the rest,
// so one text can hold good and bad lines together.
TEST(StringsTableTest, ParsesEntriesEscapesAndErrors)
{
    const char* text = "# comment\n"
                       "\n"
                       "  PLAIN   =   a text with  inner  blanks  \r\n"
                       "Show More = Show More\n"
                       "EQ\\=KEY = x = y\n"
                       "ESC = \\sline one\\nline two\\t\\#\\\\\\s\n"
                       "EMPTY =\n"
                       "DUP = first\n"
                       "DUP = second\n"
                       "no separator here\n"
                       " = no key\n"
                       "BAD = \\q\n"
                       "BAD2 = trailing \\\n"
                       "UTF = \xc3\xa9t\xc3\xa9\n"
                       "LATIN1 = \xe9t\xe9\n"
                       "LAST = no newline";
    const StringsTable::Parsed parsed = StringsTable::parse(text);
    const StringsTable& table = parsed.table;
    EXPECT_EQ(table.lookup("PLAIN"), "a text with  inner  blanks");
    EXPECT_EQ(table.lookup("Show More"), "Show More");
    EXPECT_EQ(table.lookup("EQ=KEY"), "x = y");
    EXPECT_EQ(table.lookup("ESC"), " line one\nline two\t#\\ ");
    EXPECT_EQ(table.lookup("EMPTY"), "");
    EXPECT_EQ(table.lookup("DUP"), "second");
    EXPECT_EQ(table.lookup("UTF"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(table.lookup("LAST"), "no newline");
    // lookup() answers the empty text for an absent key, a refused line and an entry like EMPTY
    // alike, so it takes the errors list to show that BAD and LATIN1 were refused.
    EXPECT_EQ(table.lookup("MISSING"), "");
    EXPECT_EQ(table.lookup("BAD"), "");
    EXPECT_EQ(table.lookup("LATIN1"), "");
    EXPECT_EQ(parsed.errors,
        (std::vector<std::string> { "10: no \"=\" between key and text", "11: empty key",
            "12: unknown escape", "13: unknown escape", "15: not UTF-8" }));
}

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = Bundle::open(TEST_BUNDLE_DIR);
        ASSERT_TRUE(opened.ok()) << opened.message();
        bundle = *opened;
    }
    // The preferred language belongs to the class, not to one bundle, so a choice made in one test
    // would outlast it and could hide LANGUAGE from the environment test.
    void TearDown() override { Bundle::setPreferredLanguage(""); }

    std::shared_ptr<Bundle> bundle;
};

TEST_F(BundleTest, LooksUpByLanguageWithTheEmptyTextAsDefault)
{
    struct Case {
        const char* language;
        const char* key;
        const char* table;
        const char* text;
    };
    // The English text for "Show More" differs from its key in case, which tells a found entry
    // from a key handed back.
    const std::vector<Case> cases = {
        { "en", "HELLO", "Greetings", "Hello" }, { "en", "Show More", "Greetings", "Show more" },
        { "en", "NOT_THERE", "Greetings", "" }, { "en", "HELLO", "NoSuchTable", "" },
        { "de_DE.UTF-8", "HELLO", "Greetings", "Hallo" },
        { "de", "Show More", "Greetings", "" }, // the German table lacks it: no fall back per key
        { "fr", "HELLO", "Greetings", "Hello" }, // no French table: English
        { "../en", "HELLO", "Greetings", "Hello" }, // not a language name: the default
        { "en", "HELLO", "../en/Greetings", "" }, // a table name never leaves strings/LANG/
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.key + " " + c.table);
        // Set anew for each case on the one open bundle, so localizedString() has to follow a
        // change of language between calls.
        Bundle::setPreferredLanguage(c.language);
        EXPECT_EQ(bundle->localizedString(c.key, c.table), c.text);
    }
}

TEST_F(BundleTest, TakesTheLanguageFromTheEnvironment)
{
    // The test program runs its tests on one thread.
    ::setenv("LANGUAGE", "de_AT:en", 1); // NOLINT(concurrency-mt-unsafe)
    // The first entry of the list counts, without its region: de_AT gives de.
    EXPECT_EQ(Bundle::preferredLanguage(), "de");
    Bundle::setPreferredLanguage("en");
    // A language set by the program wins while LANGUAGE still names German. Both checks are
    // non-fatal, so unsetenv is reached even when one fails.
    EXPECT_EQ(Bundle::preferredLanguage(), "en");
    ::unsetenv("LANGUAGE"); // NOLINT(concurrency-mt-unsafe)
}

TEST_F(BundleTest, ReadsTheManifestAndIsFoundByIdentifier)
{
    EXPECT_EQ(bundle->identifier(), "org.example.sample");
    EXPECT_EQ(bundle->principalClassName(), "SampleController");
    // Compares shared pointers: the lookup has to give the very object SetUp opened, not an equal
    // copy.
    EXPECT_EQ(Bundle::withIdentifier("org.example.sample"), bundle);
    EXPECT_EQ(Bundle::withIdentifier("org.example.other"), nullptr);
    EXPECT_EQ(bundle->urlForResource("missing", "rtf"), std::filesystem::path());
    EXPECT_FALSE(bundle->load().ok()); // the sample bundle holds no library
    const auto absent = Bundle::open("/nonexistent");
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.code(), support::Code::not_found);
    EXPECT_EQ(absent.message(), "/nonexistent: not a bundle (no bundle.json)");
}

// A folder already open is the same bundle by any path that leads to it.
TEST_F(BundleTest, OpensAFolderOnceWhateverPathLeadsToIt)
{
    const TempDir scratch("bundle_test");
    const std::filesystem::path link = scratch / "Link.bundle";
    std::filesystem::create_directory_symlink(TEST_BUNDLE_DIR, link);
    // A failed open becomes a null pointer here, which can't equal the open bundle, so it shows as
    // a failed check.
    EXPECT_EQ(Bundle::open(link).value_or(nullptr), bundle);
    EXPECT_EQ(Bundle::open(std::filesystem::path(TEST_BUNDLE_DIR) / "." / "").value_or(nullptr), bundle);
}

} // namespace
} // namespace settings_host
