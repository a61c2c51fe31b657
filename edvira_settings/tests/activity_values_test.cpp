// The value texts of the activity page, made from store objects placed on the page directly.
#include "student_fixture.h"

#include "EDVSettingsActivityDetailController.h"

#include "edvira/store.h"

#include <cmath>
#include <limits>

namespace {

using namespace rt::literals;

// Checks the text that the page's five value getters answer, and the null they answer when there
// is nothing to show. value_of puts one item into the page's map under "item", calls a getter by
// name with a row carrying that key, and text_of turns the answer into a string to compare.
// Progress and time come from the activity alone; score, quantity and binary values also need a
// row with a key and an item of the right kind under it.
constexpr double kEpsilon = 1.1920928955078125e-07;
// The boundary cases below sit one double above or below this constant, so the build stops if the
// page's tolerance moves away from it.
static_assert(EDVSettingsActivityValueEpsilon == kEpsilon);
// Ordered comparisons with NaN are false, so it never passes the tolerance: a NaN duration has no
// text, a NaN maximum leaves the score a plain number.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<EDVActivity> make_activity(double progress, double duration)
{
    edvira::ActivityRecord record;
    record.object_id = "act-1";
    record.parent_object_id = "ctx-a";
    record.progress = progress;
    record.duration = duration;
    return std::dynamic_pointer_cast<EDVActivity>(edvira::make_object(record));
}

// One number a fills score, quantity and value_type, and the kind decides which of them matters.
// It must be finite and fit an int64, because casting NaN or a larger value is undefined; b may be
// NaN.
rt::Id make_item(edvira::ObjectType kind, std::string id, double a = 0, double b = 0, bool value = false)
{
    edvira::ItemRecord record;
    record.kind = kind;
    record.object_id = std::move(id);
    record.parent_object_id = "act-1";
    record.score = a;
    record.max_score = b;
    record.quantity = a;
    record.value_type = static_cast<std::int64_t>(a);
    record.value = value;
    return edvira::make_object(record);
}

std::shared_ptr<Specifier> item_row(const rt::Id& key)
{
    auto row = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
        rt::box("Item"), nullptr, nullptr, nullptr, nullptr, TitleValueCell, nullptr);
    if (key) {
        row->setProperty(key, EDVSettingsActivityItemIDKey);
    }
    return row;
}

// A missing value becomes "(null)", so one table of expected strings can hold both texts and
// absent values.
std::string text_of(const rt::Id& value)
{
    return value ? rt::unbox_string(value) : "(null)";
}

class ActivityValues : public StudentPaneTest {
protected:
    // Without an activity the getters answer null, so tests that only place items need this one.
    // detail already exists here, as its initializer runs before this body.
    ActivityValues() { detail->setUserActivity(make_activity(0.5, 60)); }

    // The text that getter answers for one item placed under "item".
    std::string value_of(const char* getter, const rt::Id& item)
    {
        detail->activityItemsByID()["item"] = item;
        return text_of(rt::perform(detail, rt::Selector::intern(getter), { item_row(rt::box("item")) }));
    }

    std::shared_ptr<EDVSettingsActivityDetailController> detail
        = rt::make<EDVSettingsActivityDetailController>();
};

TEST_F(ActivityValues, ProgressAsAPercentage)
{
    // Progress is scaled by 100 and rounded to a whole percent, 0.256 to 25.6 and then 26. It is
    // not clamped, so 1.2 and -0.1 pass through.
    const std::pair<double, const char*> cases[] = {
        { 0.25, "25%" },
        { 0.0, "0%" },
        { 1.0, "100%" },
        { 1.2, "120%" },
        { -0.1, "-10%" },
        { 0.256, "26%" },
    };
    for (const auto& [progress, expected] : cases) {
        SCOPED_TRACE(progress);
        detail->setUserActivity(make_activity(progress, 0));
        EXPECT_EQ(text_of(rt::send<rt::Id>(detail, "progressValue:"_sel, rt::Id {})), expected);
    }
}

TEST_F(ActivityValues, TimeSpentInHoursMinutesAndSeconds)
{
    // 3725 is 3600 + 2 * 60 + 5. Units that come to zero are left out unless nothing else remains,
    // and hours do not roll over into days, so 25 * 3600 stays 25 hours.
    const std::pair<double, const char*> cases[] = {
        { 3725, "1 hour, 2 minutes, 5 seconds" },
        { 25 * 3600, "25 hours" },
        { 59, "59 seconds" },
        // Above the tolerance, however little, a time is shown.
        { std::nextafter(kEpsilon, 1.0), "0 seconds" },
        { kEpsilon, "(null)" },
        { 0, "(null)" },
        { -30, "(null)" },
        { kNaN, "(null)" },
    };
    for (const auto& [duration, expected] : cases) {
        SCOPED_TRACE(duration);
        detail->setUserActivity(make_activity(0, duration));
        EXPECT_EQ(text_of(rt::send<rt::Id>(detail, "timeValue:"_sel, rt::Id {})), expected);
    }
}

TEST_F(ActivityValues, ScoresAsAPercentageOfTheMaximumOrAsTheirNumber)
{
    struct Case {
        double score;
        double max_score;
        const char* expected;
    };
    // A percentage needs a maximum that reaches the tolerance: 3 / 4 gives 75%, while zero, a
    // negative maximum or NaN gives the score itself. Equality is enough here, whereas a duration
    // must exceed the tolerance.
    const Case cases[] = {
        { 3, 4, "75%" },
        { 3, 0, "3" },
        { 12, 10, "120%" },
        { -2, 4, "-50%" },
        { 2.5, -4, "2.5" },
        { 7, kNaN, "7" },
        // A maximum of exactly the tolerance still makes a percentage.
        { kEpsilon, kEpsilon, "100%" },
        { 3, std::nextafter(kEpsilon, 0.0), "3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.score) + " of " + std::to_string(c.max_score));
        EXPECT_EQ(
            value_of("scoreValue:", make_item(edvira::ObjectType::score_item, "s", c.score, c.max_score)),
            c.expected);
    }
}

TEST_F(ActivityValues, QuantitiesAsPlainNumbers)
{
    const std::pair<double, const char*> cases[] = {
        { 7, "7" },
        { 7.5, "7.5" },
        { -0.25, "-0.25" },
        { 1234567, "1234567" },
        { 0.1, "0.1" },
    };
    for (const auto& [quantity, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(value_of("quantityValue:", make_item(edvira::ObjectType::quantity_item, "q", quantity)),
            expected);
    }
}

TEST_F(ActivityValues, BinaryValuesByTheirType)
{
    struct Case {
        double value_type;
        bool value;
        const char* english;
        const char* german;
    };
    // The value type picks a pair of words and the flag picks one of the two. Types 3 and -1 have
    // no pair, so they give null, not a default word.
    const Case cases[] = {
        { 0, true, "True", "Wahr" },
        { 0, false, "False", "Falsch" },
        { 1, true, "Pass", "Bestanden" },
        { 1, false, "Not Yet", "Noch nicht" },
        { 2, true, "Yes", "Ja" },
        { 2, false, "No", "Nein" },
        { 3, true, "(null)", "(null)" },
        { -1, false, "(null)", "(null)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value_type) + (c.value ? " true" : " false"));
        const rt::Id item = make_item(edvira::ObjectType::binary_item, "b", c.value_type, 0, c.value);
        // The preferred language is static state that the previous round left at German, so it is
        // set before each call. Using one item for both shows that the word is chosen when the
        // getter runs.
        settings_host::Bundle::setPreferredLanguage("en");
        EXPECT_EQ(value_of("binaryValue:", item), c.english);
        settings_host::Bundle::setPreferredLanguage("de");
        EXPECT_EQ(value_of("binaryValue:", item), c.german);
    }
}

TEST_F(ActivityValues, NoValueWithoutTheActivityOrTheRightItem)
{
    const rt::Id score = make_item(edvira::ObjectType::score_item, "s", 3, 4);
    const rt::Id quantity = make_item(edvira::ObjectType::quantity_item, "q", 7);
    const rt::Id binary = make_item(edvira::ObjectType::binary_item, "b", 1, 0, true);
    // An item of another kind under the key.
    EXPECT_EQ(value_of("quantityValue:", score), "(null)");
    EXPECT_EQ(value_of("binaryValue:", quantity), "(null)");
    EXPECT_EQ(value_of("scoreValue:", binary), "(null)");
    EXPECT_EQ(value_of("scoreValue:", rt::box("not an item")), "(null)");

    // The last value_of call left a boxed string under the key, which would make the row checks
    // below pass for the wrong reason.
    detail->activityItemsByID()["item"] = score;
    // A row without the key, a key no item has, and a row that is not a row.
    EXPECT_EQ(detail->scoreValue(item_row(nullptr)), nullptr);
    EXPECT_EQ(detail->scoreValue(item_row(rt::box("other"))), nullptr);
    EXPECT_EQ(detail->scoreValue(rt::box("item")), nullptr);
    EXPECT_EQ(text_of(detail->scoreValue(item_row(rt::box("item")))), "75%");

    // This step comes last, since the item checks above need an activity to mean anything.
    detail->setUserActivity(nullptr);
    for (const char* getter :
        { "progressValue:", "timeValue:", "scoreValue:", "quantityValue:", "binaryValue:" }) {
        SCOPED_TRACE(getter);
        EXPECT_EQ(rt::perform(detail, rt::Selector::intern(getter), { item_row(rt::box("item")) }), nullptr);
    }
}

TEST_F(ActivityValues, FormattersAreSharedAndConfiguredOnce)
{
    const auto percent = EDVSettingsActivityDetailController::percentageNumberFormatter();
    const auto durations = EDVSettingsActivityDetailController::timeSpentFormatter();
    EXPECT_EQ(EDVSettingsActivityDetailController::percentageNumberFormatter(), percent);
    EXPECT_EQ(EDVSettingsActivityDetailController::timeSpentFormatter(), durations);
    EXPECT_EQ(percent->numberStyle(), NumberFormatter::Style::percent);
    EXPECT_EQ(durations->unitsStyle(), DateComponentsFormatter::UnitsStyle::full);
    EXPECT_EQ(durations->allowedUnits(), 224U);
    // The formatter and the percentage text can also be had from the class object by selector,
    // with no page involved.
    rt::Class& cls = EDVSettingsActivityDetailController::runtime_class();
    EXPECT_EQ(rt::send<rt::Id>(cls, "percentageNumberFormatter"_sel), percent);
    EXPECT_EQ(text_of(rt::send<rt::Id>(cls, "percentageStringWithProgress:"_sel, 0.25)), "25%");
}

} // namespace
