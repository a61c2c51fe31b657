// The host's library as the settings_host program loads it.
#include "app.h"

#include <cstddef>

extern "C" __attribute__((visibility("default"))) int settings_host_run_program(int argc, char** argv)
{
    return settings_host::run_program({ argv, static_cast<std::size_t>(argc) });
}
