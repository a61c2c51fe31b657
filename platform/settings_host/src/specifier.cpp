#include "settings_host/specifier.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <unordered_map>

namespace {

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
    if (text.size() < 6 || text.front() != '{' || text.back() != '}') {
        return std::nullopt;
    }
    const char* p = text.data() + 1;
    const char* end = text.data() + text.size() - 1;
    auto parsed = std::from_chars(p, end, start);
    if (parsed.ec != std::errc() || end - parsed.ptr < 3 || parsed.ptr[0] != ',' || parsed.ptr[1] != ' ') {
        return std::nullopt;
    }
    parsed = std::from_chars(parsed.ptr + 2, end, length);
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
    return propertyForKey(std::string_view(rt::unbox_string(key)));
}

namespace {

// The one copy of a property key's text; keys are few, and kept for the life of the process.
// Each thread remembers the keys it has used, so that the shared table's lock is taken once per
// key and thread rather than for every property of every row.
const std::string* interned_key(std::string_view key)
{
    thread_local std::unordered_map<std::string_view, const std::string*> seen;
    if (const auto found = seen.find(key); found != seen.end()) {
        return found->second;
    }
    static std::mutex mutex;
    static std::set<std::string, std::less<>> keys;
    const std::string* interned = nullptr;
    {
        const std::scoped_lock lock(mutex);
        auto found = keys.find(key);
        if (found == keys.end()) {
            found = keys.emplace(key).first;
        }
        interned = &*found;
    }
    seen.emplace(*interned, interned);
    return interned;
}

} // namespace

void Specifier::setProperty(const rt::Id& value, std::string_view key)
{
    const std::scoped_lock lock(mutex_);
    const auto found = std::find_if(
        properties_.begin(), properties_.end(), [&](const auto& entry) { return *entry.first == key; });
    if (found != properties_.end()) {
        if (value) {
            found->second = value;
        } else {
            properties_.erase(found);
        }
    } else if (value) {
        if (properties_.empty()) {
            properties_.reserve(8);
        }
        properties_.emplace_back(interned_key(key), value);
    }
}

rt::Id Specifier::propertyForKey(std::string_view key) const
{
    const std::scoped_lock lock(mutex_);
    const auto found = std::find_if(
        properties_.begin(), properties_.end(), [&](const auto& entry) { return *entry.first == key; });
    return found == properties_.end() ? nullptr : found->second;
}

void Specifier::setButtonAction(const rt::Id& action)
{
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
