// Values as objects: booleans, numbers, strings, dates, lists, maps and closures. Boxes are immutable,
// so any thread may read one that another made.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/object.h"

namespace rt {

class Boolean final : public Object {
public:
    explicit Boolean(bool value)
        : value_(value)
    {
    }
    static Class& runtime_class();
    bool value() const { return value_; }
    std::string description() const override { return value_ ? "true" : "false"; }
    bool is_equal(const Object& other) const override;

private:
    bool value_;
};

class Number final : public Object {
public:
    enum class Kind { signed_integer, unsigned_integer, floating };
    explicit Number(std::int64_t value)
        : kind_(Kind::signed_integer)
        , i_(value)
    {
    }
    explicit Number(std::uint64_t value)
        : kind_(Kind::unsigned_integer)
        , u_(value)
    {
    }
    explicit Number(double value)
        : kind_(Kind::floating)
        , d_(value)
    {
    }
    static Class& runtime_class();
    Kind kind() const { return kind_; }
    std::int64_t int_value() const;
    std::uint64_t unsigned_value() const;
    double double_value() const;
    std::string description() const override;
    bool is_equal(const Object& other) const override;

private:
    Kind kind_;
    union {
        std::int64_t i_;
        std::uint64_t u_;
        double d_;
    };
};

class String final : public Object {
public:
    explicit String(std::string value)
        : value_(std::move(value))
    {
    }
    static Class& runtime_class();
    const std::string& value() const { return value_; }
    std::string description() const override { return value_; }
    bool is_equal(const Object& other) const override;

private:
    std::string value_;
};

// A moment in calendar time, as seconds since 1970 in a double: every calendar year fits, where
// a count of nanoseconds ends in 1677 and 2262. A system_clock time converts to it implicitly.
class Date final : public Object {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;
    explicit Date(TimePoint value)
        : value_(value)
    {
    }
    static Class& runtime_class();
    TimePoint value() const { return value_; }
    double seconds_since_1970() const;
    std::string description() const override; // RFC 3339, UTC
    bool is_equal(const Object& other) const override;

private:
    TimePoint value_;
};

class List final : public Object {
public:
    explicit List(std::vector<Id> items)
        : items_(std::move(items))
    {
    }
    static Class& runtime_class();
    const std::vector<Id>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    const Id& at(std::size_t i) const { return items_.at(i); }
    std::string description() const override;
    bool is_equal(const Object& other) const override;

private:
    std::vector<Id> items_;
};

// Values under text keys, in key order.
class Map final : public Object {
public:
    using Entries = std::map<std::string, Id, std::less<>>;
    explicit Map(Entries entries)
        : entries_(std::move(entries))
    {
    }
    static Class& runtime_class();
    const Entries& entries() const { return entries_; }
    Id get(std::string_view key) const; // null when absent
    std::string description() const override;
    bool is_equal(const Object& other) const override;

private:
    Entries entries_;
};

// A closure as an object, so it can be an argument of a send or held by another object.
class Block : public Object {
public:
    static Class& runtime_class();
};

template <class Signature> class Closure;

template <class R, class... A> class Closure<R(A...)> final : public Block {
public:
    explicit Closure(std::function<R(A...)> body)
        : body_(std::move(body))
    {
    }
    R operator()(A... args) const { return body_(std::forward<A>(args)...); }

private:
    std::function<R(A...)> body_;
};

// Thrown when a block is called with a signature other than the one it was made with.
class BlockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class Signature, class F> Id make_block(F&& body)
{
    return make<Closure<Signature>>(std::function<Signature>(std::forward<F>(body)));
}

// Calls a block made with make_block<Signature>. Throws BlockError for another kind of object; a null
// block answers the zero value.
template <class Signature, class... A>
auto call_block(const Id& block, A&&... args) -> typename std::function<Signature>::result_type
{
    using R = typename std::function<Signature>::result_type;
    if (!block)
        return R();
    const auto* closure = dynamic_cast<const Closure<Signature>*>(block.get());
    if (closure == nullptr)
        throw BlockError("block called with a signature it was not made with: " + block->description());
    return (*closure)(std::forward<A>(args)...);
}

// Boxing.
Id box(bool value);
Id box(std::int64_t value);
Id box(std::uint64_t value);
Id box(double value);
Id box(std::string_view value);
inline Id box(const char* value)
{
    return box(std::string_view(value));
}
inline Id box(int value)
{
    return box(static_cast<std::int64_t>(value));
}
Id box(Date::TimePoint value);
Id box_list(std::vector<Id> items);
Id box_map(Map::Entries entries);

// Unboxing: a null, or an object of another kind, answers the zero value (false, 0, "", empty). Booleans
// and numbers convert into each other.
bool unbox_bool(const Id& value);
std::int64_t unbox_int(const Id& value);
std::uint64_t unbox_unsigned(const Id& value);
double unbox_double(const Id& value);
std::string unbox_string(const Id& value);
const List* as_list(const Id& value);
const Map* as_map(const Id& value);

} // namespace rt
