// The host's page stack on a page of its own: how it calls a row's getter, setter and button
// action, how often it asks a page for its rows, also across a reload, and what it asks a row's
// cell class and cells.
#include "host.h"

#include "settings_host/table_cell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace settings_host {
namespace {

using namespace rt::literals;

// A page that answers no list until it is ready, then a switch, a value row and a button, and
// records what the host hands its methods.
class ProbePage final : public ListController {
public:
    static rt::Class& runtime_class()
    {
        // The rows below name their getter, setter and action by these selector texts, so each
        // text has to match the one registered here exactly.
        static rt::Class& cls = rt::define_class<ProbePage, ListController>("HostTestProbePage",
            rt::method<&ProbePage::specifiers>("specifiers"), rt::method<&ProbePage::isOn>("isOn:"),
            rt::method<&ProbePage::setOn_specifier>("setOn:specifier:"),
            rt::method<&ProbePage::grade>("grade:"), rt::method<&ProbePage::pressed>("pressed:"));
        return cls;
    }

    rt::Id specifiers()
    {
        // Counts every request, including those answered from the cache, so a test can tell how
        // often the host asked and not just how often rows were built.
        ++asked;
        // Until the test sets ready, nothing is cached and the answer is null. After that the rows
        // are built once and kept until the cache is emptied.
        if (!cachedSpecifiers() && ready) {
            const rt::Id self = rt::ref(*this);
            switch_row = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(rt::box("Sync"),
                self, rt::box("setOn:specifier:"), rt::box("isOn:"), nullptr, SwitchCell, nullptr);
            value_row = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
                rt::box("Grade"), self, nullptr, rt::box("grade:"), nullptr, TitleValueCell, nullptr);
            // The button gets neither setter nor getter; its action is set separately, and a tap
            // on the row calls it.
            button_row = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
                rt::box("Press"), self, nullptr, nullptr, nullptr, ButtonCell, nullptr);
            button_row->setButtonAction(rt::box("pressed:"));
            setCachedSpecifiers(rt::box_list(
                { Specifier::groupSpecifierWithID(rt::box("G")), switch_row, value_row, button_row }));
        }
        return cachedSpecifiers();
    }
    rt::Id isOn(const rt::Id& row)
    {
        // The switch and value getters append to one shared list, so it shows the order in which
        // the host read the rows as well as how often.
        getter_rows.push_back(row);
        return rt::box(on);
    }
    // The new value comes first and the row second, in the order of the parts of
    // "setOn:specifier:".
    void setOn_specifier(const rt::Id& value, const rt::Id& row)
    {
        on = rt::unbox_bool(value);
        setter_row = row;
    }
    rt::Id grade(const rt::Id& row)
    {
        getter_rows.push_back(row);
        return rt::box("B+");
    }
    void pressed(const rt::Id& row) { pressed_row = row; }

    bool ready = false;
    bool on = false;
    int asked = 0;
    std::shared_ptr<Specifier> switch_row;
    std::shared_ptr<Specifier> value_row;
    std::shared_ptr<Specifier> button_row;
    std::vector<rt::Id> getter_rows;
    rt::Id setter_row;
    rt::Id pressed_row;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stream allocates and grows the buffer itself. The two variables are brought up to
        // date only when the stream is flushed or closed.
        out = open_memstream(&buffer, &size);
        host = std::make_shared<Host>(out);
        page = rt::make<ProbePage>();
        host->open(page);
    }
    void TearDown() override
    {
        // The order matters: the host is closed while its output stream is still open, and the
        // buffer is freed only after fclose, which may still write to it.
        host->close();
        std::fclose(out);
        std::free(buffer);
    }

    // The step's failure message, or "" when it ran.
    std::string run(Step::Kind kind, int row = 0)
    {
        Step step;
        step.kind = kind;
        step.row = row;
        return host->perform(step).message();
    }
    // What the host has written since the last call.
    std::string shown()
    {
        std::fflush(out);
        std::string text(buffer + taken, size - taken);
        taken = size;
        return text;
    }

    char* buffer = nullptr;
    std::size_t size = 0;
    // How much of the buffer earlier calls to shown() have returned. It only moves forward, so
    // each call gives just the newer output.
    std::size_t taken = 0;
    std::FILE* out = nullptr;
    std::shared_ptr<Host> host;
    std::shared_ptr<ProbePage> page;
};

TEST_F(HostTest, CallsGetterSetterAndActionWithTheRow)
{
    // Set before the first show, since the page answers no list until then.
    page->ready = true;
    run(Step::Kind::show);
    EXPECT_EQ(shown(),
        "[HostTestProbePage]\n"
        "  group\n"
        "    1  switch  \"Sync\"  value: off  enabled\n"
        "    2  value  \"Grade\"  value: \"B+\"  enabled\n"
        "    3  button  \"Press\"  enabled\n");
    // One show calls each getter exactly once, from top to bottom. The button has no getter and so
    // adds nothing.
    EXPECT_EQ(page->getter_rows, (std::vector<rt::Id> { page->switch_row, page->value_row }));

    // The switch starts off, so toggling passes true to the setter, along with the row that was
    // toggled.
    EXPECT_EQ(run(Step::Kind::toggle, 1), "");
    EXPECT_TRUE(page->on);
    EXPECT_EQ(page->setter_row, page->switch_row);
    EXPECT_EQ(run(Step::Kind::tap, 3), "");
    EXPECT_EQ(page->pressed_row, page->button_row);
    EXPECT_EQ(run(Step::Kind::toggle, 2), "row 2 is not a switch");

    page->on = false; // the stored setting went back; only a row reload shows it
    run(Step::Kind::show);
    EXPECT_NE(shown().find("value: on"), std::string::npos);
    // Reloading the row makes the host call its getter again. The show before this still printed
    // the value read earlier.
    rt::send(page, "reloadSpecifier:"_sel, rt::Id(page->switch_row));
    run(Step::Kind::show);
    EXPECT_NE(shown().find("value: off"), std::string::npos);
}

// A disabled switch is neither toggled nor tapped: the host says so and its setter is not called.
TEST_F(HostTest, LeavesADisabledSwitchAsItIs)
{
    page->ready = true;
    run(Step::Kind::show);
    shown();
    page->switch_row->setProperty(rt::box(false), EnabledKey);
    for (const Step::Kind kind : { Step::Kind::toggle, Step::Kind::tap }) {
        EXPECT_EQ(run(kind, 1), "");
        EXPECT_EQ(shown(), "  row 1 is disabled\n");
        EXPECT_FALSE(page->on);
        EXPECT_EQ(page->setter_row, nullptr);
    }
}

TEST_F(HostTest, AsksForRowsOnlyUntilAListComes)
{
    // Opening the page in SetUp does not ask for rows, so this show makes the first request and
    // the next one the second.
    run(Step::Kind::show);
    EXPECT_EQ(shown(), "[HostTestProbePage]\n  (no rows yet)\n");
    run(Step::Kind::show);
    EXPECT_EQ(page->asked, 2) << "a page with no list is asked again";

    // The reload itself asks once, making 3. The answer is null again, so the show after it has to
    // ask too, making 4.
    run(Step::Kind::reload);
    EXPECT_EQ(page->asked, 3) << "the host asked again for the rows the reload had just answered";
    run(Step::Kind::show);
    EXPECT_EQ(page->asked, 4);

    page->ready = true;
    // This reload makes the fifth request and gets a list. The two shows that follow use it, so
    // the count stays at 5.
    run(Step::Kind::reload);
    run(Step::Kind::show);
    run(Step::Kind::show);
    EXPECT_EQ(page->asked, 5);
    EXPECT_NE(shown().find("\"Sync\""), std::string::npos);
}

// A served screen holds a window of each long group and takes the other rows by range: only the rows
// shown get cells, and a range names its list, which is the top page's, and lies inside it.
TEST_F(HostTest, ShowsAWindowAndRangesOfTheTopPagesGroups)
{
    page->ready = true;
    const SettingsScreen screen = host->screen(2);
    ASSERT_EQ(screen.groups.size(), 1U);
    const ScreenGroup& group = screen.groups[0];
    EXPECT_EQ(group.row_count, 3U);
    ASSERT_EQ(group.rows.size(), 2U);
    EXPECT_TRUE(group.windowed());
    EXPECT_EQ(group.rows[1].title, "Grade");
    EXPECT_NE(host->cell(2), nullptr);
    EXPECT_EQ(host->cell(3), nullptr) << "a row outside the window got a cell";

    const std::optional<ScreenGroup> range = host->rows(group.list, 1, 2);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 1U);
    EXPECT_EQ(range->row_count, 3U);
    ASSERT_EQ(range->rows.size(), 2U);
    EXPECT_EQ(range->rows[0].number, 2);
    EXPECT_EQ(range->rows[1].title, "Press");
    EXPECT_EQ(range->rows[1].number, 3);
    EXPECT_NE(host->cell(3), nullptr);

    struct Case {
        std::string list;
        std::size_t from;
        std::size_t count;
    };
    const Case refused[] = { { group.list, 3, 1 }, { group.list, 2, 2 }, { group.list, 0, 0 },
        { group.list, 1, static_cast<std::size_t>(-1) }, { group.list + "0", 0, 1 }, { "", 0, 1 },
        { group.list + ".", 0, 1 }, { "x" + group.list, 0, 1 } };
    for (const Case& c : refused) {
        EXPECT_FALSE(host->rows(c.list, c.from, c.count)) << c.list << " " << c.from << " " << c.count;
    }

    // A reload of the rows, or of one row, may change rows outside the window: the list says so.
    const std::uint64_t before = group.revision;
    run(Step::Kind::reload);
    const std::uint64_t reloaded = host->screen(2).groups[0].revision;
    EXPECT_NE(reloaded, before);
    rt::send(page, "reloadSpecifier:"_sel, rt::Id(page->button_row));
    EXPECT_NE(host->screen(2).groups[0].revision, reloaded);

    // Another page on top: the lists of the page below are not on the screen.
    const auto above = rt::make<ProbePage>();
    above->ready = true;
    host->open(above);
    EXPECT_FALSE(host->rows(group.list, 0, 1));
    EXPECT_TRUE(host->rows(host->screen().groups[0].list, 0, 3));
}

// A cell class that records, in order, each class and instance operation the host asks of it.
// Its style, height and canReload answer are set by the test; a refresh shows the row's
// "probeDetail" as the detail line.
class ProbeCell final : public TableCell {
public:
    static rt::Class& runtime_class()
    {
        // Only the operations to be recorded are registered again; the labels and the specifier
        // still come from TableCell.
        static rt::Class& cls = rt::define_class<ProbeCell, TableCell>("HostTestProbeCell",
            rt::class_method<&ProbeCell::cellStyle>("cellStyle"),
            rt::class_method<&ProbeCell::defaultCellHeight>("defaultCellHeight"),
            rt::method<&ProbeCell::canReload>("canReload"),
            rt::method<&ProbeCell::refreshCellContentsWithSpecifier>("refreshCellContentsWithSpecifier:"));
        return cls;
    }

    // Style and height are asked of the class, with no cell at hand, which is why the record and
    // the answers are static members.
    static std::int64_t cellStyle()
    {
        asked.emplace_back("cellStyle");
        return style;
    }
    static double defaultCellHeight()
    {
        asked.emplace_back("defaultCellHeight");
        return height;
    }
    bool canReload() const
    {
        asked.emplace_back("canReload");
        return reloads;
    }
    void refreshCellContentsWithSpecifier(const rt::Id& row)
    {
        asked.emplace_back("refreshCellContentsWithSpecifier:");
        // Starts the lookup at TableCell, so its own refresh runs and sets the title and the
        // specifier. An ordinary send would come back to this method without end.
        rt::send_super(TableCell::runtime_class(), *this, "refreshCellContentsWithSpecifier:"_sel, row);
        // The cast is not checked, so the row must be a Specifier. A row without "probeDetail"
        // sets the detail text to null.
        detailTextLabel()->setText(std::dynamic_pointer_cast<Specifier>(row)->propertyForKey("probeDetail"));
    }

    // Shared by all cells of the class and kept from one test to the next, so HostCellTest puts
    // all four members back in its SetUp.
    static inline std::vector<std::string> asked;
    static inline std::int64_t style = TableCellStyleSubtitle;
    static inline double height = TableViewAutomaticDimension;
    static inline bool reloads = false;
};

// A page with a row whose cell is a ProbeCell and a row with the host's own cell.
class CellPage final : public ListController {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<CellPage, ListController>(
            "HostTestCellPage", rt::method<&CellPage::specifiers>("specifiers"));
        return cls;
    }

    rt::Id specifiers()
    {
        if (!cachedSpecifiers()) {
            probe_row = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
                rt::box("Probe"), nullptr, nullptr, nullptr, nullptr, LinkListCell, nullptr);
            // The row carries the class itself, not its name or an instance, and the host makes
            // the cell from it. The plain row below has no such property and gets a TableCell.
            probe_row->setProperty(rt::ref(ProbeCell::runtime_class()), CellClassKey);
            probe_row->setProperty(rt::box("first"), "probeDetail");
            plain_row = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
                rt::box("Plain"), nullptr, nullptr, nullptr, nullptr, LinkListCell, nullptr);
            setCachedSpecifiers(
                rt::box_list({ Specifier::groupSpecifierWithID(rt::box("G")), probe_row, plain_row }));
        }
        return cachedSpecifiers();
    }

    std::shared_ptr<Specifier> probe_row;
    std::shared_ptr<Specifier> plain_row;
};

class HostCellTest : public HostTest {
protected:
    void SetUp() override
    {
        // The base SetUp opens the stream, the host and the probe page first; the cell page is
        // then opened on that same host and is the one the steps act on.
        HostTest::SetUp();
        // The static answers are reset before the cell page is opened, so nothing left over from
        // an earlier test can reach its cells.
        ProbeCell::asked.clear();
        ProbeCell::style = TableCellStyleSubtitle;
        ProbeCell::height = TableViewAutomaticDimension;
        ProbeCell::reloads = false;
        host->open(cell_page);
    }

    std::shared_ptr<CellPage> cell_page = rt::make<CellPage>();
};

TEST_F(HostCellTest, TakesStyleAndHeightFromTheCellClass)
{
    struct Case {
        std::int64_t style;
        double height;
        const char* probe_line;
    };
    const Case cases[] = {
        { TableCellStyleSubtitle, TableViewAutomaticDimension,
            "    1  link  \"Probe\"  subtitle: \"first\"  enabled\n" },
        { TableCellStyleSubtitle, 60.0, "    1  link  \"Probe\"  subtitle: \"first\"  enabled\n" },
        // These styles have no line beneath the title: the detail text is not shown.
        { TableCellStyleDefault, TableViewAutomaticDimension, "    1  link  \"Probe\"  enabled\n" },
        { TableCellStyleValue1, 52.0, "    1  link  \"Probe\"  enabled\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        ProbeCell::style = c.style;
        ProbeCell::height = c.height;
        // Cleared for each case, so the list compared below holds only what this case's reload and
        // show asked for.
        ProbeCell::asked.clear();
        run(Step::Kind::reload);
        run(Step::Kind::show);
        EXPECT_EQ(shown(),
            std::string("[HostTestCellPage]\n  group\n") + c.probe_line
                + "    2  link  \"Plain\"  enabled\n");
        // A new cell takes one call of each kind, in this order. canReload is missing because
        // reloading the whole page makes new cells without asking the old ones.
        EXPECT_EQ(ProbeCell::asked,
            (std::vector<std::string> {
                "cellStyle", "defaultCellHeight", "refreshCellContentsWithSpecifier:" }));
        // Cells are numbered like the printed rows, so the group is not counted: 1 is the probe
        // row and 2 the plain one.
        ASSERT_NE(host->cell(1), nullptr);
        EXPECT_EQ(host->cell(1)->style, c.style);
        EXPECT_EQ(host->cell(1)->height, c.height);
        EXPECT_TRUE(host->cell(1)->view->is_kind_of(ProbeCell::runtime_class()));

        // A row without a cell class gets the host's own cell and what TableCell answers.
        ASSERT_NE(host->cell(2), nullptr);
        // Compares the class object itself, so a subclass of TableCell would not pass here,
        // whereas is_kind_of above would accept one.
        EXPECT_EQ(&host->cell(2)->view->isa(), &TableCell::runtime_class());
        EXPECT_EQ(host->cell(2)->style, TableCellStyleDefault);
        EXPECT_EQ(host->cell(2)->height, TableCell::defaultCellHeight());
    }
}

TEST_F(HostCellTest, ReloadedRowRefreshesItsCellInPlaceOnlyWhenTheCellCanReload)
{
    struct Case {
        bool reloads;
        std::vector<std::string> asked; // on reloading the row
        bool same_cell;
    };
    // The host asks canReload first in both cases. On true it refills the cell it has; on false it
    // makes another, which means asking the class for style and height again before the refresh.
    const Case cases[] = {
        { true, { "canReload", "refreshCellContentsWithSpecifier:" }, true },
        { false, { "canReload", "cellStyle", "defaultCellHeight", "refreshCellContentsWithSpecifier:" },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reloads);
        ProbeCell::reloads = c.reloads;
        run(Step::Kind::reload);
        cell_page->probe_row->setProperty(rt::box("first"), "probeDetail");
        run(Step::Kind::show);
        // Holding the old cell keeps it alive through the reload, so a new cell cannot be given
        // the same address and pass for the old one.
        const rt::Id before = host->cell(1)->view;
        // Throws away the output so far, so that later searches see only what is printed from here
        // on.
        shown();

        ProbeCell::asked.clear();
        run(Step::Kind::show);
        EXPECT_TRUE(ProbeCell::asked.empty()) << "a show refilled a cell whose row was not reloaded";

        cell_page->probe_row->setProperty(rt::box("second"), "probeDetail");
        rt::send(cell_page, "reloadSpecifier:"_sel, rt::Id(cell_page->probe_row));
        // Checked before any show, so the cell must have been refilled or replaced while the
        // reload message was being handled.
        EXPECT_EQ(ProbeCell::asked, c.asked);
        EXPECT_EQ(host->cell(1)->view == before, c.same_cell);
        shown();
        run(Step::Kind::show);
        // Whether the cell was kept or replaced, the next show must print the new detail text.
        EXPECT_NE(shown().find("subtitle: \"second\""), std::string::npos);
    }
}

} // namespace
} // namespace settings_host
