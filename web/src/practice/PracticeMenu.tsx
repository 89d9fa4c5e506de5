// The practice window's stand-in for the native pop-up menu: a small modal
// list of the entries the page asked for, answering the chosen item's id or
// null.

import { useEffect, useLayoutEffect, useRef, type KeyboardEvent, type ReactNode } from "react";
import type * as wire from "../ipc/bindings";

export type Entry = wire.MenuEntry;

export type MenuAsk = { entries: Entry[]; x: number; y: number; answer: (id: string | null) => void };

// A point moved left or up so that a box of `w` by `h` stays 4 px inside.
export function placed(x: number, y: number, w: number, h: number, width: number, height: number) {
  return { left: Math.max(4, Math.min(x, width - w - 4)), top: Math.max(4, Math.min(y, height - h - 4)) };
}

const enabledItems = (root: HTMLElement) =>
  [...root.querySelectorAll<HTMLButtonElement>(".practice-menu-item")].filter((b) => !b.disabled);

export function PracticeMenu({ ask }: { ask: MenuAsk }) {
  const dialog = useRef<HTMLDialogElement | null>(null);
  const rows = useRef<HTMLDivElement | null>(null);
  const openedAt = useRef(Date.now());
  const pressedInside = useRef(false);
  const before = useRef<Element | null>(null);

  useLayoutEffect(() => {
    const d = dialog.current;
    if (!d) return;
    before.current = document.activeElement;
    d.showModal();
    const r = d.getBoundingClientRect();
    const at = placed(ask.x, ask.y, r.width, r.height, window.innerWidth, window.innerHeight);
    d.style.left = `${at.left}px`;
    d.style.top = `${at.top}px`;
    rows.current?.focus();
    openedAt.current = Date.now();
    return () => {
      if (d.open) d.close();
      (before.current as HTMLElement | null)?.focus?.();
    };
  }, [ask]);

  useEffect(() => {
    const up = () => (pressedInside.current = false);
    window.addEventListener("pointerup", up);
    return () => window.removeEventListener("pointerup", up);
  }, []);

  const onKey = (e: KeyboardEvent) => {
    const root = rows.current;
    if (!root) return;
    const items = enabledItems(root);
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    let to: number | null = null;
    if (e.key === "Tab") e.preventDefault();
    else if (e.key === "ArrowDown") to = at < 0 ? 0 : (at + 1) % items.length;
    else if (e.key === "ArrowUp") to = at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length;
    else if (e.key === "Home") to = 0;
    else if (e.key === "End") to = items.length - 1;
    if (to !== null && items.length > 0) {
      e.preventDefault();
      items[to].focus();
    }
  };

  const item = (entry: Extract<Entry, { kind: "item" }>, key: number) => {
    const enabled = entry.enabled !== false;
    const checkable = entry.checked !== undefined && entry.checked !== null;
    return (
      <button
        key={key}
        type="button"
        className="practice-menu-item"
        role={checkable ? "menuitemcheckbox" : "menuitem"}
        aria-checked={checkable ? Boolean(entry.checked) : undefined}
        disabled={!enabled}
        onClick={() => enabled && ask.answer(entry.id)}
        onPointerUp={() => {
          if (enabled && !pressedInside.current && Date.now() - openedAt.current > 250) ask.answer(entry.id);
        }}
        onPointerEnter={(e) => enabled && e.currentTarget.focus()}
        onPointerLeave={(e) => document.activeElement === e.currentTarget && rows.current?.focus()}
      >
        <span className="tick">{entry.checked ? "✓" : ""}</span>
        <span className="title">
          {entry.title}
          {entry.subtitle && <small>{entry.subtitle}</small>}
        </span>
      </button>
    );
  };

  // Entries up to the next separator or header are one group under a header.
  const draw = (entries: Entry[]): ReactNode[] => {
    const out: ReactNode[] = [];
    for (let i = 0; i < entries.length; i++) {
      const e = entries[i];
      if (e.kind === "separator") out.push(<hr key={i} role="separator" />);
      else if (e.kind === "item") out.push(item(e, i));
      else if (e.kind === "submenu")
        out.push(
          <div key={i} role="group" aria-label={e.title}>
            <p className="practice-menu-header" aria-hidden="true">
              {e.title}
            </p>
            {draw(e.entries)}
          </div>,
        );
      else {
        let end = i + 1;
        while (end < entries.length && entries[end].kind !== "separator" && entries[end].kind !== "header") end++;
        out.push(
          <div key={i} role="group" aria-label={e.title}>
            <p className="practice-menu-header" aria-hidden="true">
              {e.title}
            </p>
            {draw(entries.slice(i + 1, end))}
          </div>,
        );
        i = end - 1;
      }
    }
    return out;
  };

  return (
    <dialog
      ref={dialog}
      className="practice-menu"
      onCancel={(e) => {
        e.preventDefault();
        ask.answer(null);
      }}
      onPointerDown={(e) => {
        if (e.target !== dialog.current) pressedInside.current = true;
      }}
      onClick={(e) => e.target === dialog.current && ask.answer(null)}
      onContextMenu={(e) => {
        if (e.target !== dialog.current) return;
        e.preventDefault();
        ask.answer(null);
      }}
    >
      <div className="practice-menu-rows" role="menu" tabIndex={-1} ref={rows} onKeyDown={onKey}>
        {draw(ask.entries)}
      </div>
    </dialog>
  );
}
