#include "hostkit/html.h"

#include "support/visible.h"

#include <cstdio>

namespace hostkit {
namespace {

// A phone's screen: grouped rows as a settings list has them, the quick panel's module, light and
// dark as the browser prefers. Sizes are in rem, so the browser's text size applies, and the page
// reflows down to 320 CSS pixels. Every text has at least 4.5:1 against what is behind it, every
// control and state 3:1, in both schemes.
constexpr std::string_view kStyle = R"css(
:root { color-scheme: light dark; --bg: #f2f2f7; --cell: #fff; --text: #000; --dim: #6c6c70;
  --line: #c6c6c8; --tint: #0066cc; --track: #7c7c80; --on: #1f7a35; --knob: #fff; --panel: #1c1c1e;
  --record: #d70015; --focus: #0066cc; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #000; --cell: #1c1c1e; --text: #fff; --dim: #98989f; --line: #38383a; --tint: #409cff;
    --track: #8e8e93; --on: #22843b; --knob: #fff; --panel: #2c2c2e; --focus: #409cff; }
}
* { box-sizing: border-box; }
body { margin: 0; background: #888; font: 1.0625rem/1.3 system-ui, sans-serif; color: var(--text);
  overflow-wrap: anywhere; }
.phone { max-width: 24.375rem; min-height: 100vh; margin: 0 auto; background: var(--bg);
  position: relative; overflow: hidden; }
:focus-visible { outline: 0.1875rem solid var(--focus); outline-offset: -0.1875rem; }
h1:focus { outline: none; }
.bar { display: flex; align-items: center; gap: 0.5rem; min-height: 2.75rem; padding: 0 1rem;
  background: var(--bg); }
.bar > :first-child, .bar > :last-child { flex: 0 1 auto; min-width: 0; }
.bar h1, .bar .heading { flex: 1; min-width: 0; margin: 0; font-size: 1.0625rem; font-weight: 700;
  text-align: center; }
.bar button { background: none; border: 0; color: var(--tint); font: inherit; cursor: pointer;
  min-height: 2.75rem; padding: 0 0.25rem; }
.status { color: var(--dim); padding: 1rem; margin: 0; }
.group { margin: 0 1rem 1.5rem; }
.group h2 { margin: 0 1rem 0.375rem; font-size: 0.8125rem; font-weight: 400; text-transform: uppercase;
  color: var(--dim); }
.group ul { list-style: none; margin: 0; padding: 0; background: var(--cell); border-radius: 0.625rem;
  overflow: hidden; }
.group li + li { border-top: 0.03125rem solid var(--line); }
/* A long list lays out only the rows near the screen; the rest keep their place and stay readable. */
.group li { content-visibility: auto; contain-intrinsic-size: auto 3.75rem; }
.row { display: flex; align-items: center; gap: 0.75rem; width: 100%; min-height: 2.75rem;
  padding: 0.5rem 1rem; background: none; border: 0; color: inherit; font: inherit; text-align: left; }
button.row { cursor: pointer; }
.row.button { color: var(--tint); }
.row:disabled, .row.disabled { opacity: 0.45; cursor: default; }
.row .text { flex: 1; min-width: 0; display: flex; flex-direction: column; }
.row .title { flex: 1; min-width: 0; }
.row .subtitle { font-size: 0.8125rem; color: var(--dim); }
.row .value { color: var(--dim); flex: 0 1 auto; min-width: 0; text-align: right; }
.row .chevron { color: var(--dim); flex: none; }
.row .icon { flex: none; width: 1.8125rem; height: 1.8125rem; border-radius: 0.4375rem;
  background: var(--tint); color: #fff; display: grid; place-items: center; font-size: 0.9375rem; }
/* Very large text on a narrow screen: the rows give their room to the words, the icons go. */
@media (max-width: 15rem) {
  .group { margin: 0 0.25rem 1.5rem; }
  .row { gap: 0.5rem; padding: 0.5rem 0.5rem; }
  .row .icon { display: none; }
}
.knob { flex: none; width: 3.1875rem; height: 1.9375rem; border-radius: 1rem; background: var(--track);
  position: relative; }
.knob::after { content: ""; position: absolute; top: 0.125rem; left: 0.125rem; width: 1.6875rem;
  height: 1.6875rem; border-radius: 50%; background: var(--knob); transition: left 0.2s; }
[aria-checked="true"] .knob { background: var(--on); }
[aria-checked="true"] .knob::after { left: 1.375rem; }
.footer { margin: 0.375rem 1rem 0; font-size: 0.8125rem; color: var(--dim); }
.footer a { color: var(--tint); }
.sheet { position: absolute; inset: 2.5rem 0 0; background: var(--cell); border-radius: 0.75rem 0.75rem 0 0;
  overflow: auto; box-shadow: 0 -0.25rem 1.5rem #0004; }
.sheet .bar { background: var(--cell); }
.document { padding: 0 1.25rem 1.5rem; }
.document p, .document li { margin: 0 0 0.625rem; white-space: pre-wrap; }
.document h2 { font-size: 1.3125rem; margin: 0 0 0.625rem; }
.document h3, .document h4, .document h5, .document h6 { font-size: 1.0625rem; margin: 0 0 0.625rem; }
.document ul { margin: 0 0 0.625rem; padding-left: 1.5rem; }
.panel h1 { margin: 0; padding: 1.5rem 1rem 0; font-size: 1.0625rem; text-align: center; }
.panel .module { margin: 1rem; padding: 1rem; border-radius: 1.5rem; background: var(--panel);
  color: #fff; display: flex; flex-direction: column; gap: 0.5rem; --focus: #fff; }
.panel .destinations { display: flex; flex-direction: column; gap: 0.5rem; }
.panel .element { display: flex; align-items: center; gap: 0.75rem; min-height: 2.75rem;
  padding: 0.5rem 0.75rem; border-radius: 0.75rem; }
.panel .element:focus-visible { outline-offset: 0; }
.panel .element[data-step] { cursor: pointer; }
.panel .record { justify-content: center; background: var(--record); font-weight: 600; }
.panel .element .detail { margin-left: auto; font-variant-numeric: tabular-nums; }
.captions { margin: 0 1rem 1.5rem; font-size: 0.8125rem; color: var(--dim); }
.captions h2 { font-size: 0.8125rem; font-weight: 400; text-transform: uppercase; margin: 0 0 0.375rem; }
.captions ol { margin: 0; padding-left: 1.25rem; }
.captions time { font-variant-numeric: tabular-nums; }
.captions q::before { content: open-quote / ""; }
.captions q::after { content: close-quote / ""; }
)css";

constexpr std::string_view kSoundStyle = R"css(.captions .sound { font: inherit; margin: 0 0 0.375rem;
  padding: 0.25rem 0.75rem; border-radius: 0.75rem; border: 0.0625rem solid var(--track);
  background: var(--cell); color: var(--text); min-height: 2.75rem; }
.captions .sound[aria-pressed="true"] { background: var(--on); border-color: var(--on); color: #fff; }
)css";

// Follows the host by its events and turns clicks (and Enter or Space on a focused element) on an
// element with data-step into that step, sent to the host; Escape is the sheet's Done, or Back.
// A new screen updates the page in place, element by element, matching the parts that carry
// data-key by their key, so that the control in use stays the same element and keeps focus. When
// the page changes, focus moves to its heading; when a page or the sheet closes, back to the
// control that opened it. With the Sound toggle on, it plays each new caption's sound.
constexpr std::string_view kScript = R"js(
"use strict";
(() => {
  const focusable = "button:not([disabled]), a[href], [tabindex]";
  const keyOf = (element) => element?.closest?.("[data-key]")?.dataset.key ?? null;
  const byKey = (key) => key === null ? null
    : document.querySelector(`#screen [data-key="${CSS.escape(key)}"]`);
  const control = (element) => !element ? null
    : element.matches(focusable) ? element : element.querySelector(focusable);
  const heading = () => document.querySelector("#screen .sheet h1") || document.querySelector("#screen h1");
  const focus = (element) => { if (element) element.focus(); };

  // Makes `from` what `to` is, keeping every element whose place and kind (and key) are the same.
  const update = (from, to) => {
    if (from.nodeType !== Node.ELEMENT_NODE) {
      if (from.nodeValue !== to.nodeValue) from.nodeValue = to.nodeValue;
      return;
    }
    for (const { name } of [...from.attributes]) if (!to.hasAttribute(name)) from.removeAttribute(name);
    for (const { name, value } of to.attributes) if (from.getAttribute(name) !== value) from.setAttribute(name, value);
    updateChildren(from, to);
  };
  const keyed = (node) => node.nodeType === Node.ELEMENT_NODE && node.dataset.key !== undefined;
  const updateChildren = (from, to) => {
    const byItsKey = new Map();
    for (const child of from.children) if (keyed(child)) byItsKey.set(child.dataset.key, child);
    let next = from.firstChild;
    for (const wanted of [...to.childNodes]) {
      let match = null;
      if (keyed(wanted)) {
        match = byItsKey.get(wanted.dataset.key) ?? null;
        byItsKey.delete(wanted.dataset.key);
      } else if (next && !keyed(next) && next.nodeType === wanted.nodeType && next.nodeName === wanted.nodeName) {
        match = next;
      }
      if (match === null) {
        from.insertBefore(wanted, next);
        continue;
      }
      if (match === next) next = next.nextSibling;
      else from.insertBefore(match, next);
      update(match, wanted);
    }
    while (next) {
      const gone = next;
      next = next.nextSibling;
      gone.remove();
    }
  };

  let used = null; // the key of the control the last step came from
  const openers = []; // for each page above the first, the key of the row that opened it
  let sheetOpener = null;
  const pageOf = (screen) => ({ depth: Number(screen.dataset.depth || 0), page: screen.dataset.page,
    sheet: screen.querySelector(".sheet") !== null });

  const apply = (html) => {
    const screen = document.getElementById("screen");
    const template = document.createElement("template");
    template.innerHTML = html.trim();
    const next = template.content.firstElementChild;
    if (!screen || !next) return;
    const before = pageOf(screen);
    const focused = screen.contains(document.activeElement) ? document.activeElement : null;
    const row = focused?.closest("#screen [data-key] > [data-key]");
    const list = row?.parentElement;
    const place = list ? { list: list.dataset.key, index: [...list.children].indexOf(row) } : null;
    update(screen, next);
    const after = pageOf(screen);
    if (after.sheet && !before.sheet) {
      sheetOpener = used ?? keyOf(focused);
      focus(heading());
    } else if (before.sheet && !after.sheet) {
      focus(control(byKey(sheetOpener)) ?? heading());
      sheetOpener = null;
    } else if (after.depth > before.depth) {
      openers.push(used ?? keyOf(focused));
      focus(heading());
    } else if (after.depth < before.depth) {
      focus(control(byKey(openers.pop() ?? null)) ?? heading());
    } else if (after.page !== before.page) {
      focus(heading());
    } else if (focused && focused.isConnected && document.activeElement !== focused) {
      focus(focused);
    } else if (focused && !focused.isConnected) {
      // The control is gone (Show More, say): the row now in its place, else the page's heading.
      const rows = place ? byKey(place.list) : null;
      const instead = rows?.children[Math.min(place.index, rows.children.length - 1)];
      focus(control(instead) ?? heading());
    }
    used = null;
  };

  const events = new EventSource("/events");
  // Each connection starts with the screen as it is now, numbered; a screen older than the one shown
  // is dropped.
  let shown = 0;
  events.addEventListener("open", () => { shown = 0; });
  events.addEventListener("screen", (event) => {
    const number = Number(event.lastEventId);
    if (number <= shown) return;
    shown = number;
    document.body.dataset.version = String(number);
    apply(event.data);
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
  const send = (target) => {
    used = keyOf(target);
    return fetch("/step", { method: "POST", headers: { "Content-Type": "text/plain" },
      body: target.dataset.step });
  };
  document.addEventListener("click", (event) => {
    const target = event.target.closest("[data-step]");
    if (target && !target.disabled) { event.preventDefault(); send(target); }
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      const close = document.querySelector("#screen .sheet [data-step='done']")
        || (document.querySelector("#screen .sheet") ? null : document.querySelector("#screen [data-step='back']"));
      if (close) { event.preventDefault(); send(close); }
      return;
    }
    const option = event.target.closest("[role='option']");
    if (option && (event.key === "ArrowDown" || event.key === "ArrowUp")) {
      const options = [...option.closest("[role='listbox']").querySelectorAll("[role='option']")];
      const at = options.indexOf(option) + (event.key === "ArrowDown" ? 1 : -1);
      if (at >= 0 && at < options.length) { event.preventDefault(); options[at].focus(); }
      return;
    }
    const target = event.target.closest("[data-step]");
    if (target && target.tagName !== "BUTTON" && target.tagName !== "A"
        && (event.key === "Enter" || event.key === " ")) {
      event.preventDefault(); send(target);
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
    return "<li" + audio + "><time datetime=\"PT" + seconds + "S\" aria-hidden=\"true\">" + seconds
        + "</time> <q>" + html_escape(caption.text) + "</q></li>";
}

std::string html_document(const HtmlPage& page)
{
    std::string out = "<!DOCTYPE html>\n<html lang=\"" + html_escape(page.language)
        + "\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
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
