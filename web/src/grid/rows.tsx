// The grid's rows: a name's row, a group card, the not-matched section,
// each a strip of photo frames that pick, open in Quick Look and drag.

import { memo, useMemo, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { useDraggable, useDroppable } from "@dnd-kit/core";
import { commandHeld, lastPathPart } from "../words";
import { useClock } from "../clock";
import { isGroupKey, notMatchedKey, photoTime, type HeldScreen, type Photo, type SubjectRow } from "../job/view";
import { FlagTags } from "../inspector/flags";
import { subjectNobodyWords, subjectsLabels, subjectTapWords } from "../job/words";
import { fitStrip, isWide, mostTapPlaceholders, pictureCandidates } from "./layout";
import { stripStep, type StripItem } from "./strip";
import {
  checkingWords,
  inspectorLabels,
  codesNotHereWords,
  codesNotReadWords,
  noKeyWords,
  notMatchedRowWords,
  photoTileWords,
  showAllWords,
  showCalibrationForWords,
  subjectPhotoWords,
  tappedNoPhotoWords,
  unknownCodesWords,
  unreadableCodesWords,
} from "./inspectorWords";
import { heldScreenWords, screenPhotographedWords, waitingOnClockWords, waitingOnLogWords } from "../calibration/words";
import { pickPhoto, type Picked, type PickHow } from "./pick";
import { cameraName, codeCounts, type HeldScreenShown, type WaitingCamera } from "./lines";
import { useVoice } from "../voice";

export type RowContext = {
  byRow: Map<string, Photo[]>;
  picked: Picked | null;
  pick: (p: Picked | null) => void;
  select: (key: string | null) => void;
  selected: string | null;
  opened: ReadonlySet<string>;
  toggleOpened: (key: string) => void;
  tileScale: number;
  rem: number;
  stripRem: number | null;
  wideRem: number | null;
  measure: (el: HTMLElement | null) => void;
  reachable: string | null;
  focus: (key: string) => void;
  journalsRead: boolean;
  sheetHasPhotos: boolean;
  dragging: { photos: Photo[]; from: string } | null;
  over: string | null;
  look: (on: string, photo: string | null) => void;
  showCalibration?: (body: string) => void;
  heldScreens: readonly HeldScreenShown[];
  dismissScreen?: (screen: HeldScreen, camera: string) => void;
  dismissing: ReadonlySet<string>;
  inspected: string | null;
  showPhoto?: (photo: string) => void;
  inspectPicked?: () => void;
  checking: number;
};

// One photo's frame: picked with the mouse, dragged onto a name, shown in
// the inspector when double-clicked.
const Frame = memo(function Frame({
  photo,
  on,
  pressed,
  inHand,
  scale,
  rem,
  onPick,
  onInspect,
}: {
  photo: Photo;
  on: string;
  pressed: boolean;
  inHand: boolean;
  scale: number;
  rem: number;
  onPick: (photo: string, e: MouseEvent<HTMLButtonElement>) => void;
  onInspect: (photo: string) => void;
}) {
  const { attributes, listeners, setNodeRef } = useDraggable({ id: `${on}\u0001${photo.id}`, data: { photo, on } });
  const { scanClock } = useClock().formats;
  const candidates = useMemo(
    () => pictureCandidates(photo, scale, rem, typeof window === "undefined" ? 1 : window.devicePixelRatio || 1),
    [photo, scale, rem],
  );
  const [failed, setFailed] = useState(0);
  const src = candidates[Math.min(failed, candidates.length - 1)] ?? photo.tile;
  return (
    <button
      type="button"
      ref={setNodeRef}
      {...listeners}
      aria-roledescription={attributes["aria-roledescription"]}
      className={isWide(photo) ? "frame wide" : "frame"}
      data-photo={photo.id}
      data-on={on}
      data-in-hand={inHand ? "" : undefined}
      aria-pressed={pressed}
      aria-label={photoTileWords(lastPathPart(photo.id), scanClock.format(new Date(photoTime(photo))))}
      tabIndex={-1}
      onClick={(e) => onPick(photo.id, e)}
      onDoubleClick={() => onInspect(photo.id)}
    >
      <img
        className="thumb"
        loading="lazy"
        draggable={false}
        alt=""
        src={src}
        onError={() => setFailed((f) => (f + 1 < candidates.length ? f + 1 : f))}
      />
    </button>
  );
});

const stripItem = (el: HTMLElement): StripItem => {
  const r = el.getBoundingClientRect();
  return { photo: el.dataset.photo ?? null, box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom } };
};

// A row's strip: the photos that fit on its line and the "+N" or "Show
// Fewer" button. Arrow keys walk its elements and pick as they go.
function Strip({ rowKey, photos, ctx, label }: { rowKey: string; photos: Photo[]; ctx: RowContext; label: string }) {
  const opened = ctx.opened.has(rowKey);
  const landing = ctx.over === rowKey && ctx.dragging && ctx.dragging.from !== rowKey ? ctx.dragging.photos.length : 0;
  const width = rowKey === notMatchedKey ? ctx.wideRem : ctx.stripRem;
  const shown = fitStrip(photos.map(isWide), width, ctx.tileScale, landing, opened);
  const order = photos.map((p) => p.id);
  const picked = ctx.picked?.on === rowKey ? new Set(ctx.picked.ids) : null;
  const hand = ctx.dragging ? new Set(ctx.dragging.photos.map((p) => p.id)) : null;
  const pickAt = (photo: string, how: PickHow) => {
    const next = pickPhoto(ctx.picked, rowKey, order, photo, how);
    ctx.pick(next);
    if (rowKey === notMatchedKey || isGroupKey(rowKey)) ctx.select(null);
    else ctx.select(rowKey);
  };
  const onPick = (photo: string, e: MouseEvent<HTMLButtonElement>) => {
    pickAt(photo, e.shiftKey ? "run" : commandHeld(e) ? "add" : "one");
  };
  // The photo shown in the inspector's photo tab: with the others picked
  // when it is one of them, else alone.
  const inspect = (photo: string) => {
    if (!picked?.has(photo)) pickAt(photo, "one");
    ctx.inspectPicked?.();
  };
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const strip = e.currentTarget;
    const elements = Array.from(strip.querySelectorAll<HTMLElement>(".frame[data-photo], button.more, button.fewer"));
    const at = elements.indexOf(e.target as HTMLElement);
    if (e.key === "Escape") {
      e.preventDefault();
      ctx.pick(null);
      strip.closest<HTMLElement>("[data-drop]")?.focus();
      return;
    }
    const onFrame = at >= 0 ? elements[at].dataset.photo : undefined;
    if (e.key === "Enter" && onFrame !== undefined) {
      e.preventDefault();
      e.stopPropagation();
      inspect(onFrame);
      return;
    }
    if (e.key === " " && onFrame !== undefined) {
      e.preventDefault();
      e.stopPropagation();
      if (!e.repeat) ctx.look(rowKey, onFrame);
      return;
    }
    if (!["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End"].includes(e.key) || at < 0) return;
    const vertical = e.key === "ArrowUp" || e.key === "ArrowDown";
    const to = stripStep(elements.map(stripItem), at, e.key, e.shiftKey);
    // Up or Down with no line that way goes on to the grid, which moves to
    // the neighbouring row (with Shift it does nothing).
    if (to === null && vertical && !e.shiftKey) return;
    e.preventDefault();
    e.stopPropagation();
    if (to === null && vertical) return;
    const target = elements[to ?? at];
    target.focus();
    if (target.dataset.photo) pickAt(target.dataset.photo, e.shiftKey ? "run" : "one");
    else ctx.pick(null);
  };
  const left = photos.length - shown;
  return (
    <div className={opened ? "strip all" : "strip"} aria-label={label} ref={ctx.measure} onKeyDown={onKey}>
      {photos.slice(0, shown).map((p) => (
        <Frame
          key={p.id}
          photo={p}
          on={rowKey}
          pressed={picked?.has(p.id) ?? false}
          inHand={hand?.has(p.id) ?? false}
          scale={ctx.tileScale}
          rem={ctx.rem}
          onPick={onPick}
          onInspect={inspect}
        />
      ))}
      {Array.from({ length: landing }, (_, i) => (
        <i key={`landing-${i}`} className="frame landing" />
      ))}
      {left > 0 && (
        <button
          type="button"
          className="more"
          tabIndex={-1}
          aria-label={showAllWords(photos.length)}
          onClick={() => ctx.toggleOpened(rowKey)}
        >
          +{left}
        </button>
      )}
      {opened && (
        <>
          <i className="break" />
          <button type="button" className="secondary fewer" tabIndex={-1} onClick={() => ctx.toggleOpened(rowKey)}>
            {subjectsLabels.showFewer}
          </button>
        </>
      )}
    </div>
  );
}

// Space on a row whose photos are picked looks at them; Enter, or Space with
// nothing picked there, goes into its strip at the first picked photo, or
// picks its first.
function rowKeyDown(e: KeyboardEvent<HTMLDivElement>, key: string, photos: Photo[], ctx: RowContext) {
  if (e.target !== e.currentTarget) return;
  if (e.key !== "Enter" && e.key !== " ") return;
  e.preventDefault();
  if (photos.length === 0) return;
  if (e.key === " " && ctx.picked?.on === key && ctx.picked.ids.length > 0) {
    if (!e.repeat) ctx.look(key, null);
    return;
  }
  const inRow = ctx.picked?.on === key ? ctx.picked.ids[0] : null;
  const id = inRow ?? photos[0].id;
  if (!inRow) ctx.pick({ on: key, ids: [id], anchor: id });
  e.currentTarget.querySelector<HTMLElement>(`.frame[data-photo="${CSS.escape(id)}"]`)?.focus();
}

export function NameRow({ row, height, ctx }: { row: SubjectRow; height: number; ctx: RowContext }) {
  const photos = ctx.byRow.get(row.key) ?? [];
  const { setNodeRef } = useDroppable({ id: row.key });
  const landing =
    ctx.over === row.key && ctx.dragging && ctx.dragging.from !== row.key ? ctx.dragging.photos.length : 0;
  const absent = row.flags.includes("absent");
  const look = row.flags.some((f) => f !== "absent");
  let cell: ReactNode = null;
  if (photos.length > 0 || landing > 0)
    cell = <Strip rowKey={row.key} photos={photos} ctx={ctx} label={subjectPhotoWords(photos.length)} />;
  else if (ctx.journalsRead) {
    if (row.taps === 0 || absent) cell = <div className="nobody">{subjectNobodyWords(absent)}</div>;
    else if (ctx.sheetHasPhotos)
      cell = (
        <div className="strip" aria-label={tappedNoPhotoWords}>
          <i className="frame none" />
        </div>
      );
    else
      cell = (
        <div className="strip taps" aria-label={subjectTapWords(row.taps)}>
          {Array.from({ length: Math.min(row.taps, mostTapPlaceholders) }, (_, i) => (
            <i key={i} className="frame" />
          ))}
          {row.taps > mostTapPlaceholders && <span className="more">+{row.taps - mostTapPlaceholders}</span>}
        </div>
      );
  }
  return (
    <div
      ref={setNodeRef}
      className={look ? "subject look" : "subject"}
      role="row"
      data-subject={row.key}
      data-drop={row.key}
      data-landing={landing || undefined}
      aria-selected={ctx.selected === row.key}
      tabIndex={ctx.reachable === row.key ? 0 : -1}
      style={{ height }}
      onClick={(e) => {
        if (e.target === e.currentTarget || (e.target as HTMLElement).closest(".who")) ctx.select(row.key);
      }}
      onDoubleClick={(e) => {
        if ((e.target as HTMLElement).closest("button")) return;
        const shown = fitStrip(photos.map(isWide), ctx.stripRem, ctx.tileScale, 0, false);
        if (ctx.opened.has(row.key) || shown < photos.length) ctx.toggleOpened(row.key);
      }}
      onKeyDown={(e) => rowKeyDown(e, row.key, photos, ctx)}
    >
      <div className="who">
        <p className="lead">{row.name}</p>
        {row.detail && <DetailLine detail={row.detail} />}
        <FlagTags flags={row.flags} />
      </div>
      {cell}
    </div>
  );
}

// A name's levels, broadest first. The broad ones (the school every row
// shares) give up their width first, so the narrowest one, which tells two
// names apart, stays whole as long as it fits.
function DetailLine({ detail }: { detail: string }) {
  const levels = detail.split(" · ");
  return (
    <p className="meta">
      {levels.map((level, i) => (
        <span key={i} className={i === levels.length - 1 ? "level last" : "level"}>
          {i > 0 ? ` · ${level}` : level}
        </span>
      ))}
    </p>
  );
}

export function CardRow({
  cardKey,
  label,
  photos,
  height,
  ctx,
}: {
  cardKey: string;
  label: string;
  photos: Photo[];
  height: number;
  ctx: RowContext;
}) {
  const { setNodeRef } = useDroppable({ id: cardKey });
  const landing =
    ctx.over === cardKey && ctx.dragging && ctx.dragging.from !== cardKey ? ctx.dragging.photos.length : 0;
  return (
    <div
      ref={setNodeRef}
      className="subject group-card"
      role="row"
      data-group={cardKey}
      data-drop={cardKey}
      data-landing={landing || undefined}
      aria-selected={ctx.picked?.on === cardKey}
      aria-label={`${label}, ${subjectPhotoWords(photos.length)}`}
      tabIndex={ctx.reachable === cardKey ? 0 : -1}
      style={{ height }}
      onKeyDown={(e) => rowKeyDown(e, cardKey, photos, ctx)}
    >
      <div className="who">
        <p className="lead">{label}</p>
      </div>
      <Strip rowKey={cardKey} photos={photos} ctx={ctx} label={subjectPhotoWords(photos.length)} />
    </div>
  );
}

export function NotMatched({
  photos,
  total,
  cameras,
  height,
  ctx,
}: {
  photos: Photo[];
  total: number;
  cameras: WaitingCamera[];
  height: number;
  ctx: RowContext;
}) {
  const { setNodeRef } = useDroppable({ id: notMatchedKey });
  const { scanClock } = useClock().formats;
  const { device } = useVoice();
  const dragged = ctx.over === notMatchedKey && ctx.dragging && ctx.dragging.from !== notMatchedKey;
  const codes = codeCounts(photos);
  return (
    <section
      ref={setNodeRef}
      className="not-matched"
      aria-labelledby="not-matched-heading"
      data-drop={notMatchedKey}
      data-landing={dragged ? ctx.dragging!.photos.length : undefined}
      style={{ height }}
    >
      <div className="group">
        <h2 id="not-matched-heading" tabIndex={-1}>
          {subjectsLabels.notMatched}
        </h2>
        <span className="tally">{total}</span>
      </div>
      {photos.length > 0 && (
        <div className="proof" role="grid" aria-labelledby="not-matched-heading">
          <div
            className="subject wide"
            role="row"
            aria-label={notMatchedRowWords(photos.length)}
            tabIndex={0}
            onKeyDown={(e) => rowKeyDown(e, notMatchedKey, photos, ctx)}
          >
            <Strip rowKey={notMatchedKey} photos={photos} ctx={ctx} label={subjectPhotoWords(photos.length)} />
          </div>
        </div>
      )}
      {ctx.checking > 0 && (
        <p className="not-matched-camera" role="status">
          {checkingWords(ctx.checking)}
        </p>
      )}
      {codes.notRead > 0 && <p className="not-matched-camera">{codesNotReadWords(codes.notRead)}</p>}
      {codes.notHere > 0 && <p className="not-matched-camera">{codesNotHereWords(device)}</p>}
      {codes.noKey > 0 && <p className="not-matched-camera">{noKeyWords(device)}</p>}
      {codes.namingNobody > 0 && <p className="not-matched-camera">{unknownCodesWords(codes.namingNobody)}</p>}
      {codes.unreadable > 0 && <p className="not-matched-camera">{unreadableCodesWords(codes.unreadable)}</p>}
      {cameras
        .filter((c) => c.on === "clock")
        .map((c) => (
          <p key={`clock-${c.body}`} className="not-matched-camera">
            {waitingOnClockWords(c.count, cameraName(c, cameras))}
            {ctx.showCalibration && (
              <>
                {" "}
                <button
                  type="button"
                  className="inline"
                  aria-label={showCalibrationForWords(cameraName(c, cameras))}
                  onClick={() => ctx.showCalibration?.(c.body)}
                >
                  {inspectorLabels.showCalibration}
                </button>
              </>
            )}
          </p>
        ))}
      {cameras
        .filter((c) => c.on === "log")
        .map((c) => (
          <div key={`log-${c.body}`} className="not-matched-screen">
            <p id={`held-${c.body}`}>{waitingOnLogWords(c.count, cameraName(c, cameras))}</p>
            {ctx.heldScreens
              .filter((h) => h.body === c.body)
              .map((h, _, own) => (
                <div key={h.session} className="held-screen">
                  {h.shotAtMs !== null && (
                    <span
                      className="session"
                      id={`phone-${h.body}-${h.session}`}
                      hidden={h.photo !== null && own.length === 1}
                    >
                      {screenPhotographedWords(scanClock.format(new Date(h.shotAtMs)))}
                    </span>
                  )}
                  {h.photo && (
                    <button
                      type="button"
                      className={h.photo.wide ? "frame wide" : "frame"}
                      id={`plate-${h.session}`}
                      aria-label={heldScreenWords(lastPathPart(h.photo.id))}
                      aria-pressed={ctx.inspected === h.photo.id}
                      onClick={() => h.photo && ctx.showPhoto?.(h.photo.id)}
                    >
                      <img className="thumb" src={h.photo.tile} alt="" loading="lazy" draggable={false} />
                    </button>
                  )}
                  {ctx.dismissScreen && (
                    <button
                      type="button"
                      className="secondary"
                      disabled={ctx.dismissing.has(h.session)}
                      aria-describedby={`held-${c.body}`}
                      onClick={() => ctx.dismissScreen?.(h, cameraName(c, cameras))}
                    >
                      {inspectorLabels.dismissScreen}
                    </button>
                  )}
                </div>
              ))}
          </div>
        ))}
    </section>
  );
}
