#pragma once

// The pictured moments of a window test, and the layout guard at each of
// them. At every `shot(NAME)` of the page helpers the page is looked over
// as drawn at the window's size and again with the window at its smallest
// size, then the window is given its size back: an element whose content
// runs out of its box sideways (more to scroll than it shows), two sibling
// boxes whose texts are drawn over each other, words in the reach of the
// overlay scroll bar of a box that scrolls, or a drop-down list too narrow
// for its chosen value fail the test, the element named. When pictures are
// asked for, the picture is taken after.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/shell_windows.hpp"

namespace zev::shell::testing {

using namespace zev::testing;

// `window.zevLayout`: `faults()` names what is drawn wrong now; `guard(NAME)`
// looks at the page as it is, asks the shell for the window at its smallest
// ("size:small:NAME"), looks again, asks for its size back ("size:back:NAME") and
// hands each fault to the shell ("layout:WHAT"); with pictures asked for,
// the page at the smallest size is pictured as NAME-small. `guard(NAME,
// { resize: false })` looks at the page as it is only, for a moment a
// resize would end or move (a scan running on under its question, a drag
// held over a name).
inline constexpr const char* layout_script = R"js(
window.__LAYOUT__ = true;
window.zevLayout = (() => {
  const ask = (m) => window.webkit.messageHandlers.zevAsk.postMessage(m);
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  // Waits for `done()` as the window is resized, at most `seconds`.
  const settle = (done, seconds = 5) => new Promise((resolve) => {
    const bound = setTimeout(() => end(false), seconds * 1000);
    const look = () => { if (done()) end(true); };
    const end = (v) => { clearTimeout(bound); window.removeEventListener("resize", look); resolve(v); };
    window.addEventListener("resize", look);
    look();
  });
  // Waits until the page has drawn three frames in a row without changing
  // its document (what lays itself out again after a resize, such as the
  // photo grid, has done so), at most `seconds`.
  const quiet = (seconds = 5) => new Promise((resolve) => {
    let still = 0;
    const changes = new MutationObserver(() => { still = 0; });
    changes.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    const start = performance.now();
    const frame = () => {
      if (++still >= 3 || performance.now() - start > seconds * 1000) {
        changes.disconnect();
        return resolve();
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  // Waits until no symbol in view is still an empty box, at most `seconds`.
  const symbolsDrawn = async (seconds = 5) => {
    const blank = () => Array.from(document.querySelectorAll(".system-symbol > i.blank"))
      .some((i) => i.getClientRects().length > 0);
    const start = performance.now();
    while (blank() && performance.now() - start < seconds * 1000) await frames();
    await frames();
  };
  // An element as a reader finds it: its tag, id and classes, under its
  // nearest ancestors, and the start of its words.
  const one = (el) => el.tagName.toLowerCase() + (el.id ? "#" + el.id : "") +
    Array.from(el.classList).map((c) => "." + c).join("");
  const name = (el) => {
    const path = [];
    for (let at = el; at && at !== document.body && path.length < 4; at = at.parentElement) path.unshift(one(at));
    const words = (el.textContent || "").replace(/\u200b/g, "").replace(/\s+/g, " ").trim();
    return path.join(" > ") + (words ? ` "${words.length > 40 ? words.slice(0, 40) + "…" : words}"` : "");
  };
  // Drawn at all: laid out, visible, not faded out, not the one-pixel box
  // words only for assistive technology sit in.
  const drawn = (el) => {
    if (el.getClientRects().length === 0) return false;
    const s = getComputedStyle(el);
    if (s.visibility !== "visible" || s.opacity === "0") return false;
    return !(el.offsetWidth <= 1 || el.offsetHeight <= 1) || s.overflow === "visible";
  };
  // Inside a box clipped away or shrunk to a pixel (what only assistive
  // technology reads); asked anew for each look.
  let hidden = new Map();
  const hiddenBox = (el) => {
    if (!el || el === document.documentElement) return false;
    if (hidden.has(el)) return hidden.get(el);
    const s = getComputedStyle(el);
    // A closed disclosure shows only its summary, whatever is laid out.
    const folded = el.parentElement?.tagName === "DETAILS" && !el.parentElement.open && el.tagName !== "SUMMARY";
    const is = folded || s.clipPath !== "none" || (s.clip && s.clip !== "auto") ||
      ((el.offsetWidth <= 1 || el.offsetHeight <= 1) && s.overflow !== "visible") ||
      (el.parentElement && getComputedStyle(el.parentElement).contentVisibility === "hidden") ||
      hiddenBox(el.parentElement);
    hidden.set(el, is);
    return is;
  };
  // The part of the window an element's content shows in: the window, cut
  // by every box on the way up that clips what runs out of it (a fixed box
  // starts from the window again); asked anew for each look.
  let clips = new Map();
  const cut = (a, b) => ({ left: Math.max(a.left, b.left), top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) });
  const empty = (r) => r.right - r.left < 1 || r.bottom - r.top < 1;
  const clipOf = (el) => {
    const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    if (!el || el === document.documentElement) return view;
    if (clips.has(el)) return clips.get(el);
    const s = getComputedStyle(el);
    let c = s.position === "fixed" ? view : clipOf(el.parentElement);
    if (s.overflowX !== "visible" || s.overflowY !== "visible") c = cut(c, el.getBoundingClientRect());
    clips.set(el, c);
    return c;
  };
  // Boxes laid over the page on purpose: sheets, popovers, and what sticks
  // while the rest scrolls under it (the job page's notice dock).
  const above = (n) => n.nodeType === Node.ELEMENT_NODE &&
    (n.tagName === "DIALOG" || ["fixed", "sticky"].includes(getComputedStyle(n).position));
  // Whether every box and word inside fits the element's box sideways: what
  // else scrolls is a pseudo-element, such as a control's wider, unseen box
  // for the pointer, which scrolling sideways would never show.
  const childrenFit = (el) => {
    const box = el.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(el);
    return Array.from(range.getClientRects()).every((r) => r.left >= box.left - 1 && r.right <= box.right + 1);
  };
  const measure = document.createElement("canvas").getContext("2d");
  // How far in from a box's right edge the toolkit's overlay scroll bar
  // reaches when the pointer is on it.
  const overlayBar = 8;
  const meets = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
  const faults = () => {
    hidden = new Map();
    clips = new Map();
    const found = [];
    const wide = [];
    const texts = new Map();
    // The boxes the visible words of a text node are drawn in.
    const boxesOf = (t) => {
      if (texts.has(t)) return texts.get(t);
      let boxes = [];
      const parent = t.parentElement;
      if (t.textContent.trim() && parent && drawn(parent) && !hiddenBox(parent)) {
        const range = document.createRange();
        range.selectNodeContents(t);
        const shows = clipOf(parent);
        boxes = Array.from(range.getClientRects()).map((r) => cut(r, shows)).filter((r) => !empty(r))
          .map((r) => ({ ...r, of: parent }));
      }
      texts.set(t, boxes);
      return boxes;
    };
    const wordsIn = (node) => {
      if (node.nodeType === Node.TEXT_NODE) return boxesOf(node);
      if (node.nodeType !== Node.ELEMENT_NODE || node.closest("svg")) return [];
      const out = [];
      // Words in a sheet or popover inside are laid over on purpose.
      const walk = document.createTreeWalker(node, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
        acceptNode: (n) => n.nodeType === Node.TEXT_NODE ? NodeFilter.FILTER_ACCEPT
          : above(n) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP,
      });
      for (let t = walk.nextNode(); t; t = walk.nextNode()) out.push(...boxesOf(t));
      return out;
    };
    for (const el of document.querySelectorAll("html, body, body *")) {
      if (!(el instanceof HTMLElement) || (el !== document.documentElement && !drawn(el))) continue;
      const s = getComputedStyle(el);
      if (s.display === "inline" || s.display === "contents") continue;
      if (empty(cut(el.getBoundingClientRect(), clipOf(el.parentElement)))) continue;
      const field = el.matches("input, textarea, select, option");
      if (!field && s.textOverflow !== "ellipsis" && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1 &&
          !hiddenBox(el) && !childrenFit(el))
        wide.push(el);
      const kids = Array.from(el.childNodes).filter((n) => !above(n)).map((n) => [n, wordsIn(n)])
        .filter(([, boxes]) => boxes.length > 0);
      for (let i = 0; i < kids.length; i++)
        for (let j = i + 1; j < kids.length; j++)
          for (const a of kids[i][1]) {
            const b = kids[j][1].find((b) => meets(a, b));
            if (!b) continue;
            const label = (n) => n.nodeType === Node.TEXT_NODE ? `"${n.textContent.trim().slice(0, 30)}"` : name(n);
            const at = `${Math.round(Math.max(a.left, b.left))},${Math.round(Math.max(a.top, b.top))}`;
            const whose = (n, r) => n.nodeType === Node.TEXT_NODE || r.of === n ? "" : ` (its ${name(r.of)})`;
            found.push(`${name(el)}: ${label(kids[i][0])}${whose(kids[i][0], a)} is drawn over ` +
              `${label(kids[j][0])}${whose(kids[j][0], b)} at ${at}`);
            break;
          }
    }
    // A box that scrolls up and down has its bar drawn over its right edge
    // (an overlay bar takes no room): no words in the bar's reach.
    for (const el of document.querySelectorAll("body *")) {
      if (!(el instanceof HTMLElement) || !drawn(el) || hiddenBox(el)) continue;
      const s = getComputedStyle(el);
      if (!["auto", "scroll"].includes(s.overflowY) || el.scrollHeight <= el.clientHeight + 1) continue;
      const borders = parseFloat(s.borderLeftWidth) + parseFloat(s.borderRightWidth);
      if (el.offsetWidth - el.clientWidth - borders >= 1) continue;
      const box = el.getBoundingClientRect();
      const edge = box.right - parseFloat(s.borderRightWidth);
      const shown = cut(box, clipOf(el.parentElement));
      if (empty(shown)) continue;
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let t = walk.nextNode(); t; t = walk.nextNode()) {
        if (t.parentElement?.closest("dialog") !== el.closest("dialog")) continue;
        const under = boxesOf(t).find((r) => r.right > edge - overlayBar && r.left < edge &&
          r.bottom > shown.top && r.top < shown.bottom);
        if (!under) continue;
        found.push(`${name(el)}: "${t.textContent.trim().slice(0, 30)}" runs under its scroll bar at ` +
          `${Math.round(under.right)},${Math.round(under.top)}`);
        break;
      }
    }
    // A drop-down list shows its chosen value whole: its words fit the room
    // its box leaves them (the same font measures both, so no font is
    // favoured).
    for (const el of document.querySelectorAll("select")) {
      if (!drawn(el) || hiddenBox(el) || empty(cut(el.getBoundingClientRect(), clipOf(el.parentElement)))) continue;
      const chosen = el.selectedOptions[0];
      if (!chosen || !chosen.text.trim()) continue;
      const s = getComputedStyle(el);
      measure.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
      const words = measure.measureText(chosen.text).width;
      const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      if (words > room + 1)
        found.push(`${name(el)} cuts its value "${chosen.text}" (${Math.ceil(words)} px in ${Math.floor(room)})`);
    }
    // What runs out of a box runs out of the boxes around it too: only the
    // innermost is named.
    for (const el of wide)
      if (!wide.some((inner) => inner !== el && el.contains(inner)))
        found.push(`${name(el)} overflows its box sideways (${el.scrollWidth} px in ${el.clientWidth})`);
    return found;
  };
  const guard = async (shot, { resize = true } = {}) => {
    await frames();
    const w = innerWidth, h = innerHeight;
    const said = [];
    const look = () => { for (const f of faults()) said.push(`${shot} at ${innerWidth}x${innerHeight}: ${f}`); };
    look();
    if (!resize) {
      for (const f of said) await ask("layout:" + f);
      return;
    }
    await ask("size:small:" + shot);
    if (await settle(() => innerWidth < w || innerHeight < h)) {
      await quiet();
      look();
      // With pictures asked for, the smallest size is pictured too, once
      // its symbols in view are drawn (a control the smaller window shows,
      // or draws afresh, fetches its symbol then); one that cannot be drawn
      // holds the picture a few seconds at most.
      if (window.__SHOTS__) {
        await symbolsDrawn();
        await ask("shot:" + shot + "-small");
      }
    }
    await ask("size:back:" + shot);
    await settle(() => innerWidth === w && innerHeight === h);
    await quiet();
    for (const f of said) await ask("layout:" + f);
  };
  return { faults, guard };
})();
)js";

// Answers the page's asks at its pictured moments, for the window
// `label_of(NAME)` names: "size:small:NAME" and "size:back:NAME" (the guard's
// resizing), "layout:WHAT" (a fault the guard found, a failure of the test)
// and "shot:NAME" (the window written to ZEV_SCREENS_DIR/NAME.png when
// pictures are asked for: the page goes on once it is written). Adds the
// guard's script to the page.
inline void take_pictures(
    shell::TestNeeds& hooks,
    std::function<std::string(const std::string&)> label_of = [](const std::string&) { return std::string("main"); }) {
    hooks.page_scripts.push_back(layout_script);
    // The size each window had before the guard made it small.
    auto before = std::make_shared<std::map<std::string, std::pair<int, int>>>();
    // Any other ask goes to the hook already set (a test's own, or the
    // presses'), so the order the hooks are set in does not matter.
    hooks.on_page_ask = [label_of = std::move(label_of), before, others = std::move(hooks.on_page_ask)](
                            shell::App& app, const std::string& message, std::function<void()> reply) {
        const bool small = message.starts_with("size:small:"), back = message.starts_with("size:back:");
        if (small || back) {
            const std::string label = label_of(message.substr(small ? 11 : 10));
            if (GtkWindow* window = GTK_WINDOW(window_labelled(label)); window && small) {
                int w = 0, h = 0;
                gtk_window_get_size(window, &w, &h);
                (*before)[label] = {w, h};
                // The smallest main window; the geometry hints hold a window
                // whose own minimum is larger at that.
                gtk_window_resize(window, 640, 480);
                // A virtual display has no window manager: its focus follows
                // the pointer, which the smaller window leaves, and the page
                // would be pictured as a window in the background. Focus is
                // given to the window itself.
                gtk_window_present(window);
            } else if (window && before->contains(label)) {
                const auto [w, h] = before->at(label);
                gtk_window_resize(window, w, h);
                gtk_window_present(window);
            }
            reply();
            return;
        }
        if (message.starts_with("layout:")) {
            ADD_FAILURE() << message.substr(7);
            reply();
            return;
        }
        if (!message.starts_with("shot:")) {
            if (others) others(app, message, std::move(reply));
            return;
        }
        const char* dir = std::getenv("ZEV_SCREENS_DIR");
        if (!dir || !*dir) return;
        const std::string name = message.substr(5);
        const auto path = (std::filesystem::path(dir) / (name + ".png")).string();
        app.snapshot(label_of(name), path, [reply = std::move(reply)](bool) { reply(); });
    };
}

}  // namespace zev::shell::testing
