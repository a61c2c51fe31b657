// The quickpane_host program: its options, the plug-in and the steps.
#pragma once

#include <span>

namespace quickpane {

// Runs the program with its command line; answers the exit status.
int run_program(std::span<char*> arguments);

} // namespace quickpane
