// The clock calibration section of a job's page: per day and per pass made
// on a phone, each camera body with what the search for its photos of the
// phone's clock screen came to, and the act that moves it on. The panel
// draws and asks; the job page holds its open state, the selection and the
// decoding mark, and runs the commands.

import { useEffect, useMemo, useRef, type KeyboardEvent } from "react";
import { SystemSymbol } from "../elements/SystemSymbol";
import { clockFormats, type HourCycle } from "../words";
import {
  allCalibratedWords,
  calibrationLabels,
  calibrationPhotoWords,
  dismissScreenLabel,
  namedScreenWords,
  needLookWords,
  noPassWords,
  passesWords,
  passNoteWords,
  phoneWords,
  photoFileName,
  twoPhonesWords,
} from "./words";
import {
  passKeyOf,
  rowPhotos,
  rowReading,
  samePass,
  tallies,
  type BodyRow,
  type CalibrationView,
  type Pass,
  type PassKey,
  type PhotoRef,
  type RowAct,
} from "./view";
import "./calibration.css";

export type CalibrationActs = {
  pick: (key: PassKey) => void;
  tryPhoto: (photo: PhotoRef, key: PassKey) => void;
  readByEye: (photo: PhotoRef, key: PassKey) => void;
  dismiss: (session: string, model: string, shotAtMs: number) => void;
};

export type CalibrationPanelProps = {
  view: CalibrationView;
  open: boolean;
  onToggle: (open: boolean) => void;
  selected: string | null;
  onSelect: (photo: string) => void;
  decoding: { device: string; atMs: number; body: string } | null;
  filedByCode: ReadonlySet<string>;
  heldScreens: ReadonlySet<string>;
  dismissing: ReadonlySet<string>;
  hourCycle: HourCycle;
  acts: CalibrationActs;
  locales?: string | string[];
  // A camera to show (none: the panel itself): each new count brings it
  // into view, once open.
  at?: { body: string | null; count: number } | null;
};

export type PanelFormats = {
  scanClock: Intl.DateTimeFormat;
  hm: Intl.DateTimeFormat;
  dayLine: Intl.DateTimeFormat;
  monthDay: Intl.DateTimeFormat;
};

export function panelFormats(cycle: HourCycle, locales?: string | string[]): PanelFormats {
  const hour: Intl.DateTimeFormatOptions =
    cycle === "twenty-four-hour" ? { hourCycle: "h23" } : cycle === "twelve-hour" ? { hourCycle: "h12" } : {};
  return {
    scanClock: clockFormats(cycle, locales).scanClock,
    hm: new Intl.DateTimeFormat(locales, { hour: "numeric", minute: "2-digit", timeZone: "UTC", ...hour }),
    dayLine: new Intl.DateTimeFormat(locales, { weekday: "long", month: "long", day: "numeric" }),
    monthDay: new Intl.DateTimeFormat(locales, { month: "long", day: "numeric" }),
  };
}

// "YYYY-MM-DD" at noon local time, so no zone moves it to another day.
function localNoon(day: string): Date {
  const [y, m, d] = day.split("-").map(Number);
  return new Date(y, m - 1, d, 12);
}

// The row a camera is shown at: its first row that wants a look, else its
// first row.
export function cameraRow(rows: readonly { body: string; look: boolean }[], body: string): number {
  const own = rows.map((r, i) => ({ ...r, i })).filter((r) => r.body === body);
  return (own.find((r) => r.look) ?? own[0])?.i ?? -1;
}

export function CalibrationPanel(props: CalibrationPanelProps) {
  const { view, open, onToggle, filedByCode, hourCycle, locales, at = null } = props;
  const details = useRef<HTMLDetailsElement | null>(null);
  // Showing a camera: its row is scrolled into view and the row's first stop
  // (its plate in the tab order, else its first act) takes the focus; with
  // no row of that camera the panel itself comes into view.
  const shownAt = useRef(0);
  useEffect(() => {
    const panel = details.current;
    if (at === null || !open || !panel || shownAt.current === at.count) return;
    shownAt.current = at.count;
    const rows = Array.from(panel.querySelectorAll<HTMLElement>(".calib-row"));
    const row =
      at.body === null
        ? undefined
        : rows[
            cameraRow(
              rows.map((r) => ({ body: r.dataset.body ?? "", look: r.classList.contains("look") })),
              at.body,
            )
          ];
    if (!row) {
      panel.scrollIntoView({ block: "nearest" });
      return;
    }
    row.scrollIntoView({ block: "nearest" });
    row
      .querySelector<HTMLElement>(".plates [tabindex='0'], .acts button:not([aria-disabled='true'])")
      ?.focus({ preventScroll: true });
  }, [at, open]);
  const formats = useMemo(() => panelFormats(hourCycle, locales), [hourCycle, locales]);
  const t = tallies(view, filedByCode);
  const look = t.look > 0;
  const refusedModel = useMemo(() => {
    if (view.refused === null) return null;
    for (const day of view.days)
      for (const pass of day.passes)
        for (const row of pass.bodies) if (row.body === view.refused.body) return row.model;
    return view.refused.body;
  }, [view]);
  return (
    <details
      ref={details}
      className={look ? "calib look" : "calib"}
      aria-labelledby="calib-title"
      open={open}
      onToggle={(e) => {
        const now = e.currentTarget.open;
        if (now !== open) onToggle(now);
      }}
    >
      <summary>
        <SystemSymbol name="chevron.right" className="disclosure" />
        <h2 id="calib-title">{calibrationLabels.title}</h2>
        <span className="tally">{look ? passesWords(t.passes, t.days) : allCalibratedWords(t.cameras, t.days)}</span>
        {look && <span className="tally attention">{needLookWords(t.look)}</span>}
        <span className="hint">{calibrationLabels.hint}</span>
      </summary>
      {refusedModel !== null && (
        <p className="calib-mark">
          <span className="note">{twoPhonesWords(refusedModel)}</span>
        </p>
      )}
      {view.days.map((day) => (
        <section key={day.day} className="calib-days">
          <h3 className="calib-day">{formats.dayLine.format(localNoon(day.day))}</h3>
          {day.passes.map((pass) => (
            <PassBlock key={`${pass.device} ${pass.atMs}`} pass={pass} day={day.day} formats={formats} panel={props} />
          ))}
        </section>
      ))}
    </details>
  );
}

function PassBlock({
  pass,
  day,
  formats,
  panel,
}: {
  pass: Pass;
  day: string;
  formats: PanelFormats;
  panel: CalibrationPanelProps;
}) {
  const noPass = pass.bodies.every((r) => r.outcome.outcome === "no-pass-on-this-phone");
  const counted = pass.bodies.filter(
    (r) => r.outcome.outcome === "found" || r.outcome.outcome === "contradicted",
  ).length;
  return (
    <div className="calib-pass">
      <p className="calib-mark">
        <span className="when">{noPass ? "\u2014" : formats.scanClock.format(new Date(pass.atMs))}</span>
        <span className="phone">{phoneWords(pass.phone)}</span>
        <span className="note">
          {noPass ? noPassWords(formats.monthDay.format(localNoon(day))) : passNoteWords(counted)}
        </span>
      </p>
      {pass.bodies.map((row) => (
        <Row key={row.body} pass={pass} row={row} formats={formats} panel={panel} />
      ))}
    </div>
  );
}

function actLabel(act: RowAct): string {
  switch (act.act) {
    case "pick":
      return act.quiet ? calibrationLabels.change : calibrationLabels.pick;
    case "try":
      return calibrationLabels.tryThis;
    case "read":
      return calibrationLabels.readByEye;
    case "dismiss":
      return dismissScreenLabel;
  }
}

function Row({
  pass,
  row,
  formats,
  panel,
}: {
  pass: Pass;
  row: BodyRow;
  formats: PanelFormats;
  panel: CalibrationPanelProps;
}) {
  const key = passKeyOf(pass, row);
  const decoding = samePass(panel.decoding, key);
  const reading = rowReading(row, panel.filedByCode, panel.heldScreens, (ms) => formats.hm.format(new Date(ms)));
  const photos = rowPhotos(row);
  const classes = ["calib-row"];
  if (reading.look) classes.push("look");
  if (reading.read) classes.push("read");
  if (decoding) classes.push("decoding");
  const press = (act: RowAct) => {
    if (decoding) return;
    switch (act.act) {
      case "pick":
        panel.acts.pick(key);
        return;
      case "try":
        panel.acts.tryPhoto(act.photo, key);
        return;
      case "read":
        panel.acts.readByEye(act.photo, key);
        return;
      case "dismiss":
        if (!panel.dismissing.has(act.session)) panel.acts.dismiss(act.session, row.model, act.shotAtMs);
        return;
    }
  };
  return (
    <div className={classes.join(" ")} data-body={row.body}>
      {photos.length === 0 ? (
        <span className="thumb none" aria-hidden="true">
          ?
        </span>
      ) : (
        <Plates photos={photos} selected={panel.selected} onSelect={panel.onSelect} />
      )}
      <p className="cam">
        {row.model}
        {row.body !== row.model && <span className="serial">{row.body}</span>}
      </p>
      <p className="measure">
        <span className="offset">
          {decoding ? (
            calibrationLabels.reading
          ) : (
            <>
              {reading.lead}
              {reading.runs !== null && <span className="runs">{reading.runs}</span>}
            </>
          )}
        </span>
        <span className="basis">{reading.basis}</span>
      </p>
      <p className="acts">
        {reading.acts.map((act) => {
          const off = decoding || (act.act === "dismiss" && panel.dismissing.has(act.session));
          return (
            <button
              key={act.act}
              type="button"
              className={act.act === "pick" && act.quiet ? "quiet" : "secondary"}
              aria-disabled={off}
              onClick={() => !off && press(act)}
            >
              {actLabel(act)}
            </button>
          );
        })}
      </p>
    </div>
  );
}

function Plates({
  photos,
  selected,
  onSelect,
}: {
  photos: { photo: PhotoRef; named: boolean }[];
  selected: string | null;
  onSelect: (photo: string) => void;
}) {
  const focusable = photos.some((p) => p.photo.id === selected) ? selected : photos[0].photo.id;
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const buttons = Array.from(e.currentTarget.querySelectorAll<HTMLButtonElement>("button.frame"));
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    let to: number;
    if (e.key === "ArrowLeft") to = Math.max(0, at - 1);
    else if (e.key === "ArrowRight") to = Math.min(buttons.length - 1, at + 1);
    else if (e.key === "Home") to = 0;
    else if (e.key === "End") to = buttons.length - 1;
    else return;
    e.preventDefault();
    buttons[to]?.focus();
  };
  return (
    <div className="plates" onKeyDown={onKeyDown}>
      {photos.map(({ photo, named }) => {
        const file = photoFileName(photo.id);
        return (
          <button
            key={`${named ? "n" : "o"} ${photo.id}`}
            type="button"
            className={named ? "frame named" : "frame"}
            aria-pressed={photo.id === selected}
            aria-label={named ? namedScreenWords(file) : calibrationPhotoWords(file)}
            tabIndex={photo.id === focusable ? 0 : -1}
            onClick={() => onSelect(photo.id)}
          >
            <img src={photo.tile} alt="" loading="lazy" />
          </button>
        );
      })}
    </div>
  );
}
