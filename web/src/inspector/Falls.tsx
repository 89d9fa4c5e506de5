// FallsRuler and its helpers: ruler geometry, tap labels, aria text.

import {
  fallsDistanceWords,
  fallsLabels,
  fallsMarkWords,
  fallsResumeWords,
  fallsSpokenLabels,
  fallsSpokenWords,
  groupLabelWords,
  groupPhotoSpokenWords,
  groupWords,
  tapNamesWords,
  type FallsDistance,
} from "../ops/words";
import type { Falls, FallsEdge, TapNames } from "../ops/entries";
import { fallsDistance } from "./nearby";

// Percent offsets along the ruler; the tap is the origin.
export type Ruler = {
  before: number;
  tap: number;
  after: number;
  dot: number;
  band: number;
  resumes: number[];
  runEnd: number;
};

export function rulerGeometry(falls: Falls, corrected: number): Ruler {
  const tap = falls.tap.atMs;
  const sinceTap = corrected - tap;
  const afterAt = falls.after.atMs;
  const toAfter = afterAt === null ? null : afterAt - tap;
  const ahead = Math.max(0, sinceTap);
  // Ruler span: to the next event if known, else the photo plus padding.
  const reach = Math.max(1, toAfter ?? ahead + Math.max(0.4 * ahead, 10_000));
  const beforeMark = -reach / 2;
  const photoAt = Math.min(Math.max(sinceTap, beforeMark), 1.5 * reach);
  const margin = 0.06 * reach;
  const start = beforeMark - margin;
  const end = Math.max(reach, photoAt) + margin;
  const at = (x: number) => ((x - start) / (end - start)) * 100;
  const dot = at(photoAt);
  return {
    before: at(beforeMark),
    tap: at(0),
    after: at(reach),
    dot,
    band: at(Math.min(falls.bandMs, reach)) - at(0),
    resumes: falls.resumes.map((x) => at(Math.min(Math.max(x - tap, 0), end - margin))),
    runEnd: afterAt === null ? dot : at(reach),
  };
}

type Label = { drawn: string; spoken: string };

// Drawn and spoken label for a tap.
export function tapLabel(names: TapNames, drawn: ReadonlyMap<string, string>): Label {
  switch (names.names) {
    case "undone":
      return { drawn: fallsLabels.undone, spoken: fallsSpokenLabels.undone };
    case "unsettled":
      return { drawn: fallsLabels.unsettled, spoken: fallsSpokenLabels.unsettled };
    case "group": {
      const g = names.group;
      if (g.reading !== "resolved") return { drawn: groupWords.groupPhoto, spoken: groupWords.groupPhoto };
      const label = groupLabelWords(g.dimension, g.value);
      return { drawn: label, spoken: groupPhotoSpokenWords(label) };
    }
    case "named": {
      const found = names.subjects.flatMap((s) => (s.key !== null && drawn.has(s.key) ? [drawn.get(s.key)!] : []));
      if (found.length === 0) return { drawn: fallsLabels.unlisted, spoken: fallsSpokenLabels.unlisted };
      const text = tapNamesWords(found, names.subjects.length - found.length);
      return { drawn: text, spoken: text };
    }
  }
}

function edgeLabel(edge: FallsEdge, side: "before" | "after", drawn: ReadonlyMap<string, string>): Label {
  if (edge.edge === "tap") return tapLabel(edge.names, drawn);
  if (side === "before") return { drawn: fallsLabels.recordingStarted, spoken: fallsSpokenLabels.recordingStarted };
  if (edge.atMs === null) return { drawn: fallsLabels.noLaterTap, spoken: fallsSpokenLabels.noLaterTap };
  return { drawn: fallsLabels.recordingStopped, spoken: fallsSpokenLabels.recordingStopped };
}

const pc = (x: number) => `${Math.max(0, x)}%`;
// A positioned segment; width-less ones are marks sized by CSS.
const span = (className: string, left: number, width: number | null = null) => (
  <span className={className} style={width === null ? { left: pc(left) } : { left: pc(left), width: pc(width) }} />
);

export function FallsRuler({
  falls,
  corrected,
  attention,
  names,
  time,
}: {
  falls: Falls;
  corrected: number;
  attention: boolean;
  names: ReadonlyMap<string, string>;
  time: (ms: number) => string;
}) {
  const g = rulerGeometry(falls, corrected);
  const distance: FallsDistance = fallsDistance(falls, corrected, names);
  const lead = fallsDistanceWords(distance);
  const side = g.dot < 30 ? "left" : g.dot > 70 ? "right" : "center";
  const later = falls.after.atMs !== null;
  const before = edgeLabel(falls.before, "before", names);
  const tap = tapLabel(falls.tap.names, names);
  const after = edgeLabel(falls.after, "after", names);
  const when = (ms: number | null) => (ms === null ? null : time(ms));
  const parts = [
    fallsMarkWords(before.spoken, when(falls.before.atMs)),
    fallsMarkWords(tap.spoken, when(falls.tap.atMs)),
    fallsMarkWords(after.spoken, when(falls.after.atMs)),
  ];
  const resumeNote = falls.resumes.length > 0 ? fallsResumeWords(falls.resumes.map(time)) : null;
  const spoken = fallsSpokenWords(lead, parts) + (resumeNote ? ` ${resumeNote}` : "");
  const columns = [g.before, g.tap - g.before, (g.after - g.tap) / 2, (g.after - g.tap) / 2, 100 - g.after]
    .map(pc)
    .join(" ");
  const label = (which: "before" | "tap" | "after", l: Label, at: number | null, session: boolean) => (
    <span className={`label ${which}`} title={l.drawn}>
      <span className="clock">{at === null ? " " : time(at)}</span>
      <span className={session ? "who session" : "who"}>{l.drawn}</span>
    </span>
  );
  return (
    <div className={attention ? "falls attention" : "falls"}>
      <p className={`falls-distance ${side}`} aria-hidden="true">
        {lead}
      </p>
      <div className="falls-ruler" role="img" aria-label={spoken}>
        <div className="falls-line">
          {span("run off", 0, g.tap)}
          {span("own", g.tap, g.runEnd - g.tap)}
          {span("run", g.tap, g.runEnd - g.tap)}
          {span("run off", g.runEnd, 100 - g.runEnd)}
          {span("band start", g.tap, g.band)}
          {falls.after.edge === "tap" && span("band end", g.after - g.band, g.band)}
          {span("mark before", g.before)}
          {span("mark tap", g.tap)}
          {later && span("mark after", g.after)}
          {g.resumes.map((x, i) => (
            <span key={i} className="mark resume" style={{ left: pc(x) }} />
          ))}
          {span("dot", g.dot)}
        </div>
      </div>
      <div className="falls-labels" style={{ gridTemplateColumns: columns }}>
        {label("before", before, falls.before.atMs, falls.before.edge === "session")}
        {label("tap", tap, falls.tap.atMs, false)}
        {label("after", after, falls.after.atMs, falls.after.edge === "session")}
      </div>
      {resumeNote && (
        <p className="falls-note" aria-hidden="true">
          {resumeNote}
        </p>
      )}
    </div>
  );
}
