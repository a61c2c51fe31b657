// The privacy page: its text view's frame, margins and resizing, the document it shows, and the
// one debug line when the document cannot be read. The pane's bundle is made here from the
// source tree or from a test's own directory, so a missing document can be arranged.
#include "EDVEdviraPrivacyController.h"

#include "edvira/log.h"
#include "settings_host/bundle.h"
#include "ui/text_view.h"

#include <gtest/gtest.h>

#include "support/testing/temp_dir.h"

#include <fstream>

namespace {

using support::testing::TempDir;

void use_bundle_at(const std::filesystem::path& dir)
{
    settings_host::Bundle::setMainBundle(std::make_shared<settings_host::Bundle>(
        dir, "org.edvira.settings.EdviraSettings", "libEdviraSettings.so", "EDVEdviraSettingsController"));
}

// A bundle directory in scratch whose privacy document holds content (none: no document at all).
std::filesystem::path bundle_with_document(const TempDir& scratch, const char* name, const char* content)
{
    std::filesystem::path dir = scratch.path() / name;
    std::filesystem::create_directories(dir / "resources");
    if (content != nullptr) {
        std::ofstream(dir / "resources" / "privacyDisclosure.rtf") << content;
    }
    return dir;
}

class PrivacyPage : public ::testing::Test {
protected:
    PrivacyPage()
    {
        ui::ViewController::set_default_view_size({ 768, 1024 });
        EDVInitLog();
        EDVLogDefault()->setSink([this](LogType type, const std::string& line) {
            lines.push_back(std::to_string(static_cast<int>(type)) + " " + line);
        });
    }
    ~PrivacyPage() override
    {
        EDVLogDefault()->setSink(nullptr);
        EDVLogDefault()->setLowestEnabled(LogType::default_level);
    }

    // Loads a new page's view and answers its one subview, the text view.
    std::shared_ptr<ui::TextView> load()
    {
        page = rt::make<EDVEdviraPrivacyController>();
        const auto root = page->view();
        EXPECT_EQ(root->background_color(), "white");
        EXPECT_EQ(root->subviews().size(), 1U);
        return root->subviews().empty() ? nullptr
                                        : std::dynamic_pointer_cast<ui::TextView>(root->subviews()[0]);
    }

    std::shared_ptr<EDVEdviraPrivacyController> page;
    std::vector<std::string> lines;
    TempDir scratch;
};

TEST_F(PrivacyPage, ShowsTheDisclosureWithSixtyPointMarginsThatStayWhenResized)
{
    use_bundle_at(EDVIRA_SETTINGS_BUNDLE_SOURCE);
    const auto text_view = load();
    ASSERT_NE(text_view, nullptr);
    EXPECT_EQ(text_view->frame(), (ui::Rect { { 60, 0 }, { 648, 1024 } }));
    EXPECT_EQ(text_view->autoresizing_mask(), 18U);
    ASSERT_NE(text_view->attributed_text(), nullptr);
    const ui::text::StyledText& text = text_view->attributed_text()->text();
    EXPECT_EQ(text.string().substr(0, text.string().find('\n')), "Classwork & Privacy");
    EXPECT_TRUE(text.runs()[0].style.bold);
    EXPECT_GT(text.string().size(), 1000U);

    page->view()->set_frame({ { 0, 0 }, { 1024, 768 } });
    EXPECT_EQ(text_view->frame(), (ui::Rect { { 60, 0 }, { 904, 768 } }));
    page->view()->set_frame({ { 0, 0 }, { 320, 480 } });
    EXPECT_EQ(text_view->frame(), (ui::Rect { { 60, 0 }, { 200, 480 } }));
    EXPECT_TRUE(lines.empty());
}

TEST_F(PrivacyPage, ADocumentThatCannotBeReadLeavesTheTextViewEmpty)
{
    struct Case {
        const char* name;
        const char* document; // null: the bundle has none
        LogType lowest;
        const char* logged; // the start of the one line, or null for none
    };
    const Case cases[] = {
        { "missing, debug on", nullptr, LogType::debug,
            "2 Failed to create string from RTF file, error: RTF document not read: cannot open file" },
        { "missing, debug off", nullptr, LogType::info, nullptr },
        { "not RTF, debug on", "plain text", LogType::debug,
            "2 Failed to create string from RTF file, error: RTF document not read: not an RTF document (at "
            "byte 0)" },
        { "cut short, debug on", "{\\rtf1 {\\b Title", LogType::debug,
            "2 Failed to create string from RTF file, error: RTF document not read: document ends with 2 "
            "groups open" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        use_bundle_at(bundle_with_document(scratch, c.name, c.document));
        EDVLogDefault()->setLowestEnabled(c.lowest);
        const auto text_view = load();
        ASSERT_NE(text_view, nullptr);
        EXPECT_EQ(text_view->attributed_text(), nullptr);
        EXPECT_EQ(text_view->frame(), (ui::Rect { { 60, 0 }, { 648, 1024 } }));
        if (c.logged == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1U);
            EXPECT_EQ(lines[0].substr(0, std::string(c.logged).size()), c.logged);
        }
    }
}

} // namespace
