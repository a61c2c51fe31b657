// The outcome of a runtime call that can fail: success, or the reason as one line of text.
#pragma once

#include <string>
#include <utility>

namespace rt {

class [[nodiscard]] Status {
public:
    Status() = default; // success
    static Status failure(std::string message) { return Status(std::move(message)); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& message() const { return message_; }

private:
    explicit Status(std::string message)
        : message_(std::move(message))
        , failed_(true)
    {
    }
    std::string message_;
    bool failed_ = false;
};

} // namespace rt
