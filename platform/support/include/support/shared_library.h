// A shared library that a run opens only when it needs it (speech, line editing, the served screen),
// so that a host started for anything else maps none of it and none of what it brings along.
#pragma once

#include "support/status.h"

#include <bit>
#include <string>

namespace support {

class SharedLibrary {
public:
    // Opens NAME, a versioned file name found as the loader finds a program's own libraries, or a
    // path. Its symbols are bound at once, so a missing one is an error here and not a fault later.
    // The library stays loaded for the rest of the process: what it made may outlive any owner.
    explicit SharedLibrary(std::string name);

    // Loaded, and every bind so far succeeded; else the first failure: "NAME cannot be loaded: REASON"
    // (not found) or "NAME cannot be used: it has no SYMBOL" (unsupported).
    Status status() const { return error_.empty() ? Status() : Status(code_, error_); }

    // Sets `function` to the library's `symbol`; false, with status() naming it, when there is none.
    template <class F> bool bind(F*& function, const char* symbol)
    {
        function = std::bit_cast<F*>(find(symbol));
        return function != nullptr;
    }

private:
    void* find(const char* symbol);

    std::string name_;
    void* handle_ = nullptr;
    Code code_ = Code::ok;
    std::string error_;
};

} // namespace support
