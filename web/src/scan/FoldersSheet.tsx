// The Photo Folders sheet: the folders attached to a job and the changed
// copies held for review, with opening a folder in the file manager,
// removing it from the job (asked first), reviewing a held copy as a new
// photo, and adding a folder. Every change is announced with the window
// event "zev-source-folders-changed" so the job page reads its photo sheet
// again.

import { useCallback, useEffect, useRef, useState, type MouseEvent } from "react";
import { openSourceFolder, removeSourceFolder, reviewSourcePhoto, sourceFolders } from "../ipc/bindings";
import type { Result } from "../ipc/shell";
import { ConfirmSheet, popUpAt, useModalSheet, type MenuRow } from "../elements/sheets";
import { SystemSymbol } from "../elements/SystemSymbol";
import { displayPath, folderName, pathSegments, platformWords } from "../words";
import { folderWords } from "./words";
import type * as wire from "../ipc/bindings";

export type SourceRoot = wire.SourceFolder;
export type SourceHold = wire.HeldSource;
export type Folders = wire.Folders;

export const foldersChangedEvent = "zev-source-folders-changed";

// The list scrolls once folders and holds together number more than four.
export function foldersListClass(folders: Folders): string {
  return folders.roots.length + folders.holds.length > 4 ? "folders-list scrolls" : "folders-list";
}

// A folder's name: the last part of its displayed path, or the whole path.
export function sourceName(path: string, seps?: string): string {
  const shown = displayPath(path, seps);
  const name = folderName(shown, seps);
  return name === "" ? shown : name;
}

// The displayed path, breakable after each separator where the backslash
// separates.
export function SourcePath({ path, seps }: { path: string; seps?: string }) {
  const s = seps ?? platformWords().pathSeparators;
  const shown = displayPath(path, s);
  if (!s.includes("\\")) return <span className="copyable source-path">{shown}</span>;
  return (
    <span className="copyable source-path">
      {pathSegments(shown, s).map((segment, i) => (
        <span key={i}>
          {segment}
          <wbr />
        </span>
      ))}
    </span>
  );
}

// Where a menu asked for an item goes: at the pointer, or, asked from the
// keyboard (pointer at 0, 0), 24 pixels into the item at its bottom.
export function menuPoint(
  pointer: { x: number; y: number },
  item: { left: number; bottom: number },
): { x: number; y: number } {
  if (pointer.x === 0 && pointer.y === 0) return { x: item.left + 24, y: item.bottom };
  return pointer;
}

const errorText = (e: unknown) => (typeof e === "string" ? e : String(e));

// A folder command's answer as a promise: its value, or its sentence as the
// rejection the sheet shows.
export async function settled<T>(call: Promise<Result<T, string>>): Promise<T> {
  const answer = await call;
  if (answer.status === "error") throw answer.error;
  return answer.data;
}

export function FoldersButton({ onOpen }: { onOpen: () => void }) {
  return (
    <button
      type="button"
      className="secondary"
      onClick={(e) => {
        e.currentTarget.focus();
        onOpen();
      }}
    >
      {folderWords.manage}
    </button>
  );
}

type Asking = { root: SourceRoot; print: string };

export function FoldersSheet({
  job,
  open,
  onClose,
  onAdd,
}: {
  job: number;
  open: boolean;
  onClose: () => void;
  onAdd: () => void;
}) {
  const dialog = useRef<HTMLDialogElement>(null);
  const [folders, setFolders] = useState<Folders | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState<Asking | null>(null);
  // Only the latest read, made while the sheet stays open, is drawn.
  const reads = useRef(0);
  useModalSheet(dialog, open);

  const read = useCallback((): Promise<void> => {
    const number = ++reads.current;
    setFolders(null);
    return settled(sourceFolders(job)).then(
      (reply) => {
        if (reads.current === number) setFolders(reply);
      },
      (e: unknown) => {
        if (reads.current === number) setError(errorText(e));
      },
    );
  }, [job]);

  useEffect(() => {
    if (!open) {
      reads.current += 1;
      return;
    }
    setError(null);
    setAsking(null);
    void read();
  }, [open, read]);

  const change = useCallback(
    (act: () => Promise<unknown>) => {
      setBusy(true);
      setError(null);
      act()
        .then(
          () => window.dispatchEvent(new CustomEvent(foldersChangedEvent, { detail: job })),
          (e: unknown) => setError(errorText(e)),
        )
        .then(() => read())
        .finally(() => setBusy(false));
    },
    [job, read],
  );

  const openFolder = (root: SourceRoot) => {
    settled(openSourceFolder(job, root.path)).catch((e: unknown) => setError(errorText(e)));
  };
  const remove = (ask: Asking) => {
    setAsking(null);
    change(() => settled(removeSourceFolder(job, ask.root.path, ask.print)));
  };
  const review = (hold: SourceHold, print: string) => change(() => settled(reviewSourcePhoto(job, hold.id, print)));

  const menu = (e: MouseEvent<HTMLLIElement>, root: SourceRoot, print: string) => {
    e.preventDefault();
    const box = e.currentTarget.getBoundingClientRect();
    const at = menuPoint({ x: e.clientX, y: e.clientY }, box);
    const rows: MenuRow[] = [
      {
        kind: "item",
        title: folderWords.open(platformWords().fileManager),
        enabled: !busy && root.available,
        choose: () => openFolder(root),
      },
      { kind: "separator" },
      { kind: "item", title: `${folderWords.remove}…`, enabled: !busy, choose: () => setAsking({ root, print }) },
    ];
    void popUpAt(rows, at.x, at.y);
  };

  const openWords = folderWords.open(platformWords().fileManager);
  return (
    <>
      <dialog
        ref={dialog}
        className="sheet folders-sheet"
        aria-labelledby="folders-title"
        aria-describedby="folders-sub folders-notes"
        onClose={() => open && onClose()}
      >
        <div className="folders-head">
          <h2 id="folders-title">{folderWords.title}</h2>
          <p className="folders-sub" id="folders-sub">
            {folderWords.hint}
          </p>
        </div>
        <p className="folders-line refused" role="alert">
          {error !== null && (
            <>
              <SystemSymbol name="xmark.circle.fill" />
              {error}
            </>
          )}
        </p>
        {folders !== null && (
          <div className={foldersListClass(folders)}>
            <section aria-labelledby="folders-roots">
              <h3 className="folders-group" id="folders-roots">
                {folderWords.attached} <span aria-hidden="true">{folders.roots.length}</span>
              </h3>
              <ul>
                {folders.roots.map((root) => (
                  <li key={root.path} className="source-folder" onContextMenu={(e) => menu(e, root, folders.print)}>
                    <SystemSymbol name="folder" className="source-glyph" />
                    <div className="source-words">
                      <span className="source-name">{sourceName(root.path)}</span>
                      <SourcePath path={root.path} />
                      {!root.available && (
                        <span className="source-state unavailable">
                          <SystemSymbol name="exclamationmark.triangle.fill" />
                          {folderWords.unavailable}
                        </span>
                      )}
                    </div>
                    <div className="source-acts">
                      <button
                        type="button"
                        className="source-act"
                        title={openWords}
                        aria-label={`${openWords}: ${displayPath(root.path)}`}
                        disabled={busy || !root.available}
                        onClick={() => openFolder(root)}
                      >
                        <SystemSymbol name="arrow.up.forward.app" />
                      </button>
                      <button
                        type="button"
                        className="source-act"
                        title={folderWords.remove}
                        aria-label={`${folderWords.remove}: ${displayPath(root.path)}`}
                        disabled={busy}
                        onClick={() => setAsking({ root, print: folders.print })}
                      >
                        <SystemSymbol name="minus.circle" />
                      </button>
                    </div>
                  </li>
                ))}
              </ul>
            </section>
            {folders.holds.length > 0 && (
              <section aria-labelledby="folders-holds">
                <h3 className="folders-group" id="folders-holds">
                  {folderWords.changedGroup} <span aria-hidden="true">{folders.holds.length}</span>
                </h3>
                <ul>
                  {folders.holds.map((hold) => (
                    <li key={hold.id} className="source-folder held">
                      {hold.thumbnail !== null ? (
                        <img className="source-preview" src={hold.thumbnail} alt={folderWords.changedPhoto} />
                      ) : (
                        <SystemSymbol name="photo" />
                      )}
                      <div className="source-words">
                        <span className="source-name">{sourceName(hold.path)}</span>
                        <SourcePath path={hold.path} />
                        <span className="source-state changed">
                          <SystemSymbol name="exclamationmark.triangle.fill" />
                          {folderWords.changed}
                        </span>
                      </div>
                      <button
                        type="button"
                        className="secondary"
                        aria-label={`${folderWords.reviewNew}: ${displayPath(hold.path)}`}
                        disabled={busy}
                        onClick={() => review(hold, folders.print)}
                      >
                        {folderWords.reviewNew}
                      </button>
                    </li>
                  ))}
                </ul>
              </section>
            )}
          </div>
        )}
        <div className="folders-notes" id="folders-notes">
          <p className="folders-line quiet">
            <SystemSymbol name="info.circle" />
            {folderWords.copies}
          </p>
          {folders !== null && folders.holds.length > 0 && (
            <p className="folders-line quiet">
              <SystemSymbol name="info.circle" />
              {folderWords.keepHold}
            </p>
          )}
        </div>
        <div className="folders-foot">
          <button
            type="button"
            className="secondary"
            disabled={busy}
            onClick={() => {
              onClose();
              onAdd();
            }}
          >
            {folderWords.add}
          </button>
          <button type="button" className="primary" disabled={busy} onClick={onClose}>
            {folderWords.done}
          </button>
        </div>
      </dialog>
      <ConfirmSheet
        id="remove-source-folder"
        open={asking !== null}
        question={folderWords.removeQuestion}
        answer={folderWords.remove}
        onConfirm={() => asking && remove(asking)}
        onCancel={() => setAsking(null)}
      >
        {asking && (
          <>
            <SourcePath path={asking.root.path} />
            <p>{folderWords.removeHint}</p>
            {folderWords.removeWork(asking.root.files, asking.root.recovery) !== "" && (
              <p>{folderWords.removeWork(asking.root.files, asking.root.recovery)}</p>
            )}
          </>
        )}
      </ConfirmSheet>
    </>
  );
}
