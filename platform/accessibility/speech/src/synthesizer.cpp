#include "speech/synthesizer.h"

#include "hostkit/text.h"
#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace speech {
namespace {

std::string message(espeak_ng_STATUS status)
{
    std::array<char, 256> text {};
    espeak_ng_GetStatusCodeMessage(status, text.data(), text.size());
    return text.data();
}

int collect_samples(short* samples, int count, espeak_EVENT* events)
{
    if (samples != nullptr && count > 0 && events != nullptr && events->user_data != nullptr) {
        auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
        out->insert(out->end(), samples, samples + count);
    }
    return 0; // go on
}

struct Engine {
    std::string error; // why it cannot start, or ""
    int sample_rate = 0;
};

// espeak-ng starts once per process and is never stopped: it cannot be started again after it stops.
const Engine& engine()
{
    static const Engine started = [] {
        Engine e;
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        espeak_ng_ClearErrorContext(&context);
        if (status == ENS_OK) {
            status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        }
        if (status != ENS_OK) {
            e.error = "espeak-ng cannot start: " + message(status);
            return e;
        }
        e.sample_rate = espeak_ng_GetSampleRate();
        return e;
    }();
    return started;
}

std::atomic<bool> g_open { false };

} // namespace

Result<std::unique_ptr<Synthesizer>> Synthesizer::open(const Voice& voice)
{
    using R = Result<std::unique_ptr<Synthesizer>>;
    if (voice.rate < Voice::min_rate || voice.rate > Voice::max_rate) {
        return R::failure("a speech rate of " + std::to_string(voice.rate) + " words a minute is not from "
            + std::to_string(Voice::min_rate) + " to " + std::to_string(Voice::max_rate));
    }
    const Engine& e = engine();
    if (!e.error.empty()) {
        return R::failure(e.error);
    }
    if (g_open.exchange(true)) {
        return R::failure("espeak-ng is in use by another speech synthesiser of this process");
    }
    auto synthesizer = std::make_unique<Synthesizer>(Key {}, voice, e.sample_rate);
    espeak_SetSynthCallback(collect_samples);
    if (voice.name.empty() || espeak_ng_SetVoiceByName(voice.name.c_str()) != ENS_OK) {
        return R::failure("espeak-ng has no voice " + hostkit::quoted(voice.name));
    }
    espeak_ng_SetParameter(espeakRATE, voice.rate, 0);
    return { std::move(synthesizer), {} };
}

Synthesizer::Synthesizer(Key /*only open() makes one*/, Voice voice, int sample_rate)
    : voice_(std::move(voice))
    , sample_rate_(sample_rate)
{
}

Synthesizer::~Synthesizer()
{
    g_open.store(false);
}

bool Synthesizer::select_language(std::string_view language)
{
    if (language == current_language_) {
        return true;
    }
    if (!language.empty()) {
        const std::string tag(language);
        espeak_VOICE wanted {};
        wanted.languages = tag.c_str();
        if (espeak_ng_SetVoiceByProperties(&wanted) == ENS_OK) {
            espeak_ng_SetParameter(espeakRATE, voice_.rate, 0);
            current_language_ = tag;
            return true;
        }
    }
    if (!current_language_.empty()) {
        espeak_ng_SetVoiceByName(voice_.name.c_str());
        espeak_ng_SetParameter(espeakRATE, voice_.rate, 0);
        current_language_.clear();
    }
    return language.empty();
}

std::vector<std::int16_t> Synthesizer::synthesize(std::string_view text, std::string_view language)
{
    select_language(language);
    std::vector<std::int16_t> samples;
    const std::string terminated(text);
    espeak_ng_Synthesize(
        terminated.c_str(), terminated.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &samples);
    const auto audible = [](std::int16_t s) { return s != 0; };
    const auto last = std::find_if(samples.rbegin(), samples.rend(), audible).base();
    samples.erase(last, samples.end());
    samples.erase(samples.begin(), std::find_if(samples.begin(), samples.end(), audible));
    return samples;
}

} // namespace speech
