// The outcome of a call that can fail: success, or a code and a message made where it went wrong.
// A failure must be looked at: in a debug build, a failed Status (or Result) destroyed before
// anyone asked ok(), code() or message() ends the program and names the message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace support {

enum class Code : std::uint8_t {
    ok,
    not_found,
    busy,
    read_only,
    full,
    corrupt,
    invalid_input,
    unsupported,
    io,
};

// "ok", "not found", "busy", "read-only", "full", "corrupt", "invalid input", "unsupported", "I/O".
std::string_view code_name(Code code);

class [[nodiscard]] Status {
public:
    Status() = default; // success
    // A failure; a code of Code::ok is taken as Code::invalid_input, so that it still fails.
    Status(Code code, std::string message)
        : message_(std::move(message))
        , code_(code == Code::ok ? Code::invalid_input : code)
    {
        arm();
    }

    Status(const Status& other)
        : message_(other.message_)
        , code_(other.code_)
    {
        arm();
    }
    Status(Status&& other) noexcept
        : message_(std::move(other.message_))
        , code_(other.code_)
    {
        arm();
        other.disarm();
    }
    Status& operator=(const Status& other)
    {
        if (this != &other) {
            verify();
            message_ = other.message_;
            code_ = other.code_;
            arm();
        }
        return *this;
    }
    Status& operator=(Status&& other) noexcept
    {
        if (this != &other) {
            verify();
            message_ = std::move(other.message_);
            code_ = other.code_;
            arm();
            other.disarm();
        }
        return *this;
    }
    ~Status() { verify(); }

    bool ok() const
    {
        disarm();
        return code_ == Code::ok;
    }
    explicit operator bool() const { return ok(); }
    Code code() const
    {
        disarm();
        return code_;
    }
    const std::string& message() const
    {
        disarm();
        return message_;
    }
    // Drops a failure on purpose (a cleanup whose own failure does not matter).
    void ignore() const { disarm(); }

private:
    template <typename T> friend class Result;
#ifndef NDEBUG
    void arm()
    {
        unchecked_ = code_ != Code::ok;
    }
    void disarm() const
    {
        unchecked_ = false;
    }
    void verify() const
    {
        if (unchecked_) {
            report_unchecked();
        }
    }
    // Inline, so that a plug-in that links no library of ours needs nothing more for it.
    [[noreturn]] void report_unchecked() const
    {
        std::fprintf(stderr, "a failure nobody looked at: %s\n", message_.c_str());
        std::abort();
    }
    mutable bool unchecked_ = false;
#else
    void arm() { }
    void disarm() const { }
    void verify() const { }
#endif
    std::string message_;
    Code code_ = Code::ok;
};

// A value, or the failure that stands in its place.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) // NOLINT(google-explicit-constructor): a value is returned as it is
        : value_(std::move(value))
    {
    }
    Result(Status failure) // NOLINT(google-explicit-constructor): so is a failure
        : status_(std::move(failure))
    {
        if (status_.code_ == Code::ok) {
            status_ = Status(Code::invalid_input, "a result without a value");
        }
    }
    Result(Code code, std::string message)
        : status_(code, std::move(message))
    {
    }

    bool ok() const { return status_.ok(); }
    explicit operator bool() const { return ok(); }
    Code code() const { return status_.code(); }
    const std::string& message() const { return status_.message(); }
    const Status& status() const& { return status_; }
    Status status() && { return std::move(status_); }

    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T value_or(T fallback) const& { return ok() ? *value_ : std::move(fallback); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

private:
    std::optional<T> value_;
    Status status_;
};

} // namespace support
