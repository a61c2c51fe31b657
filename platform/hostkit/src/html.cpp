/*
 * Builds the browser page as one string, along with the caption items that can also be sent one at
 * a time. html_document() joins the style, the host's ready-made screen, the captions and, for a
 * live page, the script. Plain text passes through html_escape() on its way in, whereas the screen
 * arrives as finished markup and is inserted as it stands. In the browser the script posts a
 * clicked element's step to /step, and a "screen" event then updates #screen in place. Class
 * names, ids and data attributes tie the style, the script and the markup together, so a change to
 * one has to be followed in the others.
 */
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
/* A windowed list holds only the rows near the screen, each at its own place in room of the whole
   list's height. */
/* Each on a layer of its own, so a row that comes or goes leaves the others' pixels as they are. */
.group ul.windowed { position: relative; will-change: transform; }
.group ul.windowed > li { position: absolute; left: 0; right: 0; content-visibility: visible;
  border-top: 0.03125rem solid var(--line); will-change: transform; }
.group ul.windowed > li[aria-posinset="1"] { border-top: 0; }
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

// Goes in after kStyle and leans on it: --track, --cell, --text and --on are set on :root there,
// so the button follows the dark scheme without rules of its own. The pressed look hangs on
// aria-pressed, the same attribute the script's click handler flips and its caption handler reads,
// so that what is seen, what assistive technology is told and what is played cannot drift apart.
// The minimum height of 2.75rem is 44 CSS pixels at a root size of 16, as for the page's other
// controls.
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
// Long lists. A list of class "windowed" holds only the rows near the screen: its height is the
// whole list's, each row it holds sits at its own place, and the rows that scroll near come from the
// host by range, one request at a time. Its rows are the same size; the first ones it is sent set it.
// A list taller than a page may be is scaled: the screen's position in it maps onto the whole list.
// Arrows, Page Up and Down, Home and End move the focus in any list, asking for rows as they go; the
// focused row stays in the page while it has the focus.
const lists = (() => {
  const kTallest = 30000000; // px: Chromium lays out no element taller
  const kHeld = 1; // screens of rows either side of the screen that the list holds at least
  const kAsked = 3; // and that it asks for once it holds fewer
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
    // Held: the rows in view and a screen either side; once fewer are, three screens either side,
    // asked for as the part the list does not hold, so the page changes seldom and by little.
    const near = wanted !== undefined ? [wanted - 1, wanted - 1] : [first, last];
    const need = [Math.max(0, near[0] - kHeld * page), Math.min(state.count, near[1] + 1 + kHeld * page)];
    if (need[0] >= state.from && need[1] <= state.to) return;
    if (state.asking) { state.again = true; return; }
    const window = [Math.max(0, near[0] - kAsked * page), Math.min(state.count, near[1] + 1 + kAsked * page)];
    let [from, to] = window;
    const overlaps = state.from < state.to && window[0] < state.to && window[1] > state.from;
    if (overlaps && window[0] >= state.from) from = state.to;
    else if (overlaps && window[1] <= state.to) to = state.from;
    state.asking = true;
    fetch(`/rows?list=${encodeURIComponent(state.name)}&from=${from}&count=${to - from}`)
      .then((response) => (response.ok ? response.text() : null))
      .then((text) => {
        state.asking = false;
        if (text !== null && take(state, text, window)) {
          state.again = false;
          ask(state);
        } else if (state.again) {
          state.again = false;
          ask(state);
        }
      }, () => { state.asking = false; });
  };

  // Puts `rows` (in the list's order) into the list: each replaces the row it holds at its place, or
  // goes before the next. With a window [from, to) of rows (from 0), the rows held outside it go,
  // all but the focused one.
  const merge = (state, rows, window) => {
    const ul = state.ul;
    const keep = focused(ul);
    for (const li of rowsOf(ul)) {
      const at = position(li);
      if (at > state.count || (window && li !== keep && (at <= window[0] || at > window[1]))) li.remove();
      else if (li.getAttribute("aria-setsize") !== String(state.count)) li.setAttribute("aria-setsize", String(state.count));
    }
    const same = (a, b) => a.innerHTML === b.innerHTML
      && ["aria-setsize", "data-row", "data-key"].every((name) => a.getAttribute(name) === b.getAttribute(name));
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
        // in place, so that a focused control stays the same element
        api.update(cursor, row);
        place(state, cursor);
      }
      cursor = cursor.nextElementSibling;
    }
  };

  // Takes a range the host sent for a window of rows, unless the list changed since (its new screen
  // is then on its way).
  const take = (state, text, window) => {
    const template = document.createElement("template");
    template.innerHTML = text;
    const sent = template.content.firstElementChild;
    if (!sent || !state.ul.isConnected || sent.dataset.count !== state.ul.dataset.count
        || sent.dataset.revision !== state.ul.dataset.revision) {
      return false;
    }
    const rows = Array.from(sent.children);
    const from = Number(sent.dataset.first);
    const to = from + rows.length;
    // what the list holds now: the rows sent, and those it held next to them inside the window
    const joined = state.from < state.to && from <= state.to && to >= state.from;
    merge(state, rows, joined ? window : [from, to]);
    state.from = joined ? Math.max(window[0], Math.min(state.from, from)) : from;
    state.to = joined ? Math.min(window[1], Math.max(state.to, to)) : to;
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

  const bind = (ul) => {
    const name = ul.dataset.list;
    const old = states.get(name);
    const state = { name, ul, count: Number(ul.dataset.count), height: old ? old.height : 0,
      from: Number(ul.dataset.first), to: Number(ul.dataset.first) + ul.children.length };
    states.set(name, state);
    if (!state.height) measure(state);
    if (!state.height) state.height = 60;
    render(state);
    return state;
  };

  const api = {
    update: null, // the page's update in place of one element by another, set below
    // Before a new screen: where the screen stands in each long list, and the row focused in it.
    leave(screen) {
      for (const ul of screen.querySelectorAll("ul.windowed[data-list]")) {
        const state = states.get(ul.dataset.list);
        if (state && state.ul === ul) {
          const row = focused(ul);
          left.set(state.name, { whole: view(state).whole, row: row ? position(row) : undefined });
        }
      }
    },
    // In the page's update: a long list shown before and now keeps its element, the rows it holds
    // and its height; the rows sent replace theirs, and the rest are asked again.
    refresh(from, to) {
      const state = states.get(from.dataset?.list);
      if (!state || state.ul !== from || from.tagName !== "UL" || !to.classList?.contains("windowed")
          || to.dataset.list !== from.dataset.list) {
        return false;
      }
      for (const { name } of [...from.attributes]) if (name !== "style" && !to.hasAttribute(name)) from.removeAttribute(name);
      for (const { name, value } of to.attributes) if (from.getAttribute(name) !== value) from.setAttribute(name, value);
      state.count = Number(from.dataset.count);
      merge(state, Array.from(to.children), null);
      render(state);
      state.stale = true;
      return true;
    },
    // After: each long list set up; one that comes back (a page above it closed) shows where the
    // screen stood in it and, once it holds it, focuses the row that was focused. Answers whether a
    // row is to be focused so.
    enter(screen) {
      let restored = false;
      for (const ul of screen.querySelectorAll("ul.windowed[data-list]")) {
        let state = states.get(ul.dataset.list);
        if (state && state.ul === ul) {
          if (state.stale) {
            state.stale = false;
            state.from = state.to = 0;
          }
        } else {
          state = bind(ul);
          const stood = left.get(state.name);
          if (stood) {
            window.scrollTo(0, top(ul) + geometry(state).inRoom(stood.whole));
            if (stood.row !== undefined && stood.row <= state.count) {
              state.wanted = stood.row;
              restored = true;
            }
          }
        }
        left.delete(state.name);
        ask(state);
        if (state.wanted !== undefined) {
          const row = rowsOf(ul).find((li) => position(li) === state.wanted);
          if (row) {
            state.wanted = undefined;
            focusRow(row);
          }
        }
      }
      for (const [name, state] of states) {
        if (!state.ul.isConnected || !state.ul.classList.contains("windowed")) states.delete(name);
      }
      return restored;
    },
  };
  return api;
})();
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
    if (lists.refresh(from, to)) return;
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
    lists.leave(screen);
    update(screen, next);
    const restoring = lists.enter(screen);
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
      // A row of a long list comes into the page, and takes the focus, once its rows come.
      const opener = control(byKey(openers.pop() ?? null));
      if (opener) opener.focus({ preventScroll: restoring });
      else if (!restoring) focus(heading());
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

  lists.update = update;
  lists.enter(document.getElementById("screen"));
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
    // The page lists only the captions the host still keeps, numbered as the host counts them.
    const keep = Number(list.dataset.keep || 0);
    while (keep > 0 && list.children.length > keep) {
      list.firstElementChild.remove();
      list.start = list.start + 1;
    }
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

// Works in two stages, and their order matters: support::visible() replaces control characters
// first, so whatever it puts in their place is escaped too. The result is not to be escaped again,
// since a second call would turn the ampersand of each reference into a reference of its own and
// the reader would see the code instead of the character. Callers therefore escape once, where the
// text enters the markup. It suits element content and quoted attribute values, but not the inside
// of a script or style element, where a browser does not decode references.
std::string html_escape(std::string_view text)
{
    const std::string shown = support::visible(text, { .keep_tabs = true });
    std::string out;
    // A lower bound, because each byte gives at least one byte of output: "a&b" reserves 3 and
    // ends as 7. The string grows by itself beyond that, so the reservation only saves
    // reallocations.
    out.reserve(shown.size());
    // Going byte by byte is enough for UTF-8: every byte of a multibyte character is 0x80 or
    // above, so none can be mistaken for one of the five ASCII characters below, and such
    // characters pass through the default case unchanged.
    for (const char c : shown) {
        switch (c) {
        // All five characters are replaced in one pass over the input, so the ampersands written
        // to out are not looked at again. With one replacement after another over the whole text,
        // this one would have to come first, or it would spoil the references made by the others.
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        // Quotes do no harm in element content but would end an attribute value early. The
        // attributes made in this file use double quotes; the apostrophe is covered below as well,
        // so that a caller may put the result in either kind.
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

// Returns a single li element with nothing before or after it. The script relies on that: it
// appends the markup at the end of #captions and then takes the list's last element child as the
// new caption, to read its data-audio. The time is hidden from assistive technology, so the live
// region announces the words spoken and not a number before each of them. The quotation marks are
// not in the text either: the q element gets them from the style, which gives them an empty
// alternative text.
std::string caption_html(const Caption& caption)
{
    // snprintf() never writes past the buffer: it cuts the number instead, which would take more
    // than 27 digits before the point. Three decimals round to the millisecond, so 2.0006 becomes
    // "2.001".
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", caption.seconds);
    // The leading space belongs to the attribute, so a caption without sound leaves the tag as a
    // bare li. The script then finds no data-audio and plays nothing for it, even while the Sound
    // toggle is on.
    const std::string audio
        = caption.audio.empty() ? "" : " data-audio=\"" + html_escape(caption.audio) + "\"";
    // The same digits serve twice: the datetime value wraps them as an ISO 8601 duration, and the
    // element's content shows them bare. A caption at 75.25 seconds gets "PT75.250S" and the text
    // "75.250"; the seconds need not be split into minutes, as a duration may hold more than 59 of
    // them. The number is formatted here and needs no escaping, unlike the caption's text. The
    // chain of + works because audio is a std::string; two string literals side by side could not
    // be added.
    return "<li" + audio + "><time datetime=\"PT" + seconds + "S\" aria-hidden=\"true\">" + seconds
        + "</time> <q>" + html_escape(caption.text) + "</q></li>";
}

// Appends the parts in document order, with three flags choosing the optional ones. With none of
// them set the result is a still page: style and screen, no captions and no script. The flags lean
// on each other: the Sound button sits inside the captions section, so sound shows only together
// with speaks, and it acts only through the script, so it needs live too. On a live page the
// script's caption handler uses #captions without testing for it, so caption events belong only to
// a page made with speaks.
std::string html_document(const HtmlPage& page)
{
    // The doctype has to be the very first bytes. PageFile::check() looks for exactly this start
    // in a file that is already there, so a page written earlier is replaced without being forced,
    // while a space or comment before it would make the next run refuse its own file. It also
    // keeps browsers in standards mode. The charset stands ahead of the title because browsers
    // look for it only near the start of a document, and a title outside ASCII depends on it.
    std::string out = "<!DOCTYPE html>\n<html lang=\"" + html_escape(page.language)
        + "\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          "<meta name=\"color-scheme\" content=\"light dark\">\n<title>";
    // References are decoded inside a title element although tags are not, so the escaped text
    // shows as it was meant, and a title that itself contains a closing title tag cannot end the
    // element early.
    out += html_escape(page.title);
    out += "</title>\n<style>";
    // Goes in unescaped, because references are not decoded inside a style element: escaping would
    // break the quotes and the child selectors such as ".bar > :first-child". In return the style
    // text must not contain a closing style tag, which would end the element wherever it stood.
    out += kStyle;
    // Tests sound alone, while the button also needs speaks; a page with sound but no captions
    // section merely carries a few rules that match nothing.
    if (page.sound) {
        out += kSoundStyle;
    }
    // The script keeps marks on the body element: data-live once the event stream is open,
    // data-version with the number of the screen shown, and data-screen counting the screens
    // applied since the page was loaded. The phone div is the positioned box that an absolutely
    // placed sheet is laid out against, unless the screen's own markup positions an element in
    // between. It stays open until after the captions, so they share its width and background.
    out += "</style>\n</head>\n<body>\n<div class=\"phone\">\n";
    // Must be one element with the id "screen", already escaped by whoever made it. The script
    // reads its contract from attributes: data-step is the text posted on a click, data-key names
    // a part that stays the same from one screen to the next, and data-depth and data-page tell it
    // when to move the focus. Going from depth 1 to 2 remembers the key of the control used and
    // focuses the new heading; going back to 1 takes that key and focuses its control again. A key
    // must therefore be unique in the screen, since the lookup by key takes the first match.
    out += page.screen;
    out += "\n";
    // The section is a sibling of #screen and not part of it, so an update of the screen, which
    // removes whatever the new one lacks, leaves the captions and the state of the Sound button
    // alone.
    if (page.speaks) {
        out += "<section class=\"captions\" aria-labelledby=\"captions-title\"><h2 "
               "id=\"captions-title\">Spoken"
               "</h2>";
        if (page.sound) {
            // Starts unpressed on every load, since browsers hold back sound until the user has
            // acted on the page, and pressing this button is that act. Only captions that arrive
            // while it is pressed are played; those already listed stay silent. A sound that
            // cannot be played is ignored by the script, and its caption remains to be read.
            out += "<button type=\"button\" id=\"sound\" class=\"sound\" "
                   "aria-pressed=\"false\">Sound</button>";
        }
        // The list itself is the live region, so items added later are announced when the reader
        // is idle, while the ones present at load are ordinary content. The tag is left open here:
        // the two optional attributes below have to be appended before the bracket that closes it.
        out += "<ol id=\"captions\" aria-live=\"polite\"";
        // An ordered list counts from 1 by itself, so the attribute is needed only beyond that:
        // with first_caption 41 and three captions the items show 41, 42 and 43. When it is absent
        // the script still reads the list's start as 1 and can count on from there.
        if (page.first_caption > 1) {
            out += " start=\"" + std::to_string(page.first_caption) + "\"";
        }
        // Tells the script how long the list may grow. With kept_captions 50 and a full list
        // starting at 41, the next caption makes 51 items; the script removes the first and raises
        // start to 42, so the remaining captions keep their numbers. Without the attribute it
        // reads 0 and removes nothing. A page that is not live receives no captions after it is
        // made, so the limit would have no use there.
        if (page.live && page.kept_captions > 0) {
            out += " data-keep=\"" + std::to_string(page.kept_captions) + "\"";
        }
        out += ">";
        // Expects the oldest caption first: the numbering counts up from first_caption, and the
        // script drops from the front. Nothing is trimmed here, even when there are more captions
        // than kept_captions. The script makes up for it at the next caption: with a limit of 2
        // and three listed, the fourth arrives and two are removed.
        for (const Caption& caption : page.captions) {
            out += caption_html(caption);
        }
        out += "</ol></section>\n";
    }
    out += "</div>\n";
    // The script comes last in the body because it runs as soon as it is parsed and looks up
    // #screen and the Sound button at once, without waiting for a load event. It then opens
    // /events, where each screen carries a number: once 7 is shown, a late 6 is dropped. Every new
    // connection sets the number shown back to 0, so the first screen after a reconnection is
    // accepted whatever its number.
    if (page.live) {
        // Screens are merged into the page and do not replace it. If the keyed children are a, b,
        // c and the new screen has a and c, the script keeps a where it is, moves the existing c
        // before b, and then removes b. The control in c is thus still the same element. Moving an
        // element can cost it the focus, so the script compares the focused element before and
        // after and focuses it again if it is still in the page.
        out += "<script>";
        // A windowed list fetches its rows through this script. With a screen 600 pixels high,
        // rows of 60 and rows 100 to 110 in view, it wants rows 90 to 120 held, one screen either
        // side. If it holds 70 to 119, row 120 is missing, so it aims for 70 to 140 and asks only
        // for what it lacks: from=120, count=21. One request runs per list at a time. An answer
        // whose data-count or data-revision differs from the list's is thrown away. Asking for
        // three screens either side must stay within kMaxRangeRows for each request.
        out += kScript;
        // The parser ends the element at the first closing script tag, even one inside a
        // JavaScript string or comment, so kScript must not contain one. It is inserted unescaped
        // for the same reason as the style: references are not decoded here, and an escaped && or
        // => would be a syntax error that stops the whole script.
        out += "</script>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

} // namespace hostkit
