/*
 * Builds rows, stores their properties and turns character ranges into text and back. Property
 * keys are interned: each key text has one lasting copy, and a row finds a property by comparing
 * that copy's address. Setting or reading a property therefore first resolves the key under the
 * key table's lock, if it needs a lock at all, and then searches the row under the row's own lock;
 * the two are not held together. Method names arrive as boxed strings and are kept as selectors.
 */
#include "settings_host/specifier.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <deque>
#include <set>

namespace {

// A name that unboxes to empty text means that the row has no such method.
std::optional<rt::Selector> selector_of(const rt::Id& name)
{
    const std::string text = rt::unbox_string(name);
    if (text.empty()) {
        return std::nullopt;
    }
    return rt::Selector::intern(text);
}

} // namespace

std::string StringFromRange(std::size_t start, std::size_t length)
{
    std::string text = "{";
    text += std::to_string(start);
    text += ", ";
    text += std::to_string(length);
    text += '}';
    return text;
}

std::optional<std::pair<std::size_t, std::size_t>> RangeFromString(std::string_view text)
{
    std::size_t start = 0;
    std::size_t length = 0;
    // The shortest valid form, "{0, 0}", has six characters.
    if (text.size() < 6 || text.front() != '{' || text.back() != '}') {
        return std::nullopt;
    }
    const char* p = text.data() + 1;
    const char* end = text.data() + text.size() - 1;
    auto parsed = std::from_chars(p, end, start);
    // At least three characters must remain before the closing brace: the comma, the blank and one
    // digit. Testing that first keeps the two reads after it inside the text.
    if (parsed.ec != std::errc() || end - parsed.ptr < 3 || parsed.ptr[0] != ',' || parsed.ptr[1] != ' ') {
        return std::nullopt;
    }
    parsed = std::from_chars(parsed.ptr + 2, end, length);
    // The second number must end right at the brace, so "{3, 5 }" is refused, as is a number too
    // large for its type.
    if (parsed.ec != std::errc() || parsed.ptr != end) {
        return std::nullopt;
    }
    return std::pair { start, length };
}

rt::Class& WeakReference::runtime_class()
{
    static rt::Class& cls
        = rt::define_class<WeakReference>("WeakReference", rt::method<&WeakReference::object>("object"));
    return cls;
}

rt::Id WeakReference::to(const rt::Id& object)
{
    return rt::make<WeakReference>(object);
}

rt::Class& Specifier::runtime_class()
{
    // propertyForKey is overloaded, so a cast picks the form that takes a boxed key.
    static rt::Class& cls = rt::define_class<Specifier>("Specifier",
        rt::class_method<&Specifier::groupSpecifierWithID>("groupSpecifierWithID:"),
        rt::class_method<&Specifier::groupSpecifierWithID_name>("groupSpecifierWithID:name:"),
        rt::class_method<&Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit>(
            "preferenceSpecifierNamed:target:set:get:detail:cell:edit:"),
        rt::method<static_cast<void (Specifier::*)(const rt::Id&, const rt::Id&)>(
            &Specifier::setProperty_forKey)>("setProperty:forKey:"),
        rt::method<static_cast<rt::Id (Specifier::*)(const rt::Id&) const>(&Specifier::propertyForKey)>(
            "propertyForKey:"),
        rt::method<&Specifier::setButtonAction>("setButtonAction:"), rt::method<&Specifier::name>("name"),
        rt::method<&Specifier::target>("target"), rt::method<&Specifier::cellType>("cellType"),
        rt::method<&Specifier::identifier>("identifier"));
    return cls;
}

std::shared_ptr<Specifier> Specifier::groupSpecifierWithID(const rt::Id& identifier)
{
    return groupSpecifierWithID_name(identifier, nullptr);
}

std::shared_ptr<Specifier> Specifier::groupSpecifierWithID_name(const rt::Id& identifier, const rt::Id& name)
{
    auto row = rt::make<Specifier>();
    row->group_ = true;
    row->name_ = name;
    // A null identifier stores nothing, so identifier() then answers null.
    row->setProperty(identifier, IDKey);
    return row;
}

std::shared_ptr<Specifier> Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
    const rt::Id& name, const rt::Id& target, const rt::Id& set, const rt::Id& get, const rt::Id& detail,
    std::int64_t cell, const rt::Id& /*edit*/)
{
    auto row = rt::make<Specifier>();
    row->name_ = name;
    row->target_ = target;
    row->setter_ = selector_of(set);
    row->getter_ = selector_of(get);
    row->detail_ = detail;
    row->cell_ = cell;
    return row;
}

void Specifier::setProperty_forKey(const rt::Id& value, const rt::Id& key)
{
    setProperty(value, rt::unbox_string(key));
}

rt::Id Specifier::propertyForKey(const rt::Id& key) const
{
    // The unboxed string is a temporary that lives until the call returns, long enough for the
    // view on it.
    return propertyForKey(std::string_view(rt::unbox_string(key)));
}

namespace {

// The one copy of each property key's text, kept for the life of the process: keys are few, and a
// row's properties name them by that copy, so that finding one is a comparison of addresses.
class Keys {
public:
    // The copy of key; made when make is set, else null for a key never kept.
    const std::string* find(std::string_view key, bool make)
    {
        // Callers mostly pass the same constant texts: a small table, indexed by where the text
        // lies and checked against the text itself, answers them without the lock.
        const std::size_t first = slot_of(key.data());
        // Tries four neighbouring slots, wrapping at the end: from 62 these are 62, 63, 0 and 1.
        for (std::size_t i = 0; i < kProbes; ++i) {
            // The address alone proves nothing, as a buffer may since have been reused for another
            // text, so the text is compared too. The acquire pairs with the release below and
            // makes the alias's fields visible.
            if (const Alias* alias = slots_[(first + i) % slots_.size()].load(std::memory_order_acquire);
                alias != nullptr && alias->data == key.data() && *alias->key == key) {
                return alias->key;
            }
        }
        const std::scoped_lock lock(mutex_);
        auto found = keys_.find(key);
        if (found == keys_.end()) {
            // Reading or removing an unknown key must not add it to the set, which never shrinks.
            if (!make) {
                return nullptr;
            }
            found = keys_.emplace(key).first;
        }
        // Texts made afresh for each call (a boxed key unboxed) would fill the table without end.
        if (aliases_.size() < kMostAliases) {
            // When all four slots are taken, the first is overwritten. Its old alias stays in the
            // deque, so a thread that has just loaded the pointer can still use it.
            std::size_t slot = first;
            for (std::size_t i = 0; i < kProbes; ++i) {
                // Relaxed is enough here, since slots are written only under the lock held now.
                if (slots_[(first + i) % slots_.size()].load(std::memory_order_relaxed) == nullptr) {
                    slot = (first + i) % slots_.size();
                    break;
                }
            }
            slots_[slot].store(
                &aliases_.emplace_back(Alias { key.data(), &*found }), std::memory_order_release);
        }
        return &*found;
    }

private:
    // The address is only compared, never read through, as the caller's text may be gone.
    struct Alias {
        const char* data;
        const std::string* key;
    };
    using Slot = std::atomic<const Alias*>;
    // Aliases are never freed, so this bounds their memory. Once it is reached the slots stay as
    // they are, and texts not found there go through the lock.
    static constexpr std::size_t kMostAliases = 1024;
    static constexpr std::size_t kProbes = 4;

    std::size_t slot_of(const char* data) const
    {
        // The shift leaves the top six of 64 bits, a number from 0 to 63; it must change together
        // with the size of slots_.
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(data) * 0x9E3779B97F4A7C15U) >> 58);
    }

    std::array<Slot, 64> slots_ {};
    std::mutex mutex_;
    std::set<std::string, std::less<>> keys_;
    std::deque<Alias> aliases_; // never moved, so the slots may point into it
};

Keys& keys()
{
    // Never destroyed: rows may still name their keys while the process ends.
    static Keys* const kept = new Keys;
    return *kept;
}

} // namespace

// A null value removes the property. Only a real value makes a new key, so removing one never used
// leaves the key table alone.
void Specifier::setProperty(const rt::Id& value, std::string_view key)
{
    const std::string* const kept = keys().find(key, value != nullptr);
    if (kept == nullptr) {
        return; // no row holds a key never kept, so there is nothing to remove
    }
    const std::scoped_lock lock(mutex_);
    const auto found = std::find_if(
        properties_.begin(), properties_.end(), [&](const auto& entry) { return entry.first == kept; });
    if (found != properties_.end()) {
        if (value) {
            found->second = value;
        } else {
            properties_.erase(found);
        }
    } else if (value) {
        // Room for eight at once spares a row with a few properties repeated growth.
        if (properties_.empty()) {
            properties_.reserve(8);
        }
        properties_.emplace_back(kept, value);
    }
}

rt::Id Specifier::propertyForKey(std::string_view key) const
{
    const std::string* const kept = keys().find(key, false);
    if (kept == nullptr) {
        return nullptr;
    }
    const std::scoped_lock lock(mutex_);
    const auto found = std::find_if(
        properties_.begin(), properties_.end(), [&](const auto& entry) { return entry.first == kept; });
    return found == properties_.end() ? nullptr : found->second;
}

void Specifier::setButtonAction(const rt::Id& action)
{
    // Made before locking, so the row's lock covers just the assignment.
    const std::optional<rt::Selector> selector = selector_of(action);
    const std::scoped_lock lock(mutex_);
    button_action_ = selector;
}

std::optional<rt::Selector> Specifier::buttonAction() const
{
    const std::scoped_lock lock(mutex_);
    return button_action_;
}

bool Specifier::isEnabled() const
{
    const rt::Id enabled = propertyForKey(EnabledKey);
    return !enabled || rt::unbox_bool(enabled);
}
