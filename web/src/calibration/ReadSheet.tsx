// The read-by-eye sheet: a photo of a phone's clock screen whose code could
// not be read, the time the photographer reads off it, and whose phone it
// is; or the word that it is the screen and cannot be read.

import { useEffect, useMemo, useRef, useState } from "react";
import { useModalSheet } from "../elements/sheets";
import { clockFormats, confirmLabels, type HourCycle } from "../words";
import { sentTime, shotTimeText, typedOffsetMs } from "./typed";
import {
  calibrationLabels,
  calibrationSheetLabels,
  onDayWords,
  photoFileName,
  readLedeWords,
  screenPhotoWords,
  wouldMoveWords,
  type PhoneChoice,
} from "./words";

// What the sheet needs of a photo of the photo sheet.
export type ReadPhoto = {
  id: string;
  shotAtMs: number;
  large: string | null;
  thumbnail: string | null;
  width: number | null;
  height: number | null;
  orientation: number | null;
  model: string;
  body: string;
};

// Wider than high once turned upright (orientations 5 to 8 turn it a quarter).
export function photoIsWide(photo: Pick<ReadPhoto, "width" | "height" | "orientation">): boolean {
  if (photo.width === null || photo.height === null) return false;
  return photo.width > photo.height !== (photo.orientation ?? 1) >= 5;
}

export function chosenDevice(choices: readonly PhoneChoice[], preferred: string | null): string {
  return preferred ?? choices[0]?.device ?? "";
}

export type ReadSheetProps = {
  open: boolean;
  photo: ReadPhoto | null;
  choices: PhoneChoice[];
  defaultDevice: string | null;
  following: boolean;
  hourCycle: HourCycle;
  onUse: (hhMmSs: string, device: string) => void;
  onDesignate: () => void;
  onSkip: () => void;
  onPickAnother: () => void;
  onCancel: () => void;
  locales?: string | string[];
};

export function ReadSheet(props: ReadSheetProps) {
  const { open, photo, choices, defaultDevice, following, hourCycle, locales } = props;
  const dialog = useRef<HTMLDialogElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const formats = useMemo(() => clockFormats(hourCycle, locales), [hourCycle, locales]);
  const [time, setTime] = useState(photo === null ? "" : shotTimeText(photo.shotAtMs));
  const [device, setDevice] = useState(() => chosenDevice(choices, defaultDevice));
  const photoId = photo?.id ?? null;
  useEffect(() => {
    if (!open) return;
    setTime(photo === null ? "" : shotTimeText(photo.shotAtMs));
    setDevice(chosenDevice(choices, defaultDevice));
    // A new photo starts the fields again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, photoId]);
  useModalSheet(dialog, open, () => field.current?.focus());

  const offset = photo === null ? null : typedOffsetMs(time, photo.shotAtMs);
  const usable = offset !== null && device !== "";
  const would = offset === null ? null : wouldMoveWords(offset);
  const file = photo === null ? "" : photoFileName(photo.id);
  const image = photo === null ? null : (photo.large ?? photo.thumbnail);
  return (
    <dialog
      ref={dialog}
      className="sheet reading"
      aria-labelledby="read-title"
      onClose={() => open && props.onCancel()}
      onCancel={(e) => {
        e.preventDefault();
        props.onCancel();
      }}
    >
      <form
        className="sheet-body"
        onSubmit={(e) => {
          e.preventDefault();
          if (usable) props.onUse(sentTime(time), device);
        }}
      >
        <div className="sheet-head">
          <h2 id="read-title">{calibrationLabels.readTitle}</h2>
        </div>
        {photo !== null && (
          <>
            <p className="lede">{readLedeWords(file)}</p>
            <div className="read-by-eye">
              {image !== null && (
                <img className={photoIsWide(photo) ? "thumb wide" : "thumb"} src={image} alt={screenPhotoWords(file)} />
              )}
              <div className="fields">
                <dl className="kv">
                  <dt>{calibrationLabels.file}</dt>
                  <dd>
                    <code>{file}</code>
                    {` · ${photo.model}`}
                    {photo.body !== photo.model && ` · ${photo.body}`}
                  </dd>
                  <dt>{calibrationLabels.camerasClock}</dt>
                  <dd>
                    <code>{formats.scanClock.format(new Date(photo.shotAtMs))}</code>{" "}
                    {onDayWords(formats.scanDay.format(new Date(photo.shotAtMs)))}
                  </dd>
                </dl>
                <label className="field">
                  <span>{calibrationLabels.shownTime}</span>
                  <input
                    ref={field}
                    id="shown-time"
                    type="time"
                    step={1}
                    value={time}
                    onChange={(e) => setTime(e.currentTarget.value)}
                  />
                </label>
                <label className="field">
                  <span>{calibrationLabels.whosePhone}</span>
                  <select
                    id="whose-phone"
                    value={device}
                    disabled={choices.length === 0}
                    onChange={(e) => setDevice(e.currentTarget.value)}
                  >
                    {choices.map((c) => (
                      <option key={c.device} value={c.device}>
                        {c.label}
                      </option>
                    ))}
                  </select>
                </label>
                {would !== null && (
                  <p className="would">
                    <span className="offset">{would.runs}</span>: {would.consequence}
                  </p>
                )}
              </div>
            </div>
          </>
        )}
        <div className="ways">
          <button type="submit" className="primary" disabled={!usable}>
            {calibrationLabels.useThisTime}
          </button>
          {following && (
            <button type="button" className="secondary" onClick={props.onSkip}>
              {calibrationLabels.skip}
            </button>
          )}
          <button type="button" className="secondary" onClick={props.onCancel}>
            {confirmLabels.cancel}
          </button>
        </div>
        <p className="hint">
          <button type="button" className="quiet" onClick={props.onPickAnother}>
            {calibrationLabels.pickAnother}
          </button>
          <span className="hint-gap" aria-hidden="true">
            ·
          </span>
          <button type="button" className="quiet" onClick={props.onDesignate}>
            {calibrationSheetLabels.cannotRead}
          </button>
        </p>
      </form>
    </dialog>
  );
}
