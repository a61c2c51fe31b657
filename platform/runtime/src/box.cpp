/*
 * Turns plain values into runtime objects and back. The box functions build their objects through
 * make, which asks the type's runtime_class() for its class; the first such call registers that
 * class through value_class. The unbox and as_ functions go by the C++ type of the object, found
 * with dynamic_cast, and answer zero, empty or null for a type they do not take, so callers get no
 * error. Lists and maps print and compare by calling the same virtual methods on their elements,
 * with null elements handled by two small helpers.
 */
#include <cmath>
#include <cstdio>
#include <ctime>

#include "runtime/message.h"

namespace rt {

namespace {
// Values are made in great numbers and never visited by class. Being the runtime's own, their names are
// known from the start.
template <class T> Class& value_class(std::string_view name)
{
    Class::Factory factory = nullptr;
    // A type without a default constructor keeps a null factory, since the lambda below would not
    // compile for it.
    if constexpr (std::is_default_constructible_v<T>) {
        factory = []() -> Id { return std::make_shared<T>(); };
    }
    Class& cls = Class::define_cxx(name, &Object::runtime_class(), std::type_index(typeid(T)), factory, true);
    // This runs inside the static initializer of runtime_class(), before make can note the first
    // instance, so no value ever enters an instance list.
    cls.keep_no_instances();
    return cls;
}
} // namespace

Class& Boolean::runtime_class()
{
    // The local static makes the registration happen once, even when several threads make the
    // first call together.
    static Class& cls = value_class<Boolean>("Boolean");
    return cls;
}
Class& Number::runtime_class()
{
    static Class& cls = value_class<Number>("Number");
    return cls;
}
Class& String::runtime_class()
{
    static Class& cls = value_class<String>("String");
    return cls;
}
Class& Date::runtime_class()
{
    static Class& cls = value_class<Date>("Date");
    return cls;
}
Class& List::runtime_class()
{
    static Class& cls = value_class<List>("List");
    return cls;
}
Class& Map::runtime_class()
{
    static Class& cls = value_class<Map>("Map");
    return cls;
}
Class& Block::runtime_class()
{
    static Class& cls = value_class<Block>("Block");
    return cls;
}

bool Boolean::is_equal(const Object& other) const
{
    // The cast fails for a Number, so a true Boolean does not equal the number 1 even though
    // unbox_int reads both as 1.
    const auto* b = dynamic_cast<const Boolean*>(&other);
    return b != nullptr && b->value_ == value_;
}

std::int64_t Number::int_value() const
{
    switch (kind_) {
    case Kind::signed_integer:
        return i_;
    case Kind::unsigned_integer:
        // Values above the signed maximum wrap: 2^64 - 1 reads as -1.
        return static_cast<std::int64_t>(u_);
    case Kind::floating:
        // NaN and the infinities have no integer value and read as 0; a fraction is cut toward
        // zero, so -2.7 gives -2.
        return std::isfinite(d_) ? static_cast<std::int64_t>(d_) : 0;
    }
    return 0;
}

std::uint64_t Number::unsigned_value() const
{
    switch (kind_) {
    case Kind::signed_integer:
        return static_cast<std::uint64_t>(i_);
    case Kind::unsigned_integer:
        return u_;
    case Kind::floating:
        // A negative floating value reads as 0, whereas a negative signed integer wraps in the
        // case above: -1.0 gives 0, but integer -1 gives 2^64 - 1.
        return std::isfinite(d_) && d_ >= 0 ? static_cast<std::uint64_t>(d_) : 0;
    }
    return 0;
}

double Number::double_value() const
{
    switch (kind_) {
    case Kind::signed_integer:
        return static_cast<double>(i_);
    case Kind::unsigned_integer:
        return static_cast<double>(u_);
    case Kind::floating:
        return d_;
    }
    return 0;
}

std::string Number::description() const
{
    switch (kind_) {
    case Kind::signed_integer:
        return std::to_string(i_);
    case Kind::unsigned_integer:
        return std::to_string(u_);
    case Kind::floating: {
        char text[32];
        // Seventeen significant digits let the text be read back to the same double, at the price
        // of 0.1 printing as 0.10000000000000001. The longest result, with sign and a three-digit
        // exponent, is 24 characters, so it fits.
        std::snprintf(text, sizeof text, "%.17g", d_);
        return text;
    }
    }
    return {};
}

bool Number::is_equal(const Object& other) const
{
    const auto* n = dynamic_cast<const Number*>(&other);
    if (n == nullptr)
        return false;
    // One floating side makes the comparison floating, so integer 2 equals 2.0, and a NaN does not
    // equal even itself.
    if (kind_ == Kind::floating || n->kind_ == Kind::floating)
        return double_value() == n->double_value();
    return int_value() == n->int_value() && unsigned_value() == n->unsigned_value();
}

bool String::is_equal(const Object& other) const
{
    const auto* s = dynamic_cast<const String*>(&other);
    return s != nullptr && s->value_ == value_;
}

double Date::seconds_since_1970() const
{
    return value_.time_since_epoch().count();
}

std::string Date::description() const
{
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps times before 1970 in the second that contains them:
    // -0.5 becomes -1, printed as 1969-12-31T23:59:59Z.
    const double seconds = std::floor(value_.time_since_epoch().count());
    // Beyond some 29 million years either way the calendar arithmetic below would overflow.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.2e14) {
        return "(a date out of range)";
    }
    const auto whole = static_cast<std::int64_t>(seconds);
    // The day is rounded down too, so in_day stays within 0 to 86399. For -1 the day is -1 and
    // in_day is -1 + 86400 = 86399, which is 23:59:59.
    const sys_days day = floor<days>(sys_seconds(std::chrono::seconds(whole)));
    const year_month_day date(day);
    const std::int64_t in_day = whole - std::int64_t { day.time_since_epoch().count() } * 86400;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));
    return text;
}

bool Date::is_equal(const Object& other) const
{
    const auto* d = dynamic_cast<const Date*>(&other);
    // Compares the full time value, so two dates within the same second can print alike and still
    // be unequal.
    return d != nullptr && d->value_ == value_;
}

namespace {
bool same(const Id& a, const Id& b)
{
    // With at least one side null, the pointer comparison is true only when both are, and is_equal
    // is never called through a null.
    if (!a || !b)
        return a == b;
    return a->is_equal(*b);
}
std::string describe(const Id& value)
{
    return value ? value->description() : "null";
}
} // namespace

std::string List::description() const
{
    std::string text = "(";
    for (std::size_t i = 0; i < items_.size(); ++i)
        text += (i ? ", " : "") + describe(items_[i]);
    return text + ")";
}

bool List::is_equal(const Object& other) const
{
    const auto* l = dynamic_cast<const List*>(&other);
    // Equal sizes are settled first, so the loop can index both lists with one counter.
    if (l == nullptr || l->items_.size() != items_.size())
        return false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (!same(items_[i], l->items_[i]))
            return false;
    }
    return true;
}

Id Map::get(std::string_view key) const
{
    auto it = entries_.find(key);
    // A missing key and a key stored with a null value both answer null; the caller cannot tell
    // them apart here.
    return it == entries_.end() ? nullptr : it->second;
}

std::string Map::description() const
{
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : entries_) {
        text += (first ? "" : ", ") + key + " = " + describe(value);
        first = false;
    }
    return text + "}";
}

bool Map::is_equal(const Object& other) const
{
    const auto* m = dynamic_cast<const Map*>(&other);
    if (m == nullptr || m->entries_.size() != entries_.size())
        return false;
    for (const auto& [key, value] : entries_) {
        auto it = m->entries_.find(key);
        // The end test must come first, because it->second may be read only for a key that was
        // found. A key with a null value therefore differs from an absent key.
        if (it == m->entries_.end() || !same(value, it->second))
            return false;
    }
    return true;
}

// Booleans are immutable, so every box of one value is the same object.
Id box(bool value)
{
    // Both objects are made on the first call, whichever value it asks for, and are kept until the
    // process ends.
    static const Id yes = make<Boolean>(true);
    static const Id no = make<Boolean>(false);
    return value ? yes : no;
}
Id box(std::int64_t value)
{
    // Each call makes a new object, so equal numbers must be compared with is_equal, not by
    // pointer.
    return make<Number>(value);
}
Id box(std::uint64_t value)
{
    return make<Number>(value);
}
Id box(double value)
{
    return make<Number>(value);
}
Id box(std::string_view value)
{
    // The text is copied, so the box does not depend on the caller's buffer.
    return make<String>(std::string(value));
}
Id box(Date::TimePoint value)
{
    return make<Date>(value);
}
Id box_list(std::vector<Id> items)
{
    // Only the vector is moved; the list shares its elements with any other holder of them.
    return make<List>(std::move(items));
}
Id box_map(Map::Entries entries)
{
    return make<Map>(std::move(entries));
}

bool unbox_bool(const Id& value)
{
    if (const auto* b = dynamic_cast<const Boolean*>(value.get()))
        return b->value();
    // A number is tested as a double, so 0.5 is true although unbox_int gives 0 for it. A null
    // value fails both casts and reads as false.
    if (const auto* n = dynamic_cast<const Number*>(value.get()))
        return n->double_value() != 0;
    return false;
}

std::int64_t unbox_int(const Id& value)
{
    // Only numbers and booleans convert; a String holding digits is not parsed and gives 0.
    if (const auto* n = dynamic_cast<const Number*>(value.get()))
        return n->int_value();
    if (const auto* b = dynamic_cast<const Boolean*>(value.get()))
        return b->value() ? 1 : 0;
    return 0;
}

std::uint64_t unbox_unsigned(const Id& value)
{
    if (const auto* n = dynamic_cast<const Number*>(value.get()))
        return n->unsigned_value();
    if (const auto* b = dynamic_cast<const Boolean*>(value.get()))
        return b->value() ? 1 : 0;
    return 0;
}

double unbox_double(const Id& value)
{
    if (const auto* n = dynamic_cast<const Number*>(value.get()))
        return n->double_value();
    if (const auto* b = dynamic_cast<const Boolean*>(value.get()))
        return b->value() ? 1 : 0;
    return 0;
}

std::string unbox_string(const Id& value)
{
    // Other boxes are not converted to text: a Number gives an empty string, the same answer as an
    // empty String or null.
    if (const auto* s = dynamic_cast<const String*>(value.get()))
        return s->value();
    return {};
}

const List* as_list(const Id& value)
{
    // The pointer is borrowed and takes no share of ownership, so the caller must keep an Id to
    // the list while using it.
    return dynamic_cast<const List*>(value.get());
}

const Map* as_map(const Id& value)
{
    return dynamic_cast<const Map*>(value.get());
}

} // namespace rt
