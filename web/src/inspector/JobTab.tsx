// Job tab of the side pane: job facts (status, date, name counts, sync,
// logs) followed by photo facts (folder, scan progress and controls,
// cameras, filing counts, clock status, hidden photos).

import { useEffect, useState, type ReactNode } from "react";
import { dateNotSet, type JobDay } from "../jobs/list";
import type { JobHolding } from "../jobs/words";
import type { JobRowDto } from "../ipc/bindings";
import type { Band } from "../scan/runner";
import { pausedCountWords, scanCountWords, scanLabels } from "../scan/words";
import { FoldersButton, FoldersSheet } from "../scan/FoldersSheet";
import { bodiesFiledByCode, tallies } from "../calibration/view";
import { needLookWords, passesWords } from "../calibration/words";
import { agoWords } from "../words";
import { useVoice } from "../voice";
import type { Photo, PhotoSheet, SubjectsView } from "../job/view";
import {
  filedCounts,
  filedWords,
  inspectorLabels,
  photosScannedWords,
  previewsFootnote,
  provenanceWords,
} from "../grid/inspectorWords";

// Extra inputs from JobPage.
export type JobTabInputs = {
  row: Partial<Pick<JobRowDto, "band" | "day" | "expected">>;
  // null if the holdings list has no entry for this job.
  holding: JobHolding | null;
  // True while a download for this job is running.
  pulling: boolean;
  // Photos with codes written, or null if not loaded yet.
  committed: number | null;
  sheet: PhotoSheet | null;
  band: Band;
  acts: {
    choose: () => void;
    change: () => void;
    rescan: () => void;
    resume: () => void;
    pause: () => void;
    askCancel: () => void;
  };
  // Opens the calibration section; null when the page has none.
  showCalibration: (() => void) | null;
};

export type JobTabProps = {
  job: number;
  view: SubjectsView | null;
  showHidden: () => void;
  hasFolder: boolean;
  sheetPhotos: readonly Photo[];
  notMatched: number;
  jobTab: JobTabInputs;
};

const number = (n: number) => new Intl.NumberFormat(undefined, { useGrouping: true }).format(n);
const photosWords = (n: number) => (n === 1 ? "1 photo" : `${number(n)} photos`);

export function dayWords(day: JobDay | null | undefined, locales?: string | string[]): string {
  if (!day) return dateNotSet;
  return new Intl.DateTimeFormat(locales, { dateStyle: "medium" }).format(
    new Date(day.year, day.month - 1, day.day, 12),
  );
}

// Sync status line.
export function updatedWords(holding: JobHolding | null, pulling: boolean, device: string, nowMs: number): string {
  if (pulling) return inspectorLabels.syncing;
  if (holding === null) return `Not synced on this ${device} yet`;
  if (holding.state === "unknown") return `This ${device} ${inspectorLabels.couldNotRead}`;
  if (holding.pulledAtMs === null) return `${inspectorLabels.onThis} ${device}`;
  return `Synced ${agoWords(holding.pulledAtMs, nowMs)}`;
}

export function logsWords(state: SubjectsView["journals"]["state"], device: string): string {
  if (state === "read") return "Read";
  if (state === "nothing-here") return `Not on this ${device} yet`;
  return "Could not be read";
}

// A single "Names" row when estimate == count; otherwise both rows.
export function nameRows(expected: number | null | undefined, view: SubjectsView | null): [string, string][] {
  const everyone = view !== null && view.refusal === null ? view.everyone : null;
  if (everyone !== null && expected === everyone) return [[inspectorLabels.names, number(everyone)]];
  const rows: [string, string][] = [];
  if (expected != null && expected > 0) rows.push([inspectorLabels.expected, number(expected)]);
  if (everyone !== null) rows.push([inspectorLabels.names, number(everyone)]);
  return rows;
}

// Has the scan read codes yet? Any non-calibration photo whose `tagged`
// is set and not "not-read"/"unreadable" says so.
export function codesRead(photos: readonly Photo[]): boolean {
  return photos.some(
    (p) =>
      p.status !== "calibration-frame" &&
      p.tagged !== null &&
      !(p.tagged.tagged === "unknown" && (p.tagged.why === "not-read" || p.tagged.why === "unreadable")),
  );
}

export type ClocksReading = { text: string; tone: "fine" | "attention" | null; showCalibration: boolean };

// Clock status from the scan band and sheet.calibration.
export function clocksReading(band: Band, hasFolder: boolean, sheet: PhotoSheet | null): ClocksReading {
  const plain = (text: string): ClocksReading => ({ text, tone: null, showCalibration: false });
  if (!hasFolder || band.kind === "no-folder") return plain(inspectorLabels.nothingToCalibrate);
  if (band.kind === "scanning") return plain(scanLabels.scanningShort);
  const calibration = sheet?.calibration;
  if (band.kind !== "rest" || !calibration || !Array.isArray(calibration.days))
    return plain(inspectorLabels.clocksAfterScan);
  const photos = sheet.photos.photos;
  const counted = tallies(calibration, bodiesFiledByCode(photos));
  if (counted.passes === 0) {
    const logsHere = sheet.photos.journals.journals !== "nothing-here";
    return plain(!logsHere && codesRead(photos) ? inspectorLabels.clocksNotNeeded : inspectorLabels.noPassesYet);
  }
  const lead = counted.look === 0 ? inspectorLabels.allCalibrated : needLookWords(counted.look);
  return {
    text: `${lead} · ${passesWords(counted.passes, counted.days)}`,
    tone: counted.look === 0 ? "fine" : "attention",
    showCalibration: true,
  };
}

// Re-render every 30 s so "Synced {ago}" stays current.
function useNow(periodMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), periodMs);
    return () => clearInterval(timer);
  }, [periodMs]);
  return now;
}

function Row({ term, children }: { term: string; children: ReactNode }) {
  return (
    <div>
      <dt>{term}</dt>
      <dd>{children}</dd>
    </div>
  );
}

export function JobTab({ job, view, showHidden, hasFolder, sheetPhotos, notMatched, jobTab }: JobTabProps) {
  const { device } = useVoice();
  const { row, holding, pulling, committed, sheet, band, acts, showCalibration } = jobTab;
  const now = useNow(30_000);
  const [folders, setFolders] = useState(false);
  const folderKnown = hasFolder && band.kind !== "no-folder";
  const logs = view ? view.journals.state : null;
  const clocks = clocksReading(band, folderKnown, sheet);
  const groupPhotos = sheetPhotos.filter(
    (p) => p.status !== "calibration-frame" && p.group?.reading === "resolved",
  ).length;
  const filed =
    band.kind === "rest" && codesRead(sheetPhotos)
      ? filedWords(filedCounts(sheetPhotos), notMatched, groupPhotos)
      : null;
  const stopping = band.kind === "scanning" && (band.step === "pausing" || band.step === "canceling");
  const cancelable = (band.kind === "scanning" || band.kind === "paused") && band.cancelable;

  let photos: ReactNode = null;
  switch (band.kind) {
    case "bound":
      photos = (
        <>
          {inspectorLabels.notScannedYet}{" "}
          <button type="button" className="primary" onClick={acts.resume}>
            {scanLabels.scan}
          </button>
        </>
      );
      break;
    case "scanning":
      photos = (
        <>
          {scanLabels.scanningShort}
          {band.of !== null && ` ${scanCountWords(band.done, band.of)}`}{" "}
          <button type="button" className="secondary" disabled={stopping} onClick={acts.pause}>
            {inspectorLabels.pause}
          </button>
          {cancelable && " "}
          {cancelable && (
            <button type="button" className="secondary" disabled={stopping} onClick={acts.askCancel}>
              {inspectorLabels.cancel}
            </button>
          )}
        </>
      );
      break;
    case "paused":
      photos = (
        <>
          {scanLabels.paused} {pausedCountWords(band.done, band.of)}{" "}
          <button type="button" className="primary" onClick={acts.resume}>
            {inspectorLabels.resume}
          </button>
          {cancelable && " "}
          {cancelable && (
            <button type="button" className="secondary" onClick={acts.askCancel}>
              {inspectorLabels.cancel}
            </button>
          )}
        </>
      );
      break;
    case "rest":
      photos = photosScannedWords(photosWords(band.photos), agoWords(band.finishedAtMs, now));
      break;
    case "no-folder":
      break;
  }

  return (
    <>
      <p className="inspector-head bare">{row.band === "active" ? inspectorLabels.active : inspectorLabels.past}</p>
      <dl className="inspector-kv">
        <Row term={inspectorLabels.day}>{dayWords(row.day)}</Row>
        {nameRows(row.expected, view).map(([term, value]) => (
          <Row key={term} term={term}>
            {value}
          </Row>
        ))}
        <Row term={inspectorLabels.updated}>{updatedWords(holding, pulling, device, now)}</Row>
        {logs && <Row term={inspectorLabels.logs}>{logsWords(logs, device)}</Row>}
      </dl>
      <p className="ml">{inspectorLabels.photos}</p>
      <dl className="inspector-kv">
        <Row term={inspectorLabels.folder}>
          {!folderKnown ? (
            <>
              {inspectorLabels.noFolderYet}{" "}
              <button type="button" className="secondary" onClick={acts.choose}>
                {inspectorLabels.chooseFolder}
              </button>
            </>
          ) : (
            <>
              <FoldersButton onOpen={() => setFolders(true)} />
              {band.kind !== "scanning" && band.kind !== "paused" && (
                <>
                  {band.kind !== "bound" && (
                    <>
                      {" "}
                      <button type="button" className="secondary" onClick={acts.rescan}>
                        {inspectorLabels.rescan}
                      </button>
                    </>
                  )}{" "}
                  <button type="button" className="secondary" onClick={acts.change}>
                    {inspectorLabels.changeFolder}
                  </button>
                </>
              )}
            </>
          )}
        </Row>
        {photos !== null && <Row term={inspectorLabels.photos}>{photos}</Row>}
        {(band.kind === "scanning" || band.kind === "paused" || band.kind === "rest") && (
          <Row term={inspectorLabels.cameras}>{number(band.bodies.length)}</Row>
        )}
        {filed !== null && (
          <Row term={inspectorLabels.filed}>
            {filed}
            {!(committed !== null && committed > 0) && <span className="note soft">{provenanceWords(device)}</span>}
          </Row>
        )}
        <Row term={inspectorLabels.clocks}>
          <span className={clocks.tone ?? undefined}>{clocks.text}</span>
          {clocks.showCalibration && showCalibration && (
            <>
              {" "}
              <button type="button" className="inline" onClick={showCalibration}>
                {inspectorLabels.showCalibration}
              </button>
            </>
          )}
        </Row>
        {folderKnown && (
          <Row term={inspectorLabels.hidden}>
            <button type="button" className="inline" aria-label={inspectorLabels.showHiddenName} onClick={showHidden}>
              {inspectorLabels.showHidden}
            </button>
          </Row>
        )}
      </dl>
      <p className="inspector-footnote">{previewsFootnote(device)}</p>
      {folderKnown && <FoldersSheet job={job} open={folders} onClose={() => setFolders(false)} onAdd={acts.choose} />}
    </>
  );
}
