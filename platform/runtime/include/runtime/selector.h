// Selectors: method names interned once, so that comparing two is comparing two pointers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace rt {

class Class;

// A selector's text: a string literal, checked when the program is compiled, or any other text.
class SelectorName {
public:
    constexpr SelectorName() = default;
    template <std::size_t N>
    consteval SelectorName(const char (&text)[N]) // NOLINT: implicit by design, for literals
        : text_(text, N - 1)
    {
    }
    template <class S>
    requires(std::is_convertible_v<const S&, std::string_view> && !std::is_array_v<S>)
        SelectorName(const S& text) // NOLINT: implicit by design, for any other text
        : text_(text)
    {
    }

    constexpr std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

class Selector {
public:
    // Answers the one selector of this text, making it on first use. Takes a lock on a miss only;
    // call it once per call site (see sel<> and ""_sel below), never on a hot path.
    static Selector intern(SelectorName name);
    // Lookup only: answers the selector if some code has interned this text, and never adds one.
    static std::optional<Selector> find(std::string_view name);

    std::string_view name() const { return *name_; }
    const void* key() const { return name_; }

    friend bool operator==(Selector a, Selector b) { return a.name_ == b.name_; }

private:
    friend class Class; // a class definition interns its selectors under one hold of the table's lock
    explicit Selector(const std::string_view* name)
        : name_(name)
    {
    }
    const std::string_view* name_;
};

// A string literal usable as a template argument, so a selector can be interned once per call site.
template <std::size_t N> struct SelectorText {
    constexpr SelectorText(const char (&text)[N])
    {
        std::copy_n(text, N, chars);
    } // NOLINT: implicit by design
    constexpr std::string_view view() const { return { chars, N - 1 }; }
    char chars[N] {};
};

// rt::sel<"setLabels">() interns its text on first use and answers the same selector afterwards.
template <SelectorText Text> Selector sel()
{
    static const Selector interned = Selector::intern(Text.view());
    return interned;
}

namespace literals {
// "setAllowBrowseSync:specifier:"_sel, interned once per call site.
template <SelectorText Text> Selector operator""_sel()
{
    return sel<Text>();
}
} // namespace literals

} // namespace rt

template <> struct std::hash<rt::Selector> {
    std::size_t operator()(rt::Selector s) const noexcept { return std::hash<const void*> {}(s.key()); }
};
