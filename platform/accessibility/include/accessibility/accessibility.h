// The accessibility runtime's calls for plug-ins: safe member readers, casts and class lookup,
// associated objects, integer texts, speech, a one-closure timer on a serial queue, attributed strings
// and the trait bits. Overlays and their installation are in accessibility/overlay.h.
//
// Main thread, like everything an overlay does, except where a comment says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/dispatch.h"
#include "runtime/runtime.h"
#include "ui/view.h"

namespace ax {

// Bits of the trait mask, and the attribute key of text to be read as minutes and seconds.
inline constexpr std::uint64_t TraitButton = ui::kTraitButton;
inline constexpr std::uint64_t TraitSelected = ui::kTraitSelected;
inline constexpr std::string_view TokenDurationTimeMMSS = "DurationTimeMMSS";

// Closure types of a view's label, traits and value closures (see ui/view.h), of the four closures of
// a validation request, and of a timer's closure.
using LabelBlock = ui::LabelBlock;
using TraitsBlock = ui::TraitsBlock;
using ValueBlock = ui::ValueBlock;
using ValidationBlock = bool(const rt::Id& manager);
using InstallationBlock = void(const rt::Id& manager);
using ProcessBlock = void();

// Runtime methods this library adds: to every object, the four readers below and a
// "_accessibilityLoadAccessibilityInformation" that does nothing (so an overlay's base call always
// reaches something); to every view, "_accessibilityViewIsVisible" (not hidden, nor any view above
// it) and "_accessibilityFindDescendant:" (a block of DescendantPredicate; answers the first
// descendant, depth first and each view before its subviews, for which it answers true, or null).
using DescendantPredicate = bool(const rt::Id& view);

// Safe readers, also runtime methods of every object: "safeValueForKey:", "safeUIViewForKey:",
// "safeBoolForKey:" and "_accessibilityStringForLabelKeyValues:". A member is read by name, a method
// without arguments first, then an instance variable; a missing member, or a value of the wrong kind,
// reads as null or false.
rt::Id SafeValueForKey(const rt::Id& object, std::string_view key);
std::shared_ptr<ui::View> SafeUIViewForKey(const rt::Id& object, std::string_view key);
bool SafeBoolForKey(const rt::Id& object, std::string_view key);
// The spoken text of the member under key: a text member as it is, a view's accessibilityLabel (sent,
// so an overlay's answer counts), null for anything else.
rt::Id StringForLabelKeyValues(const rt::Id& object, std::string_view key);

// The class of this name, or null when none is loaded.
rt::Class* SafeClassFromString(std::string_view name);

// Gives object when it is an instance of cls (or of a subclass). Otherwise it gives null, and, when
// strict is true, reports the failure through *failed. A null object (or a null class) gives null
// and reports nothing: there is nothing of the wrong class.
rt::Id CastAsClass(const rt::Class* cls, const rt::Id& object, bool strict, bool* failed);

// Associated objects: a value held by owner under a key private to the caller (the address of a
// static of its own), released with the owner.
rt::Id GetAssociatedObject(const rt::Id& owner, const void* key);
void SetAssociatedObject(const rt::Id& owner, const void* key, const rt::Id& value);

// The decimal text of a signed integer, as it is spoken: "3", "-1".
std::string FormatInteger(std::int64_t value);

// Whether overlays run their checks when installed: true unless the host turned checks off.
bool PerformValidationChecks();
void SetPerformValidationChecks(bool perform);

// Speech goes to the sink the host chose. Speak() hands the text over at once, on the calling thread.
class SpeechSink {
public:
    virtual ~SpeechSink() = default;
    virtual void speak(std::string_view text) = 0;
    // The text in a language (a tag such as "de" or "en-GB"); a sink without voices speaks it as any other.
    virtual void speak_in_language(std::string_view text, std::string_view /*language*/) { speak(text); }
};

// Prints each text on its own line, after the clock's time in seconds with three decimals:
// 3.000 speak "0". Times count from the sink's making on a real clock, from zero on a virtual one.
class ConsoleSpeechSink final : public SpeechSink {
public:
    explicit ConsoleSpeechSink(std::FILE* out = stdout);
    void speak(std::string_view text) override;

private:
    std::FILE* out_;
    dispatch::TimePoint start_;
};

// Keeps what was spoken and when, for tests. Any thread.
class RecordingSpeechSink final : public SpeechSink {
public:
    struct Utterance {
        dispatch::Duration at; // since the clock's zero
        std::string text;
        friend bool operator==(const Utterance&, const Utterance&) = default;
    };
    void speak(std::string_view text) override;
    std::vector<Utterance> utterances() const;
    std::vector<std::string> texts() const;

private:
    mutable std::mutex mutex_;
    std::vector<Utterance> utterances_;
};

void Speak(std::string_view text);
// Speaks text in language when the sink has a voice for it, else as Speak() does.
void Speak(std::string_view text, std::string_view language);
// Installs sink (null restores the console sink) and answers the one it replaced.
std::shared_ptr<SpeechSink> SetSpeechSink(std::shared_ptr<SpeechSink> sink);

// A serial queue as an object, for "initWithTargetSerialQueue:".
class SerialQueue final : public rt::Object {
public:
    static rt::Class& runtime_class();
    explicit SerialQueue(dispatch::Queue& queue)
        : queue_(&queue)
    {
    }
    dispatch::Queue& queue() const { return *queue_; }

private:
    dispatch::Queue* queue_;
};
// The process's main queue as an object.
std::shared_ptr<SerialQueue> MainQueue();

// Runs one closure after a delay on its serial queue. It holds at most one pending closure: a new
// "afterDelay:processBlock:" replaces the one pending, so two countdowns on one timer never interleave,
// and "cancel" drops it. The delay counts from the call, so a step that ran late (its queue held up)
// pushes the next one back by as much. Only a closure that asks its own timer for the next step within
// kTimerLeeway of its due time counts from that due time instead, so a chain that keeps to time does not
// gather the queue's wake-up latency step by step. Destroying the timer drops what is pending.
inline constexpr dispatch::Duration kTimerLeeway = std::chrono::milliseconds(1);

class DispatchTimer final : public rt::Object {
public:
    static rt::Class& runtime_class();
    ~DispatchTimer() override;

    rt::Id initWithTargetSerialQueue(const std::shared_ptr<SerialQueue>& queue); // initWithTargetSerialQueue:
    void afterDelay_processBlock(double seconds, const rt::Id& block); // afterDelay:processBlock:
    void cancel(); // cancel
    bool is_pending() const;

private:
    bool begin_firing(std::uint64_t generation, dispatch::TimePoint due);
    void end_firing();

    mutable std::mutex mutex_;
    std::shared_ptr<SerialQueue> queue_;
    dispatch::TimerId pending_ = 0; // 0: none
    std::uint64_t generation_ = 0; // of the closure pending; a replacement or a cancel moves it on
    std::optional<dispatch::TimePoint> firing_due_; // while its closure runs
};

// Text with attributes over its whole length.
class AttributedString final : public rt::Object {
public:
    static rt::Class& runtime_class();
    explicit AttributedString(std::string text)
        : text_(std::move(text))
    {
    }

    static std::shared_ptr<AttributedString> axAttributedStringWithString(
        const rt::Id& text); // +axAttributedStringWithString:
    void setAttribute_forKey(const rt::Id& value, const rt::Id& key); // setAttribute:forKey:

    const std::string& string() const { return text_; }
    rt::Id attribute(std::string_view key) const;
    const rt::Map::Entries& attributes() const { return attributes_; }
    std::string description() const override { return text_; }
    bool is_equal(const rt::Object& other) const override;

private:
    std::string text_;
    rt::Map::Entries attributes_;
};

// The elements a screen reader finds under root, in reading order: every visible view whose
// isAccessibilityElement answers true (asked by a send), without looking inside an element.
std::vector<std::shared_ptr<ui::View>> AccessibilityElements(const std::shared_ptr<ui::View>& root);

} // namespace ax
