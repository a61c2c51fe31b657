// settings_host: opens a settings pane from its bundle on an Edvira data store and shows its
// pages as text, driven by a script of steps or, on a terminal, by steps typed at a prompt.
#include "app.h"

#include <cstddef>

int main(int argc, char** argv)
{
    return settings_host::run_program({ argv, static_cast<std::size_t>(argc) });
}
