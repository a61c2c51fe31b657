// The settings_host program: its options, the store, the pane's bundle and the steps.
#pragma once

#include <chrono>
#include <span>
#include <string>

class EDVDataStore;
namespace dispatch {
class Queue;
}

namespace settings_host {

// Runs the program with its command line; answers the exit status.
int run_program(std::span<char*> arguments);

// How long a real-time host waits for the writes in flight before it exits: longer than the store's
// busy timeout (2 s), so that a write that waits for another process's lock fails with its own reason
// first, and one failure makes one line.
inline constexpr std::chrono::seconds kRealTimeExitWait { 3 };

// Lets the work already queued finish before the program exits, so that a write the user made is
// not dropped: on the virtual clock everything the store and the queue hold runs (time moving on to
// each answer's moment, a day at most); with real_time only the writes in flight are waited for,
// kRealTimeExitWait at most on the queue's clock. Answers the line naming what was still not saved, or the
// empty text.
std::string finish_queued_work(dispatch::Queue& queue, const EDVDataStore& store, bool real_time);

} // namespace settings_host
