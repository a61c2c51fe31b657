// quickpane_host's command line.
#pragma once

#include "hostkit/serve.h"
#include "hostkit/steps.h"

#include <optional>
#include <span>
#include <string>

#include "speech/host_speech.h"

namespace quickpane {

// Utterances the host keeps for its page, as captions and (served with sound) as clips: the countdown's
// four and a few more.
inline constexpr std::size_t kept_utterances = 8;

struct HostOptions {
    std::string script; // the steps' text
    hostkit::ScriptForm form = hostkit::ScriptForm::file;
    std::string source; // the file's name, or "-c"
    std::string plugin; // the plug-in's library; empty for the built KinoroModule
    std::optional<hostkit::ServeAddress> serve;
    std::string html_file;
    bool real_time = false;
    bool without_plugin = false;
    bool force = false; // replace a --html or --speech-wav file that is not a page or a track
    bool interactive = false; // no steps given, on a terminal: typed at a prompt
    speech::SpeechChoice speech; // console only unless --speech espeak|browser or --speech-wav
};

inline constexpr const char* host_usage
    = "usage: quickpane_host [--real-time] [--plugin FILE | --without-plugin] [--speech "
      "console|espeak|browser]\n"
      "                      [--speech-wav FILE] [--speech-voice NAME] [--speech-rate WORDS_A_MINUTE]\n"
      "                      (--script FILE | -c STEPS) [--html FILE] [--force] [--serve [[ADDRESS:]PORT]]\n"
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
      "  --html FILE       write the panel after the steps as an HTML page\n"
      "  --force           replace a --html or --speech-wav FILE that is not a page or a track\n"
      "  --serve [[ADDRESS:]PORT]  serve the panel to a browser (loopback unless ADDRESS is given)\n"
      "  -h, --help        show this help\n"
      "  -V, --version     show the version\n";

// Answers the options, or writes what is wrong (or the usage) to stderr and answers none.
std::optional<HostOptions> parse_host_options(std::span<char*> argv);

} // namespace quickpane
