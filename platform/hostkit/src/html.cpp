#include "hostkit/html.h"

#include "support/visible.h"

#include <cstdio>

namespace hostkit {
namespace {

// A phone-sized screen: grouped rows as a settings list has them, the quick panel's module, light
// and dark as the browser prefers.
constexpr std::string_view kStyle = R"css(
:root { color-scheme: light dark; --bg: #f2f2f7; --cell: #fff; --text: #000; --dim: #6c6c70;
  --line: #c6c6c8; --tint: #007aff; --on: #34c759; --knob: #fff; --panel: #1c1c1e; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #000; --cell: #1c1c1e; --text: #fff; --dim: #98989f; --line: #38383a; --tint: #0a84ff;
    --on: #30d158; --knob: #f2f2f7; --panel: #2c2c2e; }
}
* { box-sizing: border-box; }
body { margin: 0; background: #888; font: 17px/1.3 system-ui, sans-serif; color: var(--text); }
.phone { width: 390px; min-height: 844px; margin: 0 auto; background: var(--bg); position: relative;
  overflow: hidden; }
.bar { display: flex; align-items: center; gap: 8px; min-height: 44px; padding: 8px 16px;
  background: var(--bg); }
.bar h1 { flex: 1; margin: 0; font-size: 17px; text-align: center; }
.bar button { background: none; border: 0; color: var(--tint); font: inherit; cursor: pointer; }
.status { color: var(--dim); padding: 16px; }
.group { margin: 0 16px 24px; }
.group h2 { margin: 0 16px 6px; font-size: 13px; font-weight: 400; text-transform: uppercase;
  color: var(--dim); }
.group ul { list-style: none; margin: 0; padding: 0; background: var(--cell); border-radius: 10px;
  overflow: hidden; }
.group li + li { border-top: 0.5px solid var(--line); }
/* A long list lays out only the rows near the screen; the rest keep their place and stay readable. */
.group li { content-visibility: auto; contain-intrinsic-size: auto 60px; }
.row { display: flex; align-items: center; gap: 12px; width: 100%; min-height: 44px; padding: 8px 16px;
  background: none; border: 0; color: inherit; font: inherit; text-align: left; }
button.row { cursor: pointer; }
.row.button { color: var(--tint); }
.row:disabled, .row.disabled { opacity: 0.45; cursor: default; }
.row .text { flex: 1; display: flex; flex-direction: column; }
.row .title { flex: 1; }
.row .subtitle { font-size: 13px; color: var(--dim); }
.row .value { color: var(--dim); }
.row .chevron { color: var(--dim); }
.row .icon { width: 29px; height: 29px; border-radius: 7px; background: var(--tint); color: #fff;
  display: grid; place-items: center; font-size: 15px; }
.knob { width: 51px; height: 31px; border-radius: 16px; background: var(--line); position: relative; }
.knob::after { content: ""; position: absolute; top: 2px; left: 2px; width: 27px; height: 27px;
  border-radius: 50%; background: var(--knob); transition: left 0.2s; }
[aria-checked="true"] .knob { background: var(--on); }
[aria-checked="true"] .knob::after { left: 22px; }
.footer { margin: 6px 16px 0; font-size: 13px; color: var(--dim); }
.footer a { color: var(--tint); }
.sheet { position: absolute; inset: 40px 0 0; background: var(--cell); border-radius: 12px 12px 0 0;
  overflow: auto; box-shadow: 0 -4px 24px #0004; }
.document { padding: 0 20px 24px; }
.document p { margin: 0 0 10px; white-space: pre-wrap; }
.panel .module { margin: 24px 16px; padding: 16px; border-radius: 24px; background: var(--panel);
  color: #fff; display: flex; flex-direction: column; gap: 8px; }
.panel .element { display: flex; align-items: center; gap: 12px; min-height: 44px; padding: 8px 12px;
  border-radius: 12px; }
.panel .element[data-step] { cursor: pointer; }
.panel .record { justify-content: center; background: #ff3b30; font-weight: 600; }
.panel .element .detail { margin-left: auto; font-variant-numeric: tabular-nums; }
.captions { margin: 0 16px 24px; font-size: 13px; color: var(--dim); }
.captions h2 { font-size: 13px; font-weight: 400; text-transform: uppercase; margin: 0 0 6px; }
.captions ol { margin: 0; padding-left: 20px; }
.captions time { font-variant-numeric: tabular-nums; }
)css";

constexpr std::string_view kSoundStyle = R"css(.captions .sound { font: inherit; margin: 0 0 6px;
  padding: 4px 12px; border-radius: 12px; }
.captions .sound[aria-pressed="true"] { background: #34c759; color: #fff; }
)css";

// Follows the host by its events and turns clicks (and Enter or Space on a focused element) on an
// element with data-step into that step, sent to the host. With the Sound toggle on, it plays each
// new caption's sound.
constexpr std::string_view kScript = R"js(
"use strict";
(() => {
  const events = new EventSource("/events");
  events.addEventListener("screen", (event) => {
    document.getElementById("screen").outerHTML = event.data;
    document.body.dataset.screen = String(Number(document.body.dataset.screen || 0) + 1);
  });
  const sound = document.getElementById("sound");
  // Browsers play sound only after the user asked for it; the toggle is that gesture.
  if (sound) {
    sound.addEventListener("click", () => {
      sound.setAttribute("aria-pressed", String(sound.getAttribute("aria-pressed") !== "true"));
    });
  }
  events.addEventListener("caption", (event) => {
    const list = document.getElementById("captions");
    list.insertAdjacentHTML("beforeend", event.data);
    const audio = list.lastElementChild && list.lastElementChild.dataset.audio;
    if (audio && sound && sound.getAttribute("aria-pressed") === "true") {
      new Audio(audio).play().catch(() => {});
    }
  });
  events.addEventListener("open", () => { document.body.dataset.live = "true"; });
  const send = (step) => fetch("/step", { method: "POST", headers: { "Content-Type": "text/plain" },
    body: step });
  document.addEventListener("click", (event) => {
    const target = event.target.closest("[data-step]");
    if (target && !target.disabled) { event.preventDefault(); send(target.dataset.step); }
  });
  document.addEventListener("keydown", (event) => {
    const target = event.target.closest("[data-step]");
    if (target && target.tagName !== "BUTTON" && target.tagName !== "A"
        && (event.key === "Enter" || event.key === " ")) {
      event.preventDefault(); send(target.dataset.step);
    }
  });
})();
)js";

} // namespace

std::string html_escape(std::string_view text)
{
    const std::string shown = support::visible(text, { .keep_tabs = true });
    std::string out;
    out.reserve(shown.size());
    for (const char c : shown) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string caption_html(const Caption& caption)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", caption.seconds);
    const std::string audio
        = caption.audio.empty() ? "" : " data-audio=\"" + html_escape(caption.audio) + "\"";
    return "<li" + audio + "><time datetime=\"PT" + seconds + "S\">" + seconds + "</time> <q>"
        + html_escape(caption.text) + "</q></li>";
}

std::string html_document(const HtmlPage& page)
{
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=390, initial-scale=1\">\n"
                      "<meta name=\"color-scheme\" content=\"light dark\">\n<title>";
    out += html_escape(page.title);
    out += "</title>\n<style>";
    out += kStyle;
    if (page.sound) {
        out += kSoundStyle;
    }
    out += "</style>\n</head>\n<body>\n<div class=\"phone\">\n";
    out += page.screen;
    out += "\n";
    if (page.speaks) {
        out += "<section class=\"captions\" aria-labelledby=\"captions-title\"><h2 "
               "id=\"captions-title\">Spoken"
               "</h2>";
        if (page.sound) {
            out += "<button type=\"button\" id=\"sound\" class=\"sound\" "
                   "aria-pressed=\"false\">Sound</button>";
        }
        out += "<ol id=\"captions\" aria-live=\"polite\">";
        for (const Caption& caption : page.captions) {
            out += caption_html(caption);
        }
        out += "</ol></section>\n";
    }
    out += "</div>\n";
    if (page.live) {
        out += "<script>";
        out += kScript;
        out += "</script>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

} // namespace hostkit
