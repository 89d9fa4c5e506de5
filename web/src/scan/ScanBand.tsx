// The top of a job's photos while they are not all read: the drop well of a
// job without a folder or with one not read yet, the scan band with its
// meter, cameras and acts while a scan runs or waits, the progress line the
// job page shows where the band is out of sight, and the overlay of folders
// dragged over the window.

import { useEffect, useState } from "react";
import { SystemSymbol } from "../elements/SystemSymbol";
import { folderName } from "../words";
import type { Band, ScanBody } from "./runner";
import { boundWords, dropWords, scanBandWords, scanDetailWords, scanLabels } from "./words";

export type BandActs = {
  choose: () => void;
  resume: () => void;
  pause: () => void;
  // Asks the job page to open its cancel question.
  cancel: () => void;
};

export function bodyReadWords(photos: number): string {
  return photos === 1 ? "1 photo read" : `${photos} photos read`;
}

function wordsState(band: Band) {
  if (band.kind === "scanning" || band.kind === "paused")
    return { kind: band.kind, done: band.done, of: band.of, bodies: band.bodies };
  return { kind: band.kind, done: 0, of: null, bodies: [] };
}

function Cameras({ band }: { band: Extract<Band, { kind: "scanning" | "paused" }> }) {
  if (band.bodies.length === 0) return null;
  return (
    <div className="scan-bodies" role="group" aria-label={scanLabels.cameras}>
      {band.bodies.map((body: ScanBody) => (
        <div className="scan-body" key={body.body}>
          <span className="model">{body.model}</span> <span className="read">{bodyReadWords(body.photos)}</span>
          {band.kind === "scanning" &&
            band.recent
              .filter((photo) => photo.body === body.body)
              .map((photo) => (
                <img key={photo.id} className="thumb" src={photo.tile} alt="" loading="lazy" aria-hidden="true" />
              ))}
        </div>
      ))}
    </div>
  );
}

// Drawn for every band but "rest".
export function ScanBand({ band, acts }: { band: Band; acts: BandActs }) {
  if (band.kind === "rest") return null;
  if (band.kind === "no-folder" || band.kind === "bound") {
    const heading = band.kind === "no-folder" ? "no-photos" : "not-scanned";
    return (
      <section className="dropwell" aria-labelledby={heading}>
        <SystemSymbol name="folder" />
        <div className="words">
          <h2 id={heading}>{band.kind === "no-folder" ? scanLabels.noPhotosYet : scanLabels.notScannedYet}</h2>
          <p>{band.kind === "no-folder" ? scanLabels.chooseFolderHint : boundWords(band.folder)}</p>
        </div>
        <div className="acts">
          {band.kind === "no-folder" ? (
            <button type="button" className="primary" onClick={acts.choose}>
              {scanLabels.chooseFolder}
            </button>
          ) : (
            <button type="button" className="primary" onClick={acts.resume}>
              {scanLabels.scan}
            </button>
          )}
        </div>
      </section>
    );
  }
  const words = scanBandWords(wordsState(band));
  const detail = scanDetailWords(wordsState(band));
  const width = band.of !== null && band.of > 0 ? Math.min(100, (band.done / band.of) * 100) : 0;
  const stopping = band.kind === "scanning" && (band.step === "pausing" || band.step === "canceling");
  // The acts come before what the scan fills in as it runs (the cameras
  // line and each camera's row): they stay where the pointer found them.
  return (
    <section className="scanband" aria-labelledby="scan-reading">
      <p id="scan-reading">
        {words?.lead}
        {words?.count ? (
          <>
            {" "}
            <span className="of">{words.count}</span>
          </>
        ) : null}
      </p>
      <div
        className="meter"
        role="progressbar"
        aria-labelledby="scan-reading"
        aria-valuemin={0}
        {...(band.of !== null ? { "aria-valuemax": band.of, "aria-valuenow": band.done } : {})}
      >
        <div className="bar" style={{ width: `${width}%` }} />
      </div>
      <div className="acts">
        {band.kind === "paused" ? (
          <button type="button" className="primary" onClick={acts.resume}>
            {scanLabels.resume}
          </button>
        ) : (
          <button
            type="button"
            className="secondary"
            aria-disabled={stopping}
            onClick={() => {
              if (!stopping) acts.pause();
            }}
          >
            {scanLabels.pause}
          </button>
        )}
        {band.cancelable && (
          <button
            type="button"
            className="secondary"
            aria-disabled={stopping}
            onClick={() => {
              if (!stopping) acts.cancel();
            }}
          >
            {scanLabels.cancel}
          </button>
        )}
      </div>
      {detail && <p className="detail">{detail}</p>}
      <Cameras band={band} />
    </section>
  );
}

// The line that stands for the band where it is out of sight.
export function ScanProgressLine({ band }: { band: Band }) {
  if (band.kind !== "scanning") return null;
  const words = scanBandWords(wordsState(band));
  return (
    <p className="message notice scan-progress">
      <span className="spinner" aria-hidden="true" />
      {words?.lead}
      {words?.count ? ` ${words.count}` : ""}
    </p>
  );
}

// The lead of the overlay: the one folder's name, or "Drop a folder" for
// several or while the names are not known yet.
export function dropLead(paths: readonly string[] | null, seps?: string): string {
  if (paths === null || paths.length !== 1) return dropWords.oneFolder;
  const name = folderName(paths[0], seps);
  return dropWords.lead(name === "" ? paths[0] : name);
}

export function DropOverlay({ paths }: { paths: readonly string[] | null }) {
  return (
    <div className="drop-overlay" aria-hidden="true">
      <div className="drop-card">
        <SystemSymbol name="folder" />
        <p className="lead">{dropLead(paths)}</p>
        <p className="hint">{dropWords.hint}</p>
      </div>
    </div>
  );
}

// The local paths of a drop's file addresses ("text/uri-list": one address
// a line, "#" lines are comments); other addresses are passed over.
export function droppedPaths(uriList: string): string[] {
  const paths: string[] = [];
  for (const line of uriList.split(/\r?\n/)) {
    const text = line.trim();
    if (text === "" || text.startsWith("#")) continue;
    let address: URL;
    try {
      address = new URL(text);
    } catch {
      continue;
    }
    if (address.protocol !== "file:" || (address.host !== "" && address.host !== "localhost")) continue;
    try {
      paths.push(decodeURIComponent(address.pathname));
    } catch {
      continue;
    }
  }
  return paths;
}

// Folders dragged onto the window while a job page is drawn: what hovers
// (null while the drag's names cannot be read yet, which the web engine
// keeps until the drop), and each drop handed to `bind`.
export function useFolderDrop(bind: (paths: string[]) => void): { hovering: boolean; paths: readonly string[] | null } {
  const [hover, setHover] = useState<{ hovering: boolean; paths: readonly string[] | null }>({
    hovering: false,
    paths: null,
  });
  useEffect(() => {
    let depth = 0;
    const carriesFiles = (e: DragEvent) =>
      !!e.dataTransfer && Array.from(e.dataTransfer.types).includes("text/uri-list");
    const enter = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      depth += 1;
      const list = e.dataTransfer?.getData("text/uri-list") ?? "";
      const paths = list === "" ? null : droppedPaths(list);
      setHover({ hovering: true, paths });
    };
    const over = (e: DragEvent) => {
      if (carriesFiles(e)) e.preventDefault();
    };
    const leave = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) setHover({ hovering: false, paths: null });
    };
    const drop = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      depth = 0;
      setHover({ hovering: false, paths: null });
      const paths = droppedPaths(e.dataTransfer?.getData("text/uri-list") ?? "");
      if (paths.length > 0) bind(paths);
    };
    window.addEventListener("dragenter", enter);
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", drop);
    return () => {
      window.removeEventListener("dragenter", enter);
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", drop);
    };
  }, [bind]);
  return hover;
}
