#include "accessibility/accessibility.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "accessibility/classes.h"
#include "accessibility/overlay.h"
#include "ui/classes.h"
#include "ui/label.h"

namespace ax {

using namespace rt::literals;

namespace {

// This and the next three wrappers put a free function into the form a runtime method needs: the
// receiver arrives as a reference and is turned into an Id, and the boxed key is unboxed to text.
rt::Id safe_value_for_key(rt::Object& self, const rt::Id& key)
{
    return SafeValueForKey(rt::ref(self), rt::unbox_string(key));
}

rt::Id safe_view_for_key(rt::Object& self, const rt::Id& key)
{
    return SafeUIViewForKey(rt::ref(self), rt::unbox_string(key));
}

bool safe_bool_for_key(rt::Object& self, const rt::Id& key)
{
    return SafeBoolForKey(rt::ref(self), rt::unbox_string(key));
}

rt::Id string_for_label_key_values(rt::Object& self, const rt::Id& key)
{
    return StringForLabelKeyValues(rt::ref(self), rt::unbox_string(key));
}

// Does nothing, but has to be registered on the root class: InformationLoader sends this selector
// to the live instances of installed targets, and one without loading of its own must still
// answer.
void load_accessibility_information(rt::Object&) { }

bool view_is_visible(rt::Object& self)
{
    const auto* view = dynamic_cast<const ui::View*>(&self);
    return view != nullptr && view->is_visible();
}

// Walks by index, holding each subview, so a predicate that changes the tree cannot leave the walk
// on a view that is gone.
rt::Id first_accepted_below(const ui::View& view, const rt::Id& predicate)
{
    for (std::size_t i = 0; i < view.subviews().size(); ++i) {
        const std::shared_ptr<ui::View> subview = view.subviews()[i];
        // Depth first: a subview is offered before its descendants, and those before its next
        // sibling. The view the search starts from is not offered.
        if (rt::call_block<DescendantPredicate>(predicate, subview))
            return subview;
        if (rt::Id found = first_accepted_below(*subview, predicate))
            return found;
    }
    return nullptr;
}

rt::Id find_descendant(rt::Object& self, const rt::Id& predicate)
{
    const auto* view = dynamic_cast<const ui::View*>(&self);
    if (view == nullptr || !predicate)
        return nullptr;
    return first_accepted_below(*view, predicate);
}

// The runtime's members of every object and of every view.
void add_runtime_members()
{
    rt::Class& object = rt::Object::runtime_class();
    object.add_method(rt::make_method<&safe_value_for_key>("safeValueForKey:"));
    object.add_method(rt::make_method<&safe_view_for_key>("safeUIViewForKey:"));
    object.add_method(rt::make_method<&safe_bool_for_key>("safeBoolForKey:"));
    object.add_method(
        rt::make_method<&string_for_label_key_values>("_accessibilityStringForLabelKeyValues:"));
    object.add_method(
        rt::make_method<&load_accessibility_information>("_accessibilityLoadAccessibilityInformation"));
    rt::Class& view = ui::View::runtime_class();
    view.add_method(rt::make_method<&view_is_visible>("_accessibilityViewIsVisible"));
    view.add_method(rt::make_method<&find_descendant>("_accessibilityFindDescendant:"));
}

std::atomic<bool> g_perform_checks { true };

std::mutex g_sink_mutex;
// Call with g_sink_mutex held, and keep the reference no longer than the lock. The default sink is
// made on first use, not during static initialisation, since its constructor reads the dispatch
// clock.
std::shared_ptr<SpeechSink>& sink_locked()
{
    static std::shared_ptr<SpeechSink> sink = std::make_shared<ConsoleSpeechSink>();
    return sink;
}

} // namespace

rt::Id SafeValueForKey(const rt::Id& object, std::string_view key)
{
    return rt::value_for_key(object, key);
}

std::shared_ptr<ui::View> SafeUIViewForKey(const rt::Id& object, std::string_view key)
{
    // A value that is not a view comes back as null, so a caller tests one result for both a
    // missing and a mistyped value.
    return std::dynamic_pointer_cast<ui::View>(rt::value_for_key(object, key));
}

bool SafeBoolForKey(const rt::Id& object, std::string_view key)
{
    return rt::unbox_bool(rt::value_for_key(object, key));
}

rt::Id StringForLabelKeyValues(const rt::Id& object, std::string_view key)
{
    rt::Id value = rt::value_for_key(object, key);
    // A text is returned as it is and a view answers with its label. A null value fails both casts
    // and ends at the last return.
    if (dynamic_cast<const rt::String*>(value.get()) != nullptr)
        return value;
    if (dynamic_cast<const ui::View*>(value.get()) != nullptr)
        return rt::send<rt::Id>(value, "accessibilityLabel"_sel);
    return nullptr;
}

rt::Class* SafeClassFromString(std::string_view name)
{
    return rt::Class::named(name);
}

// The flag is only ever set, never cleared, so the caller must start it at false. A null class or
// object gives null without counting as a failure, even when strict.
rt::Id CastAsClass(const rt::Class* cls, const rt::Id& object, bool strict, bool* failed)
{
    if (cls == nullptr || !object)
        return nullptr;
    if (object->is_kind_of(*cls))
        return object;
    if (strict && failed != nullptr)
        *failed = true;
    return nullptr;
}

rt::Id GetAssociatedObject(const rt::Id& owner, const void* key)
{
    return owner ? rt::get_associated(*owner, key) : nullptr;
}

void SetAssociatedObject(const rt::Id& owner, const void* key, const rt::Id& value)
{
    // Without an owner there is nothing to attach to: the value is dropped here, and
    // GetAssociatedObject answers null.
    if (owner)
        rt::set_associated(*owner, key, value);
}

std::string FormatInteger(std::int64_t value)
{
    return std::to_string(value);
}

bool PerformValidationChecks()
{
    return g_perform_checks.load();
}

void SetPerformValidationChecks(bool perform)
{
    g_perform_checks.store(perform);
}

ConsoleSpeechSink::ConsoleSpeechSink(std::FILE* out)
    : out_(out)
    , start_(dynamic_cast<dispatch::VirtualClock*>(&dispatch::clock()) ? dispatch::TimePoint {}
                                                                       : dispatch::clock().now())
{
}

void ConsoleSpeechSink::speak(std::string_view text)
{
    const double seconds = std::chrono::duration<double>(dispatch::clock().now() - start_).count();
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    std::fprintf(out_, "%.3f speak \"%.*s\"\n", seconds, static_cast<int>(text.size()), text.data());
    // Flushed per line, so the output is there at once even when it goes to a pipe or file.
    std::fflush(out_);
}

void RecordingSpeechSink::speak(std::string_view text)
{
    // Read before waiting for the lock, so the time recorded is that of the call.
    const dispatch::Duration at = dispatch::clock().now().time_since_epoch();
    std::lock_guard lock(mutex_);
    utterances_.push_back({ at, std::string(text) });
}

std::vector<RecordingSpeechSink::Utterance> RecordingSpeechSink::utterances() const
{
    std::lock_guard lock(mutex_);
    return utterances_;
}

std::vector<std::string> RecordingSpeechSink::texts() const
{
    std::vector<std::string> texts;
    // Walks the copy that utterances() makes under the lock; the lock must not be held here as
    // well.
    for (const auto& u : utterances())
        texts.push_back(u.text);
    return texts;
}

namespace {

// Hands out shared ownership and drops the lock, so speaking does not block a change of sink, and
// a sink replaced in the middle of an utterance lives until that call returns.
std::shared_ptr<SpeechSink> current_sink()
{
    std::lock_guard lock(g_sink_mutex);
    return sink_locked();
}

} // namespace

void Speak(std::string_view text)
{
    current_sink()->speak(text);
}

void Speak(std::string_view text, std::string_view language)
{
    current_sink()->speak_in_language(text, language);
}

std::shared_ptr<SpeechSink> SetSpeechSink(std::shared_ptr<SpeechSink> sink)
{
    // Null brings back console output through a new sink. The previous sink is returned, so a
    // caller can restore it later.
    if (!sink)
        sink = std::make_shared<ConsoleSpeechSink>();
    std::lock_guard lock(g_sink_mutex);
    return std::exchange(sink_locked(), std::move(sink));
}

rt::Class& SerialQueue::runtime_class()
{
    static rt::Class& cls = rt::define_class<SerialQueue>("SerialQueue");
    return cls;
}

std::shared_ptr<SerialQueue> MainQueue()
{
    // Each call makes a new wrapper around the same dispatch queue, so two results are different
    // objects.
    return rt::make<SerialQueue>(dispatch::main_queue());
}

rt::Class& DispatchTimer::runtime_class()
{
    static rt::Class& cls = rt::define_class<DispatchTimer>("DispatchTimer",
        rt::method<&DispatchTimer::initWithTargetSerialQueue>("initWithTargetSerialQueue:"),
        rt::method<&DispatchTimer::afterDelay_processBlock>("afterDelay:processBlock:"),
        rt::method<&DispatchTimer::cancel>("cancel"));
    return cls;
}

DispatchTimer::~DispatchTimer()
{
    // The posted closure holds only a weak reference and could not run the block once the timer is
    // gone; cancelling also withdraws its entry from the queue.
    cancel();
}

rt::Id DispatchTimer::initWithTargetSerialQueue(const std::shared_ptr<SerialQueue>& queue)
{
    std::lock_guard lock(mutex_);
    queue_ = queue;
    return rt::ref(*this);
}

namespace {

// A negative or NaN delay is none; one beyond a day is a day, so the sum with the clock never overflows.
dispatch::Duration delay_from_seconds(double seconds)
{
    constexpr double kMaxSeconds = 24.0 * 60 * 60;
    // Negated because every comparison with NaN is false; "seconds <= 0" would let NaN through to
    // the conversion.
    if (!(seconds > 0))
        return dispatch::Duration::zero();
    return std::chrono::duration_cast<dispatch::Duration>(
        std::chrono::duration<double>(std::min(seconds, kMaxSeconds)));
}

} // namespace

// Holds at most one pending block: a new call replaces the one before. Without a target queue the
// call does nothing.
void DispatchTimer::afterDelay_processBlock(double seconds, const rt::Id& block)
{
    std::unique_lock lock(mutex_);
    if (!queue_)
        return;
    dispatch::Queue& queue = queue_->queue();
    const dispatch::TimePoint now = queue.clock().now();
    // A block that rearms its own timer counts from the time it was due, so small delays do not
    // add up. Due at 10.0 s, run at 10.02 s and rearmed for 1 s, it is next due at 11.0 s,
    // provided 0.02 s is within kTimerLeeway; if later than that, it counts from now.
    const dispatch::TimePoint from = firing_due_ && now - *firing_due_ <= kTimerLeeway ? *firing_due_ : now;
    const dispatch::TimePoint due = from + delay_from_seconds(seconds);
    const dispatch::TimerId replaced = std::exchange(pending_, 0);
    const std::uint64_t generation = ++generation_;
    const rt::Weak<DispatchTimer> weak = rt::weak(*this);
    // Posted with the lock held, so begin_firing cannot clear pending_ before the new id is
    // stored. Otherwise a closure that ran at once would leave its spent id behind as pending.
    pending_ = queue.post_at(due, [weak, block, generation, due] {
        const auto timer = weak.lock();
        if (!timer || !timer->begin_firing(generation, due))
            return;
        // Runs without the lock, so the block may rearm or cancel this same timer.
        rt::call_block<ProcessBlock>(block);
        timer->end_firing();
    });
    lock.unlock();
    // The cancel may come too late to stop the old closure; its outdated generation then turns it
    // away in begin_firing.
    if (replaced != 0)
        queue.cancel(replaced);
}

// False when the closure was replaced or cancelled after the queue took it.
bool DispatchTimer::begin_firing(std::uint64_t generation, dispatch::TimePoint due)
{
    std::lock_guard lock(mutex_);
    if (generation != generation_)
        return false;
    // Cleared before the block runs, so inside it is_pending() is false until the block rearms the
    // timer.
    pending_ = 0;
    firing_due_ = due;
    return true;
}

void DispatchTimer::end_firing()
{
    std::lock_guard lock(mutex_);
    // Once the block has returned, a new delay must count from the present and no longer from this
    // due time.
    firing_due_.reset();
}

void DispatchTimer::cancel()
{
    std::unique_lock lock(mutex_);
    const dispatch::TimerId pending = std::exchange(pending_, 0);
    // Raised even when nothing is pending, to stop a closure the queue has taken but that has not
    // begun. A block already running is not interrupted.
    ++generation_;
    const std::shared_ptr<SerialQueue> queue = queue_;
    lock.unlock();
    if (pending != 0 && queue)
        queue->queue().cancel(pending);
}

bool DispatchTimer::is_pending() const
{
    std::lock_guard lock(mutex_);
    return pending_ != 0;
}

rt::Class& AttributedString::runtime_class()
{
    static rt::Class& cls = rt::define_class<AttributedString>("AttributedString",
        rt::class_method<&AttributedString::axAttributedStringWithString>("axAttributedStringWithString:"),
        rt::method<&AttributedString::setAttribute_forKey>("setAttribute:forKey:"));
    return cls;
}

std::shared_ptr<AttributedString> AttributedString::axAttributedStringWithString(const rt::Id& text)
{
    return rt::make<AttributedString>(rt::unbox_string(text));
}

void AttributedString::setAttribute_forKey(const rt::Id& value, const rt::Id& key)
{
    // Setting a key again replaces its value. A null value is stored as an entry, not removed, and
    // counts towards the size that is_equal compares.
    attributes_[rt::unbox_string(key)] = value;
}

rt::Id AttributedString::attribute(std::string_view key) const
{
    auto it = attributes_.find(key);
    return it == attributes_.end() ? nullptr : it->second;
}

bool AttributedString::is_equal(const rt::Object& other) const
{
    const auto* a = dynamic_cast<const AttributedString*>(&other);
    if (a == nullptr || a->text_ != text_ || a->attributes_.size() != attributes_.size())
        return false;
    for (const auto& [key, value] : attributes_) {
        const rt::Id theirs = a->attribute(key);
        // If either value is null, the two match only when both are; otherwise they are compared
        // by content, not by identity.
        if (!value || !theirs ? value != theirs : !value->is_equal(*theirs))
            return false;
    }
    return true;
}

// Lists elements in tree order, a parent's subviews from first to last. A hidden view drops its
// whole subtree, and an element ends the descent: a button that is an element and contains a label
// yields only the button.
std::vector<std::shared_ptr<ui::View>> AccessibilityElements(const std::shared_ptr<ui::View>& root)
{
    std::vector<std::shared_ptr<ui::View>> found;
    if (!root || root->is_hidden())
        return found;
    if (rt::send<bool>(root, "isAccessibilityElement"_sel)) {
        found.push_back(root);
        return found;
    }
    for (const auto& view : root->subviews()) {
        auto below = AccessibilityElements(view);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

support::Status register_classes()
{
    static const support::Status registered = [] {
        if (support::Status status = ui::register_classes(); !status)
            return status;
        add_runtime_members();
        return rt::register_classes({ &SafeOverlay::runtime_class(), &ValidationManager::runtime_class(),
            &InformationLoader::runtime_class(), &DispatchTimer::runtime_class(),
            &AttributedString::runtime_class(), &SerialQueue::runtime_class() });
    }();
    return registered;
}

} // namespace ax
