// A shared library that a run opens only when it needs it (speech, line editing, the served screen),
// so that a host started for anything else maps none of it and none of what it brings along.
#pragma once

#include <bit>
#include <string>

namespace hostkit {

class SharedLibrary {
public:
    // Opens NAME, a versioned file name found as the loader finds a program's own libraries, or a
    // path. Its symbols are bound at once, so a missing one is an error here and not a fault later.
    // The library stays loaded for the rest of the process: what it made may outlive any owner.
    explicit SharedLibrary(std::string name);

    bool loaded() const { return error_.empty(); }
    // "NAME cannot be loaded: REASON", or "" when it is loaded and every bind so far succeeded.
    const std::string& error() const { return error_; }

    // Sets `function` to the library's `symbol`; false, with error() naming it, when there is none.
    template <class F> bool bind(F*& function, const char* symbol)
    {
        function = std::bit_cast<F*>(find(symbol));
        return function != nullptr;
    }

private:
    void* find(const char* symbol);

    std::string name_;
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace hostkit
