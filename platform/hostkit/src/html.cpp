#include "hostkit/html.h"

#include "hostkit/text.h"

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
/* A windowed list holds only the rows near the screen, each at its own place in room of the whole
   list's height. */
.group ul.windowed { position: relative; }
.group ul.windowed > li { position: absolute; left: 0; right: 0; content-visibility: visible;
  border-top: 0.5px solid var(--line); }
.group ul.windowed > li[aria-posinset="1"] { border-top: 0; }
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

// Long lists. A list of class "windowed" holds only the rows near the screen: its height is the
// whole list's, each row it holds sits at its own place, and the rows that scroll near come from the
// host by range, one request at a time. Its rows are the same size; the first ones it is sent set it.
// A list taller than a page may be is scaled: the screen's position in it maps onto the whole list.
// Arrows, Page Up and Down, Home and End move the focus in any list, asking for rows as they go; the
// focused row stays in the page while it has the focus.
const lists = (() => {
  const kTallest = 30000000; // px: Chromium lays out no element taller
  const states = new Map(); // a list's name -> what the page knows of it
  const left = new Map(); // a list's name -> where the screen stood in it when it went off the page
  const top = (ul) => ul.getBoundingClientRect().top + window.scrollY;
  const rowsOf = (ul) => Array.from(ul.children);
  const position = (li) => Number(li.getAttribute("aria-posinset"));
  const focused = (ul) => rowsOf(ul).find((li) => li.contains(document.activeElement));

  const geometry = (state) => {
    const whole = state.count * state.height;
    const room = Math.min(whole, kTallest);
    const screen = window.innerHeight;
    // the screen's top in the whole list, from its top in the list's room, and back
    const inWhole = (at) => {
      if (room === whole || at <= 0) return at;
      const span = room - screen;
      return at >= span ? whole - screen + (at - span) : at * (whole - screen) / span;
    };
    const inRoom = (at) => {
      if (room === whole || at <= 0) return at;
      const span = room - screen;
      return at >= whole - screen ? span + (at - (whole - screen)) : at * span / (whole - screen);
    };
    return { whole, room, screen, inWhole, inRoom };
  };

  const place = (state, li) => {
    li.style.top = `calc(var(--shift, 0px) + ${(position(li) - 1) * state.height}px)`;
  };

  const measure = (state) => {
    const rows = rowsOf(state.ul);
    const height = Math.max(...rows.slice(0, 2).map((li) => li.getBoundingClientRect().height), 0);
    if (height > 0) state.height = height;
  };

  const render = (state) => {
    const { room } = geometry(state);
    state.ul.style.height = `${room}px`;
    for (const li of rowsOf(state.ul)) place(state, li);
  };

  // Where the screen stands in the list: the rows in view, and the ones to hold around them.
  const view = (state) => {
    const g = geometry(state);
    const at = window.scrollY - top(state.ul);
    const whole = g.inWhole(at);
    if (g.room !== g.whole) state.ul.style.setProperty("--shift", `${at - whole}px`);
    const first = Math.max(0, Math.floor(whole / state.height));
    const last = Math.min(state.count - 1, Math.floor((whole + g.screen) / state.height));
    const page = Math.ceil(g.screen / state.height);
    return { first, last, page, whole, visible: last >= first && whole + g.screen > 0 && whole < g.whole };
  };

  const ask = (state) => {
    if (!state.ul.isConnected) return;
    const { first, last, page, visible } = view(state);
    const wanted = state.wanted;
    if (!visible && wanted === undefined) return;
    // Held: the rows in view and half a screen either side; asked: a screen either side.
    const near = wanted !== undefined ? [wanted - 1, wanted - 1] : [first, last];
    const need = [Math.max(0, near[0] - (page >> 1)), Math.min(state.count, near[1] + 1 + (page >> 1))];
    if (need[0] >= state.from && need[1] <= state.to) return;
    if (state.asking) { state.again = true; return; }
    const from = Math.max(0, near[0] - page);
    const to = Math.min(state.count, near[1] + 1 + page);
    state.asking = true;
    fetch(`/rows?list=${encodeURIComponent(state.name)}&from=${from}&count=${to - from}`)
      .then((response) => (response.ok ? response.text() : null))
      .then((text) => {
        state.asking = false;
        if (text !== null && take(state, text)) {
          state.again = false;
          ask(state);
        } else if (state.again) {
          state.again = false;
          ask(state);
        }
      }, () => { state.asking = false; });
  };

  // Takes a range the host sent: its rows replace those held, all but the focused one, which stays.
  const take = (state, text) => {
    const template = document.createElement("template");
    template.innerHTML = text;
    const sent = template.content.firstElementChild;
    if (!sent || !state.ul.isConnected || sent.dataset.count !== state.ul.dataset.count
        || sent.dataset.revision !== state.ul.dataset.revision) {
      return false; // the list changed since: its new screen is on its way
    }
    const from = Number(sent.dataset.first);
    const rows = Array.from(sent.children);
    const ul = state.ul;
    const keep = focused(ul);
    for (const li of rowsOf(ul)) {
      const at = position(li);
      if (li !== keep && (at <= from || at > from + rows.length)) li.remove();
    }
    const same = (a, b) => a.innerHTML === b.innerHTML
      && ["aria-setsize", "data-row"].every((name) => a.getAttribute(name) === b.getAttribute(name));
    // The rows held are in the list's order; each sent row replaces its own or goes before the next.
    let cursor = ul.firstElementChild;
    for (const row of rows) {
      const at = position(row);
      while (cursor && position(cursor) < at) cursor = cursor.nextElementSibling;
      if (!cursor || position(cursor) !== at) {
        place(state, row);
        ul.insertBefore(row, cursor);
        continue;
      }
      if (!same(cursor, row)) {
        if (cursor === keep) {
          // the focused row keeps its element, and the focus
          for (const name of ["aria-setsize", "data-row"]) cursor.setAttribute(name, row.getAttribute(name));
          cursor.replaceChildren(...row.childNodes);
          focusRow(cursor);
        } else {
          place(state, row);
          cursor.replaceWith(row);
          cursor = row;
        }
      }
      cursor = cursor.nextElementSibling;
    }
    state.from = from;
    state.to = from + rows.length;
    if (state.wanted !== undefined) {
      const row = rowsOf(state.ul).find((li) => position(li) === state.wanted);
      if (row) {
        state.wanted = undefined;
        focusRow(row);
      }
    }
    return true;
  };

  const focusRow = (li) => {
    const control = li.querySelector("button, a, [tabindex]");
    if (control) {
      control.focus({ preventScroll: true });
    } else {
      li.tabIndex = -1;
      li.focus({ preventScroll: true });
    }
  };

  // Brings row `at` (from 1) into view, and the focus to it once the page holds it.
  const reach = (ul, at) => {
    const state = states.get(ul.dataset.list);
    if (!state || state.ul !== ul) {
      const row = rowsOf(ul).find((li) => position(li) === at);
      if (row) {
        focusRow(row);
        row.scrollIntoView({ block: "nearest" });
      }
      return;
    }
    const g = geometry(state);
    const now = view(state).whole;
    const rowTop = (at - 1) * state.height;
    let whole = now;
    if (rowTop < now) whole = rowTop;
    else if (rowTop + state.height > now + g.screen) whole = rowTop + state.height - g.screen;
    if (whole !== now) window.scrollTo(0, top(ul) + g.inRoom(whole));
    view(state);
    const row = rowsOf(ul).find((li) => position(li) === at);
    if (row) {
      state.wanted = undefined;
      focusRow(row);
    } else {
      state.wanted = at;
    }
    ask(state);
  };

  document.addEventListener("keydown", (event) => {
    const li = event.target.closest && event.target.closest("ul[data-list] > li");
    if (!li || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const ul = li.parentElement;
    const count = Number(ul.dataset.count);
    const state = states.get(ul.dataset.list);
    const height = state && state.ul === ul ? state.height : li.getBoundingClientRect().height || 1;
    const page = Math.max(1, Math.floor(window.innerHeight / height) - 1);
    const at = position(li);
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, PageDown: at + page, PageUp: at - page, Home: 1,
      End: count }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    reach(ul, Math.min(count, Math.max(1, to)));
  });

  window.addEventListener("scroll", () => {
    for (const state of states.values()) if (state.ul.isConnected) ask(state);
  }, { passive: true });
  window.addEventListener("resize", () => {
    for (const state of states.values()) if (state.ul.isConnected) { render(state); ask(state); }
  });

  return {
    // Before a screen is replaced: where the screen stands in each of its long lists.
    leave(screen) {
      const stood = { scroll: window.scrollY, names: new Set() };
      for (const ul of screen.querySelectorAll("ul.windowed[data-list]")) {
        const state = states.get(ul.dataset.list);
        if (state && state.ul === ul) {
          stood.names.add(state.name);
          left.set(state.name, view(state).whole);
        }
      }
      return stood;
    },
    // After: each long list of the new screen set up, with the rows it held kept until the host
    // sends them again, and the screen where it stood in each list it had shown before.
    enter(screen, stood) {
      let restore = null;
      for (const ul of screen.querySelectorAll("ul.windowed[data-list]")) {
        const name = ul.dataset.list;
        const old = states.get(name);
        const state = { name, ul, count: Number(ul.dataset.count), height: old ? old.height : 0,
          from: Number(ul.dataset.first), to: Number(ul.dataset.first) + ul.children.length };
        states.set(name, state);
        if (!state.height) measure(state);
        if (!state.height) state.height = 60;
        if (old && old.ul !== ul) {
          const have = new Set(rowsOf(ul).map(position));
          for (const li of rowsOf(old.ul)) {
            const at = position(li);
            if (at > state.count || have.has(at)) continue;
            li.setAttribute("aria-setsize", String(state.count));
            const next = rowsOf(ul).find((row) => position(row) > at) || null;
            ul.insertBefore(li, next);
          }
          state.from = Math.min(state.from, old.from);
          state.to = Math.min(state.count, Math.max(state.to, old.to));
          state.stale = true;
        }
        render(state);
        if (!stood.names.has(name) && left.has(name)) {
          restore = () => window.scrollTo(0, top(ul) + geometry(state).inRoom(left.get(name)));
        }
      }
      if (restore) restore();
      else if (window.scrollY !== stood.scroll) window.scrollTo(0, stood.scroll);
      for (const ul of screen.querySelectorAll("ul.windowed[data-list]")) {
        const state = states.get(ul.dataset.list);
        if (state.stale) {
          // what the list held may have changed with it: asked again
          state.stale = false;
          state.from = state.to = 0;
        }
        ask(state);
      }
      for (const [name, state] of states) if (!state.ul.isConnected && name) states.delete(name);
    },
  };
})();
  const events = new EventSource("/events");
  const first = document.getElementById("screen");
  lists.enter(first, lists.leave(first));
  events.addEventListener("screen", (event) => {
    const old = document.getElementById("screen");
    const stood = lists.leave(old);
    old.outerHTML = event.data;
    lists.enter(document.getElementById("screen"), stood);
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
    const std::string shown = visible(text, keep_tabs);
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
