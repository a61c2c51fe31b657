// The representation of property values, shared by the registry's sources and operations.
#pragma once

#include "registry/model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace registry::detail {
enum class kind : std::uint8_t { dictionary, string, number, boolean };
}

struct registry_value {
    explicit registry_value(registry::detail::kind k) noexcept
        : kind(k)
    {
    }
    mutable std::uint32_t refs = 0; // registry::value references inside the platform
    mutable std::uint32_t client_refs = 0; // references handed out through values.h
    const registry::detail::kind kind;
    bool immortal = false;
};

namespace registry::detail {

struct string_value : registry_value {
    string_value(std::string t, bool ind)
        : registry_value(kind::string)
        , text(std::move(t))
        , indirect(ind)
    {
    }
    const std::string text;
    const bool indirect;
};

// huge: an integer beyond both 64-bit ranges, kept as the nearest double; it never converts exactly.
enum class number_repr : std::uint8_t { int64, uint64, real, huge };

struct number_value : registry_value {
    number_value(number_repr r, std::int64_t bits, double d)
        : registry_value(kind::number)
        , repr(r)
        , i(bits)
        , real(d)
    {
    }
    const number_repr repr;
    const std::int64_t i; // the value, or the bits of an unsigned one
    const double real;
};

struct bool_value : registry_value {
    explicit bool_value(bool v) noexcept
        : registry_value(kind::boolean)
        , b(v)
    {
        immortal = true;
    }
    const bool b;
};

struct dictionary_value : registry_value {
    dictionary_value(std::vector<std::pair<value, value>> e, bool m)
        : registry_value(kind::dictionary)
        , entries(std::move(e))
        , is_mutable(m)
    {
    }
    std::vector<std::pair<value, value>> entries; // keys are strings
    const bool is_mutable;
    // Built on the first lookup of a large immutable dictionary: key text to position.
    mutable std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index;
};

const string_value* as_string(value_ref v);
const number_value* as_number(value_ref v);
const dictionary_value* as_dictionary(value_ref v);

value make_string(std::string text, bool indirect = false);
value make_int(std::int64_t n);
value make_uint(std::uint64_t n);
value make_real(double d);
value make_huge(double d);
value make_boolean(bool b);
// An immutable dictionary; the caller has made sure that every key is a distinct string.
value make_dictionary(std::vector<std::pair<value, value>> entries);
value make_mutable_dictionary();

bool values_equal(value_ref a, value_ref b);
std::size_t client_value_count();

} // namespace registry::detail
