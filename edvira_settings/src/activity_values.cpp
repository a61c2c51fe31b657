// The value texts of the activity page's rows: progress as a percentage, time spent in hours,
// minutes and seconds, and each item's score, quantity or pass/fail kind of result.
#include "EDVEdviraSettingsController.h"
#include "EDVSettingsActivityDetailController.h"

#include "dispatch/dispatch.h"
#include "foundation/number_text.h"

#include <array>

namespace {

// The localized keys for a binary item's value, by its value type.
struct BinaryTexts {
    std::string_view when_true;
    std::string_view when_false;
};
// The stored value type is the index, so the order of the pairs matters: type 1 with a false value
// reads "Not Yet".
constexpr std::array<BinaryTexts, 3> binary_texts { {
    { "True", "False" },
    { "Pass", "Not Yet" },
    { "Yes", "No" },
} };

} // namespace

std::shared_ptr<NumberFormatter> EDVSettingsActivityDetailController::percentageNumberFormatter()
{
    static dispatch::Once once;
    static std::shared_ptr<NumberFormatter> formatter;
    // The first call builds the formatter and later calls share it, so a caller that changed its
    // style would change it for every percentage on the page.
    once.call([] {
        formatter = rt::make<NumberFormatter>();
        formatter->setNumberStyle(NumberFormatter::Style::percent);
    });
    return formatter;
}

std::shared_ptr<DateComponentsFormatter> EDVSettingsActivityDetailController::timeSpentFormatter()
{
    static dispatch::Once once;
    static std::shared_ptr<DateComponentsFormatter> formatter;
    once.call([] {
        formatter = rt::make<DateComponentsFormatter>();
        formatter->setUnitsStyle(DateComponentsFormatter::UnitsStyle::full);
        formatter->setAllowedUnits(DateComponentsFormatter::hour | DateComponentsFormatter::minute
            | DateComponentsFormatter::second);
    });
    return formatter;
}

// Takes a fraction, not a number of percent: 0.5 becomes "50%".
rt::Id EDVSettingsActivityDetailController::percentageStringWithProgress(double fraction)
{
    return rt::box(percentageNumberFormatter()->string(fraction));
}

// The row argument is ignored, because the value belongs to the activity as a whole; without a
// loaded activity the row has no value.
rt::Id EDVSettingsActivityDetailController::progressValue(const rt::Id&) const
{
    if (!user_activity_) {
        return nullptr;
    }
    return percentageStringWithProgress(user_activity_->progress());
}

rt::Id EDVSettingsActivityDetailController::timeValue(const rt::Id&) const
{
    if (!user_activity_) {
        return nullptr;
    }
    const double duration = user_activity_->duration();
    // The negated comparison also turns away NaN, along with zero, negative and negligibly small
    // durations.
    if (!(duration > EDVSettingsActivityValueEpsilon)) {
        return nullptr;
    }
    // 3725 seconds are 3600 + 120 + 5 and read "1 hour, 2 minutes, 5 seconds".
    return timeSpentFormatter()->stringFromTimeInterval(duration);
}

template <class Item>
std::shared_ptr<Item> EDVSettingsActivityDetailController::itemForRow(const rt::Id& row) const
{
    if (!user_activity_) {
        return nullptr;
    }
    // The row carries just the item's identifier; the item itself is looked up in the map filled
    // when the page was built. A row of another class, a missing identifier or an unknown one
    // gives null.
    const auto item_row = std::dynamic_pointer_cast<Specifier>(row);
    const rt::Id key = item_row ? item_row->propertyForKey(EDVSettingsActivityItemIDKey) : nullptr;
    if (!key) {
        return nullptr;
    }
    const auto found = activity_items_by_id_.find(rt::unbox_string(key));
    if (found == activity_items_by_id_.end()) {
        return nullptr;
    }
    // An item of another kind than the getter expects also comes back as null.
    return std::dynamic_pointer_cast<Item>(found->second);
}

rt::Id EDVSettingsActivityDetailController::scoreValue(const rt::Id& row) const
{
    const auto item = itemForRow<EDVScoreItem>(row);
    if (!item) {
        return nullptr;
    }
    // Guards the division: a score of 3 out of 4 shows "75%", while a score of 5 with a maximum of
    // 0 shows the plain "5".
    if (item->maxScore() >= EDVSettingsActivityValueEpsilon) {
        return percentageStringWithProgress(item->score() / item->maxScore());
    }
    return rt::box(foundation::plain_number_text(item->score()));
}

rt::Id EDVSettingsActivityDetailController::quantityValue(const rt::Id& row) const
{
    const auto item = itemForRow<EDVQuantityItem>(row);
    if (!item) {
        return nullptr;
    }
    return rt::box(foundation::plain_number_text(item->quantity()));
}

rt::Id EDVSettingsActivityDetailController::binaryValue(const rt::Id& row) const
{
    const auto item = itemForRow<EDVBinaryItem>(row);
    // The value type comes from stored data, so both ends are checked before it is used as an
    // index.
    if (!item || item->valueType() < 0 || item->valueType() >= std::ssize(binary_texts)) {
        return nullptr;
    }
    const BinaryTexts& texts = binary_texts[static_cast<std::size_t>(item->valueType())];
    return EDVLocalizedString(item->value() ? texts.when_true : texts.when_false);
}
