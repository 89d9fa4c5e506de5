// The clock calibration section as a job's page draws it: the panel, its
// two sheets, with the state they share (the pick sheet's pass and
// candidates, the read-by-eye run, the decoding mark) and the calibration
// commands they call. Dismissing a screen is the page's: the section asks
// through `askDismiss` and draws the screens being dismissed.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  calibrationCandidates,
  designateCalibrationPhoto,
  readCalibrationByEye,
  setCalibrationPhotos,
  tryPhotoAsCalibration,
} from "../ipc/bindings";
import type { PhotoSheet } from "../ipc/bindings";
import { MessageLine } from "../elements/elements";
import { type Said } from "../words";
import { useClock } from "../clock";
import { CalibrationPanel } from "./CalibrationPanel";
import { PickSheet } from "./PickSheet";
import { ReadSheet, type ReadPhoto } from "./ReadSheet";
import { bodiesFiledByCode, rowPhotos, tallies, type CalibrationView, type PassKey, type PhotoRef } from "./view";
import { designatedWords, phoneChoices, photoFileName, readByEyeWords, setPhotosWords, triedWords } from "./words";
import { useVoice } from "../voice";

// What the section reads of the photo sheet: its photos, the screens held
// out of the matching and the calibration view.
export type CalibrationSheet = {
  photos: Pick<PhotoSheet["photos"], "photos" | "heldScreens">;
  calibration: CalibrationView;
};

// Whether any camera's calibration wants a look: the section unfolds
// itself after a read when it does.
export function needsLook(sheet: CalibrationSheet): boolean {
  return tallies(sheet.calibration, bodiesFiledByCode(sheet.photos.photos)).look > 0;
}

// Whether the section is drawn at all.
export function hasCalibration(sheet: CalibrationSheet): boolean {
  return sheet.calibration.days.length > 0;
}

export type ReadRun = { photo: PhotoRef; pass: PassKey; rest: PhotoRef[]; held: Said | null };
type Decoding = { device: string; atMs: number; body: string; inFlight: boolean };

// The run after its photo: the next photo with the same held sentence, or
// the end of the run and the sentence to say then.
export function advanced(run: ReadRun): { run: ReadRun | null; say: Said | null } {
  if (run.rest.length === 0) return { run: null, say: run.held };
  return { run: { ...run, photo: run.rest[0], rest: run.rest.slice(1) }, say: null };
}

export type CalibrationSectionProps = {
  job: number;
  sheet: CalibrationSheet;
  open: boolean;
  setOpen: (open: boolean) => void;
  reread: () => void;
  // Where sentences go: a fault to the page's fault list, a notice in place
  // of its notice. Without one the section draws its own last sentence.
  say?: (said: Said) => void;
  // The page's selected photo and its setter; without them the section
  // keeps its own.
  selected?: string | null;
  onSelect?: (photo: string) => void;
  // The page's dismiss-screen question, and the screens being dismissed.
  askDismiss: (session: string, model: string, shotAtMs: number | null) => void;
  dismissing: ReadonlySet<string>;
  // Asks the section to show a camera's rows: each new count scrolls to them.
  at?: { body: string | null; count: number } | null;
};

export function CalibrationSection(props: CalibrationSectionProps) {
  const { job, sheet, open, setOpen, reread, say: sayOut } = props;
  const { device } = useVoice();
  const { cycle } = useClock();
  const [own, setOwn] = useState<Said | null>(null);
  const say = useCallback((said: Said) => (sayOut ? sayOut(said) : setOwn(said)), [sayOut]);

  const [ownSelected, setOwnSelected] = useState<string | null>(null);
  const selected = props.onSelect ? (props.selected ?? null) : ownSelected;
  const setSelected = props.onSelect ?? setOwnSelected;
  const [decoding, setDecoding] = useState<Decoding | null>(null);
  const [pick, setPick] = useState<{ pass: PassKey; standing: PhotoRef[] } | null>(null);
  const [wholeDay, setWholeDay] = useState(false);
  const [candidates, setCandidates] = useState<PhotoRef[] | null>(null);
  const [run, setRun] = useState<ReadRun | null>(null);

  const view = sheet.calibration;
  const filedByCode = useMemo(() => bodiesFiledByCode(sheet.photos.photos), [sheet]);
  const heldScreens = useMemo(() => new Set(sheet.photos.heldScreens.map((h) => h.session)), [sheet]);
  const choices = useMemo(() => phoneChoices(view.days.flatMap((d) => d.passes)), [view]);
  const name = useCallback((id: string) => photoFileName(id), []);

  // A new sheet replaces the row a finished decoding was waiting on.
  useEffect(() => setDecoding((d) => (d !== null && !d.inFlight ? null : d)), [sheet]);

  // The candidates, whenever the pick sheet opens or whole day changes; only
  // the latest reply is kept, and a failure leaves the list loading.
  const candidateCalls = useRef(0);
  useEffect(() => {
    if (pick === null) return;
    const call = ++candidateCalls.current;
    setCandidates(null);
    calibrationCandidates(job, pick.pass.body, pick.pass.device, pick.pass.atMs, wholeDay).then(
      (reply) => call === candidateCalls.current && setCandidates(reply),
      () => {},
    );
  }, [job, pick, wholeDay]);

  const openPick = useCallback(
    (pass: PassKey) => {
      const row = view.days
        .flatMap((d) => d.passes)
        .filter((p) => p.device === pass.device && p.atMs === pass.atMs)
        .flatMap((p) => p.bodies)
        .find((r) => r.body === pass.body);
      setRun(null);
      setWholeDay(false);
      // The sheet opens on this pass's list still to come, not the last one's.
      setCandidates(null);
      setPick({ pass, standing: row ? rowPhotos(row).map((p) => p.photo) : [] });
    },
    [view],
  );

  const mark = (pass: PassKey) =>
    setDecoding({ device: pass.device, atMs: pass.atMs, body: pass.body, inFlight: true });
  const settle = (keep: boolean) => setDecoding((d) => (d === null ? null : keep ? { ...d, inFlight: false } : null));

  const tryPhoto = (photo: PhotoRef, pass: PassKey) => {
    mark(pass);
    tryPhotoAsCalibration(job, photo.id).then(
      (reply) => {
        const tried = reply;
        say(triedWords(tried, name(photo.id), device));
        if (tried.outcome === "decoded") {
          settle(true);
          reread();
        } else {
          settle(false);
          if (tried.outcome === "still-undecoded") setRun({ photo, pass, rest: [], held: null });
        }
      },
      () => settle(false),
    );
  };

  const usePicked = (ids: string[]) => {
    if (pick === null) return;
    const pass = pick.pass;
    const known = new Map([...(candidates ?? []), ...pick.standing].map((p) => [p.id, p]));
    setPick(null);
    mark(pass);
    setCalibrationPhotos(job, pass.body, pass.device, pass.atMs, ids).then(
      (reply) => {
        const set = reply;
        const said = setPhotosWords(set, name, device);
        const outcomes = set.outcome === "set" ? set.detail.outcomes : [];
        const designated = outcomes
          .filter((o) => o.outcome.outcome === "designated")
          .map((o) => known.get(o.photo))
          .filter((p): p is PhotoRef => p !== undefined);
        if (designated.length > 0) setRun({ photo: designated[0], pass, rest: designated.slice(1), held: said });
        else say(said);
        if (outcomes.some((o) => o.outcome.outcome !== "refused")) {
          settle(true);
          reread();
        } else settle(false);
      },
      () => settle(false),
    );
  };

  const advance = () => {
    if (run === null) return;
    const next = advanced(run);
    setRun(next.run);
    if (next.say) say(next.say);
  };

  const keepTime = (hhMmSs: string, phone: string) => {
    if (run === null) return;
    const photo = run.photo;
    advance();
    readCalibrationByEye(job, photo.id, phone, hhMmSs).then(
      (reply) => {
        const read = reply;
        say(readByEyeWords(read, name(photo.id), device));
        if (read.outcome === "kept") reread();
      },
      () => {},
    );
  };

  const designate = () => {
    if (run === null) return;
    const photo = run.photo;
    advance();
    designateCalibrationPhoto(job, photo.id).then(
      (reply) => {
        const designated = reply;
        say(designatedWords(designated, name(photo.id), device));
        if (designated.outcome === "kept") reread();
      },
      () => {},
    );
  };

  const cancelRun = () => {
    if (run === null) return;
    setRun(null);
    if (run.held) say(run.held);
  };

  const readPhoto = useMemo<ReadPhoto | null>(() => {
    if (run === null) return null;
    const own = sheet.photos.photos.find((p) => p.id === run.photo.id);
    return {
      id: run.photo.id,
      shotAtMs: run.photo.shotAtMs,
      large: own?.large ?? null,
      thumbnail: own?.thumbnail ?? run.photo.thumbnail,
      width: own?.width ?? null,
      height: own?.height ?? null,
      orientation: own?.orientation ?? null,
      model: run.photo.model,
      body: run.photo.body,
    };
  }, [run, sheet]);

  return (
    <>
      <CalibrationPanel
        view={view}
        open={open}
        onToggle={setOpen}
        selected={selected}
        onSelect={setSelected}
        decoding={decoding}
        filedByCode={filedByCode}
        heldScreens={heldScreens}
        dismissing={props.dismissing}
        hourCycle={cycle}
        at={props.at ?? null}
        acts={{
          pick: openPick,
          tryPhoto,
          readByEye: (photo, pass) => setRun({ photo, pass, rest: [], held: null }),
          dismiss: (session, model, shotAtMs) => {
            if (!props.dismissing.has(session)) props.askDismiss(session, model, shotAtMs);
          },
        }}
      />
      {own && sayOut === undefined && <MessageLine said={own} onDismiss={() => setOwn(null)} />}
      <PickSheet
        open={pick !== null}
        pass={pick?.pass ?? null}
        standing={pick?.standing ?? []}
        candidates={candidates}
        wholeDay={wholeDay}
        hourCycle={cycle}
        onUse={usePicked}
        onWholeDay={setWholeDay}
        onCancel={() => setPick(null)}
      />
      <ReadSheet
        open={run !== null}
        photo={readPhoto}
        choices={choices}
        defaultDevice={run?.pass.device ?? null}
        following={run !== null && run.rest.length > 0}
        hourCycle={cycle}
        onUse={keepTime}
        onDesignate={designate}
        onSkip={advance}
        onPickAnother={() => run && openPick(run.pass)}
        onCancel={cancelRun}
      />
    </>
  );
}
