// quickpane_host: runs the screen-recording module with an accessibility plug-in loaded (by default
// KinoroModule; with --without-plugin, none), drives it with a script of steps, and prints what the
// screen reader finds and hears.
//
// Time is virtual unless --real-time is given or the panel is served: a wait takes no time, and what
// is spoken is printed with the moment it would be heard. --speech espeak also speaks it aloud, and
// --speech-wav writes it to a WAV track with each text at its moment on that clock.
#include "app.h"

#include <cstddef>

int main(int argc, char** argv)
{
    return quickpane::run_program({ argv, static_cast<std::size_t>(argc) });
}
