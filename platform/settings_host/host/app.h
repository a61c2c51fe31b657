// The settings_host program: its options, the store, the pane's bundle and the steps.
#pragma once

#include <span>

namespace settings_host {

// Runs the program with its command line; answers the exit status.
int run_program(std::span<char*> arguments);

} // namespace settings_host
