// quickpane_host's command line: the options every host takes (hostkit/options.h) and its own.
#pragma once

#include "hostkit/options.h"

#include <span>
#include <string>

#include "speech/host_speech.h"

namespace quickpane {

// Utterances the host keeps for its page, as captions and (served with sound) as clips: the countdown's
// four and a few more.
inline constexpr std::size_t kept_utterances = 8;

struct HostOptions {
    hostkit::CommandLine command_line;
    std::string plugin; // the plug-in's library; empty for the built KinoroModule
    bool without_plugin = false;
    speech::SpeechChoice
        speech; // console only unless --speech espeak or --speech-wav; served, the page's too
};

inline constexpr const char* host_usage
    = "usage: quickpane_host [--plugin FILE | --without-plugin] [--speech console|espeak|browser]\n"
      "                      [--speech-wav FILE] [--speech-voice NAME] [--speech-rate WORDS_A_MINUTE]\n"
      "                      [--script FILE | -c STEPS] [--real-time | --virtual-clock] [--html FILE]\n"
      "                      [--force] [--serve [[ADDRESS:]PORT]]\n"
      "steps: show, tap record, select N, stop, wait SECONDS,\n"
      "       transition collapsed=BOOL recording=BOOL, counting-down BOOL, validations\n";

inline constexpr const char* host_help
    = "\n"
      "Runs the quick panel's screen-recording module under an accessibility plug-in and prints what the\n"
      "screen reader finds (show) and hears (speak).\n"
      "  --plugin FILE     the plug-in (default: the built KinoroModule); --without-plugin runs bare\n"
      "  --speech espeak   speak aloud with espeak-ng as well; --speech-wav FILE records the speech as a\n"
      "                    WAV track on the host's clock; --speech-voice NAME, --speech-rate "
      "WORDS_A_MINUTE;\n"
      "                    served, the page can play the speech; --speech browser: only there\n"
      "  --script FILE     read the steps from a file, one a line; -c STEPS takes them separated by ';'\n"
      "  --real-time       run on the real clock (default: virtual time, a wait takes none)\n"
      "  --virtual-clock   stay on the virtual clock while serving\n"
      "  --html FILE       write the panel after the steps as an HTML page\n"
      "  --force           replace a --html or --speech-wav FILE that is not a page or a track\n"
      "  --serve [[ADDRESS:]PORT]  serve the panel to a browser (loopback unless ADDRESS is given), on\n"
      "                    the real clock\n"
      "  -h, --help        show this help\n"
      "  -V, --version     show the version\n"
      "Without steps, on a terminal, steps are typed at a prompt; otherwise they are read from standard\n"
      "input. In select N, N is the number show gives the row.\n";

// The options, or why they cannot be taken (main prints it with the usage).
support::Result<HostOptions> parse_host_options(std::span<char* const> argv);

} // namespace quickpane
