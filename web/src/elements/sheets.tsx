// The pieces every screen uses the same way: the modal sheet opener and the
// confirmation sheet on it, the upload-left question with the warned retry
// loop around the commands that can answer with it, pop-up menus put up by
// the back end's native menu, the notice dock and the fault list.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { popupMenu, type Canceling, type Chosen, type Finished, type MenuEntry } from "../ipc/bindings";
import {
  confirmLabels,
  uploadLeftActs,
  uploadLeftQuestion,
  uploadLeftWords,
  type LeftDoor,
  type Said,
  type UploadLeft,
} from "../words";
import { useVoice } from "../voice";
import { MessageLine } from "./elements";

// ---- Modal sheets ----

// Opens `dialog` modally when `open` turns true (then runs `onOpened`), and
// closes it when `open` turns false.
export function useModalSheet(dialog: RefObject<HTMLDialogElement | null>, open: boolean, onOpened?: () => void) {
  useEffect(() => {
    const d = dialog.current;
    if (!d) return;
    if (open && !d.open) {
      d.showModal();
      onOpened?.();
    } else if (!open && d.open) {
      d.close();
    }
    // The hook runs on the flag alone.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
}

export function ConfirmSheet({
  id,
  open,
  question,
  answer,
  cancel = confirmLabels.cancel,
  destructive = true,
  describedBy,
  onConfirm,
  onCancel,
  children,
}: {
  id: string;
  open: boolean;
  question: string;
  answer: string;
  cancel?: string;
  destructive?: boolean;
  describedBy?: string;
  onConfirm: () => void;
  onCancel: () => void;
  children?: ReactNode;
}) {
  const dialog = useRef<HTMLDialogElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  useModalSheet(dialog, open, () => cancelButton.current?.focus());
  return (
    <dialog
      ref={dialog}
      className="sheet asking"
      aria-labelledby={id}
      aria-describedby={describedBy ?? `${id}-body`}
      // Escape closes the dialog through the system: that is a cancel.
      onClose={() => open && onCancel()}
      onCancel={(e) => {
        e.preventDefault();
        onCancel();
      }}
    >
      <div className="sheet-body">
        <h2 id={id}>{question}</h2>
        <div className="sheet-says" id={`${id}-body`}>
          {children}
        </div>
        <div className="ways">
          <button type="button" className={destructive ? "destructive" : "primary"} onClick={onConfirm}>
            {answer}
          </button>
          <button type="button" className="secondary" ref={cancelButton} onClick={onCancel}>
            {cancel}
          </button>
        </div>
      </div>
    </dialog>
  );
}

// ---- The upload-left question ----

type Question = { number: number; left: UploadLeft; door: LeftDoor; settle: (yes: boolean) => void };
export type AskUploadLeft = (left: UploadLeft, door: LeftDoor) => Promise<boolean>;

// The question slot of a screen: at most one question stands; a second ask
// while one stands is answered no at once.
export function useUploadLeftQuestion(): {
  ask: AskUploadLeft;
  question: Question | null;
  answer: (n: number, yes: boolean) => void;
} {
  const [question, setQuestion] = useState<Question | null>(null);
  const standing = useRef<Question | null>(null);
  const counter = useRef(0);
  const ask = useCallback<AskUploadLeft>((left, door) => {
    if (standing.current) return Promise.resolve(false);
    return new Promise<boolean>((settle) => {
      const q: Question = { number: ++counter.current, left, door, settle };
      standing.current = q;
      setQuestion(q);
    });
  }, []);
  const answer = useCallback((n: number, yes: boolean) => {
    const q = standing.current;
    if (!q || q.number !== n) return;
    standing.current = null;
    setQuestion(null);
    q.settle(yes);
  }, []);
  return { ask, question, answer };
}

export function UploadLeftSheet({
  question,
  answer,
}: {
  question: Question | null;
  answer: (n: number, yes: boolean) => void;
}) {
  const { provider } = useVoice();
  if (!question) return null;
  const acts = uploadLeftActs(question.door);
  return (
    <ConfirmSheet
      key={question.number}
      id="upload-left-question"
      open
      question={uploadLeftQuestion(question.door)}
      answer={acts.answer}
      cancel={acts.cancel}
      onConfirm={() => answer(question.number, true)}
      onCancel={() => answer(question.number, false)}
    >
      <p>{uploadLeftWords(question.left, provider, question.door)}</p>
    </ConfirmSheet>
  );
}

// The warned retry loop: `call(null)`, and while `leftOf` finds a left record
// in the reply, ask and call again with it. Nothing when the answer is no.
export async function warnedRetry<R>(
  call: (warned: UploadLeft | null) => Promise<R>,
  leftOf: (reply: R) => UploadLeft | null,
  ask: (left: UploadLeft) => Promise<boolean>,
): Promise<R | null> {
  let reply = await call(null);
  for (;;) {
    const left = leftOf(reply);
    if (!left) return reply;
    if (!(await ask(left))) return null;
    reply = await call(left);
  }
}

// The readers of the commands that can answer "the-upload-left-work".
export const leftReaders = Object.freeze({
  finishJob: (reply: Finished): UploadLeft | null => (reply.outcome === "the-upload-left-work" ? reply.detail : null),
  cancelScan: (reply: Canceling): UploadLeft | null => (reply.outcome === "the-upload-left-work" ? reply.left : null),
  bindFolder: (reply: Chosen): UploadLeft | null =>
    reply.outcome === "refused" && reply.detail.refusal === "the-upload-left-work" ? reply.detail.detail.left : null,
});

// ---- Pop-up menus ----

export type MenuRow =
  | { kind: "separator" }
  | { kind: "header"; title: string }
  | { kind: "submenu"; title: string; symbol?: string; checked?: boolean; rows: MenuRow[] }
  | {
      kind: "item";
      title: string;
      choose: () => void;
      enabled?: boolean;
      checked?: boolean;
      symbol?: string;
      subtitle?: string;
    };

// The rows in the back end's entry format; each item's id is the path of its
// row indexes from the top ("2.1"), and `actions` maps it to its action.
export function menuEntries(
  rows: MenuRow[],
  actions: Map<string, () => void> = new Map(),
  path: string[] = [],
): MenuEntry[] {
  return rows.map((row, index): MenuEntry => {
    const at = [...path, String(index)];
    switch (row.kind) {
      case "separator":
        return { kind: "separator" };
      case "header":
        return { kind: "header", title: row.title };
      case "submenu":
        return {
          kind: "submenu",
          title: row.title,
          symbol: row.symbol,
          checked: row.checked,
          entries: menuEntries(row.rows, actions, at),
        };
      case "item": {
        const id = at.join(".");
        actions.set(id, row.choose);
        return {
          kind: "item",
          id,
          title: row.title,
          enabled: row.enabled ?? true,
          checked: row.checked,
          symbol: row.symbol,
          subtitle: row.subtitle,
        };
      }
    }
  });
}

type Pop = (entries: MenuEntry[], x: number, y: number) => Promise<string | null>;

// Puts the menu up at window coordinates and runs the chosen row's action;
// a dismissed menu or a failed call runs nothing.
export async function popUpAt(rows: MenuRow[], x: number, y: number, pop: Pop = popupMenu): Promise<void> {
  const actions = new Map<string, () => void>();
  const entries = menuEntries(rows, actions);
  let chosen: string | null;
  try {
    chosen = await pop(entries, x, y);
  } catch {
    return;
  }
  if (chosen !== null) actions.get(chosen)?.();
}

// Under an element: at its left edge, 4 pixels below its bottom edge.
export function popUpUnder(element: Element, rows: MenuRow[], pop: Pop = popupMenu): Promise<void> {
  const box = element.getBoundingClientRect();
  return popUpAt(rows, box.left, box.bottom + 4, pop);
}

// ---- The notice dock ----

// How far to scroll a dock so that a line is wholly in view; the top wins
// for a line taller than the dock.
export function shiftIntoView(line: { top: number; bottom: number }, dock: { top: number; bottom: number }): number {
  let shift = 0;
  if (line.bottom > dock.bottom) shift = line.bottom - dock.bottom;
  if (line.top - shift < dock.top) shift = line.top - dock.top;
  return shift;
}

function bringIntoView(dock: HTMLElement, line: Element) {
  const l = line.getBoundingClientRect();
  const d = dock.getBoundingClientRect();
  dock.scrollTop += shiftIntoView(l, d);
}

export function NoticeDock({ children }: { children?: ReactNode }) {
  const dock = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = dock.current;
    if (!el) return;
    const parent = el.parentElement;
    const seen = new WeakSet<Element>(Array.from(el.children));
    const measure = () => parent?.style.setProperty("--dock-height", `${el.getBoundingClientRect().height}px`);
    measure();
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    resized?.observe(el);
    const lineOf = (node: Node | null): Element | null => {
      let n: Node | null = node;
      while (n && n.parentNode !== el) n = n.parentNode;
      return n instanceof Element ? n : null;
    };
    const changed = new MutationObserver((records) => {
      measure();
      let fresh: Element | null = null;
      let touched: Element | null = null;
      for (const r of records) {
        if (r.target === el) {
          for (const node of Array.from(r.addedNodes)) {
            if (node instanceof Element && !seen.has(node)) {
              seen.add(node);
              fresh = node;
            }
          }
        } else {
          touched = lineOf(r.target) ?? touched;
        }
      }
      const line = fresh ?? touched;
      if (line) bringIntoView(el, line);
    });
    changed.observe(el, { childList: true, subtree: true, characterData: true, attributes: true });
    const toggled = (e: Event) => {
      measure();
      const line = lineOf(e.target as Node);
      if (line && (e.target as HTMLDetailsElement).open) bringIntoView(el, line);
    };
    const focused = (e: FocusEvent) => {
      const line = lineOf(e.target as Node);
      if (line) bringIntoView(el, line);
    };
    el.addEventListener("toggle", toggled, true);
    el.addEventListener("focusin", focused);
    return () => {
      resized?.disconnect();
      changed.disconnect();
      el.removeEventListener("toggle", toggled, true);
      el.removeEventListener("focusin", focused);
      parent?.style.removeProperty("--dock-height");
    };
  }, []);
  return (
    <div className="notice-dock" ref={dock}>
      {children}
    </div>
  );
}

// ---- The fault list ----

export type Fault = Said & { at: number };

export function FaultList({ faults, onDismiss }: { faults: Fault[]; onDismiss: (fault: Fault) => void }) {
  return (
    <>
      {faults.map((f) => (
        <MessageLine key={f.at} said={f} onDismiss={() => onDismiss(f)} />
      ))}
    </>
  );
}
