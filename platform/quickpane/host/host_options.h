// quickpane_host's command line.
#pragma once

#include "hostkit/steps.h"

#include <optional>
#include <span>
#include <string>

#include "speech/host_speech.h"

namespace quickpane {

struct HostOptions {
    std::string script; // the steps' text
    hostkit::ScriptForm form = hostkit::ScriptForm::file;
    std::string source; // the file's name, or "-c"
    std::string plugin; // the plug-in's library; empty for the built KinoroModule
    bool real_time = false;
    bool without_plugin = false;
    speech::SpeechChoice speech; // console only unless --speech espeak or --speech-wav
};

inline constexpr const char* host_usage
    = "usage: quickpane_host [--real-time] [--plugin FILE | --without-plugin] [--speech console|espeak]\n"
      "                      [--speech-wav FILE] [--speech-voice NAME] [--speech-rate WORDS_A_MINUTE]\n"
      "                      (--script FILE | -c STEPS)\n"
      "steps: show, tap record, select N, stop, wait SECONDS,\n"
      "       transition collapsed=BOOL recording=BOOL, counting-down BOOL, validations\n";

// Answers the options, or writes what is wrong (or the usage) to stderr and answers none.
std::optional<HostOptions> parse_host_options(std::span<char*> argv);

} // namespace quickpane
