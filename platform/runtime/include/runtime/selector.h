// Selectors: method names interned once, so that comparing two is comparing two pointers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

class Selector {
public:
    // Answers the one selector of this text, making it on first use. Takes a lock on a miss only;
    // call it once per call site (see sel<> and ""_sel below), never on a hot path.
    static Selector intern(std::string_view name);
    // Lookup only: answers the selector if some code has interned this text, and never adds one.
    static std::optional<Selector> find(std::string_view name);

    std::string_view name() const { return *name_; }
    const void* key() const { return name_; }

    friend bool operator==(Selector a, Selector b) { return a.name_ == b.name_; }

private:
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
