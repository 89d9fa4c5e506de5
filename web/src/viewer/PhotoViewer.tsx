// The photo viewer sheet: one photo large with its name and time. Escape
// and Space close it, the arrow keys walk the pick (the page decides
// where to).

import { useRef, useState, type KeyboardEvent } from "react";
import { useModalSheet } from "../elements/sheets";
import type { Photo } from "../job/view";
import { stagePictures, viewerKey, type ArrowKey } from "./viewer";
import "./viewer.css";

export type PhotoViewerProps = {
  open: boolean;
  photo: Photo | null;
  label: string;
  closeLabel: string;
  onArrow: (key: ArrowKey, shift: boolean) => void;
  onClosed: () => void;
};

export function PhotoViewer({ open, photo, label, closeLabel, onArrow, onClosed }: PhotoViewerProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const shown = open && photo !== null;
  useModalSheet(dialog, shown, () => dialog.current?.focus());
  // The addresses that failed to load, for the photo shown (a new photo
  // starts afresh).
  const [failed, setFailed] = useState<{ photo: string | null; srcs: ReadonlySet<string> }>({
    photo: null,
    srcs: new Set(),
  });
  const id = photo?.id ?? null;
  const srcs = failed.photo === id ? failed.srcs : new Set<string>();
  const pictures = photo ? stagePictures(photo, srcs) : null;

  const onKeyDown = (e: KeyboardEvent<HTMLDialogElement>) => {
    const act = viewerKey(e);
    if (!act) return;
    e.preventDefault();
    e.stopPropagation();
    if (act.act === "close") onClosed();
    else if (act.act === "arrow") onArrow(act.key, act.shift);
  };

  return (
    <dialog
      ref={dialog}
      className="sheet viewer"
      aria-labelledby="viewer-title"
      tabIndex={-1}
      onKeyDown={onKeyDown}
      // Closing by the system (Escape reaches here too) asks for the close;
      // the dialog goes once the page's state says so.
      onCancel={(e) => {
        e.preventDefault();
        onClosed();
      }}
      onClose={() => shown && onClosed()}
    >
      {pictures && (
        <div className="viewer-body">
          <div className="viewer-head">
            <h2 id="viewer-title" aria-live="polite">
              {label}
            </h2>
            <button type="button" className="secondary viewer-close" onClick={onClosed}>
              {closeLabel}
            </button>
          </div>
          <div className="viewer-stage">
            {pictures.under !== null && (
              <img className="viewer-photo viewer-under" src={pictures.under} alt="" draggable={false} />
            )}
            <img
              key={pictures.shown}
              className="viewer-photo"
              src={pictures.shown}
              alt=""
              draggable={false}
              onError={() =>
                setFailed((f) => ({ photo: id, srcs: new Set([...(f.photo === id ? f.srcs : []), pictures.shown]) }))
              }
            />
          </div>
        </div>
      )}
    </dialog>
  );
}
