/*
 * Filters log lines by level and hands those kept to a sink, or to stderr if none is set. The
 * mutex guards the level and the sink, which may change while other threads write. One default log
 * is created on first use; EDVInitLog() sets its level from the environment, and EDVLogDefault()
 * does not do so itself.
 */
#include "edvira/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

rt::Class& SystemLog::runtime_class()
{
    static rt::Class& cls
        = rt::define_class<SystemLog>("SystemLog", rt::method<&SystemLog::isEnabled>("isEnabled:"));
    return cls;
}

bool SystemLog::isEnabled(std::int64_t type) const
{
    const std::scoped_lock lock(mutex_);
    // Error and fault lines are always kept; the others from the lowest enabled level up.
    if (type >= static_cast<std::int64_t>(LogType::error)) {
        return true;
    }
    // The numbers are not in order of weight: 2 ranks lowest, then 1, then the rest. With lowest_
    // at 1, type 2 is dropped and type 0 kept.
    const auto rank = [](std::int64_t t) { return t == 2 ? 0 : t == 1 ? 1 : 2; };
    return rank(type) >= rank(static_cast<std::int64_t>(lowest_));
}

void SystemLog::write(std::int64_t type, const std::string& message)
{
    if (!isEnabled(type)) {
        return;
    }
    std::function<void(LogType, const std::string&)> sink;
    {
        const std::scoped_lock lock(mutex_);
        // Copied so that the sink runs without the lock and may itself log or call setSink().
        sink = sink_;
    }
    if (sink) {
        sink(static_cast<LogType>(type), message);
    } else {
        std::fprintf(stderr, "%s: %s\n", subsystem_.c_str(), message.c_str());
    }
}

void SystemLog::setLowestEnabled(LogType type)
{
    const std::scoped_lock lock(mutex_);
    lowest_ = type;
}

void SystemLog::setSink(std::function<void(LogType, const std::string&)> sink)
{
    const std::scoped_lock lock(mutex_);
    sink_ = std::move(sink);
}

namespace {

std::shared_ptr<SystemLog>& default_log()
{
    static std::shared_ptr<SystemLog> log = rt::make<SystemLog>("edvira");
    return log;
}

} // namespace

void EDVInitLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const char* level = std::getenv("EDVIRA_LOG_LEVEL");
        // Unset or unknown values leave the level as it is.
        if (level == nullptr) {
            return;
        }
        if (std::strcmp(level, "debug") == 0) {
            default_log()->setLowestEnabled(LogType::debug);
        } else if (std::strcmp(level, "info") == 0) {
            default_log()->setLowestEnabled(LogType::info);
        }
    });
}

std::shared_ptr<SystemLog> EDVLogDefault()
{
    return default_log();
}
