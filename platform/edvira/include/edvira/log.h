// Edvira's log: a system log object with levels. Lines go to standard error when their
// level is enabled; EDVIRA_LOG_LEVEL=debug|info|default (default: default) sets the level
// at EDVInitLog time, and tests may set it and catch lines with a sink.
#pragma once

#include "runtime/runtime.h"

#include <functional>
#include <mutex>
#include <string>

enum class LogType : std::int64_t { default_level = 0, info = 1, debug = 2, error = 16, fault = 17 };

class SystemLog final : public rt::Object {
public:
    explicit SystemLog(std::string subsystem = {})
        : subsystem_(std::move(subsystem))
    {
    }
    static rt::Class& runtime_class();

    bool isEnabled(std::int64_t type) const;
    void write(std::int64_t type, const std::string& message);

    void setLowestEnabled(LogType type);
    // Replaces standard error as the place lines go; null restores it.
    void setSink(std::function<void(LogType, const std::string&)> sink);

private:
    const std::string subsystem_;
    mutable std::mutex mutex_;
    LogType lowest_ = LogType::default_level;
    std::function<void(LogType, const std::string&)> sink_;
};

// Sets up Edvira's logging once per process; safe from any thread.
void EDVInitLog();
// The default log object of Edvira (set up by EDVInitLog).
std::shared_ptr<SystemLog> EDVLogDefault();
