// Inspector pane with three tabs. Name: details, flags and the tap history
// of the selected row. Photo: facts about the picked photos, the timeline
// ruler, candidate taps and the buttons that act on them. Job: the job's
// facts and its photos' folder, scan and clocks (JobTab.tsx).

import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { subjectTimeline } from "../ipc/bindings";
import type { JsonValue } from "../ipc/shell";
import { popUpUnder } from "../elements/sheets";
import { durationSpoken, filesWords, lastPathPart, peopleWords, type ClockFormats } from "../words";
import { actorWords, flagWords, journalsReadWords, subjectEntryWords, type SubjectEntry } from "../job/words";
import type { Photo, SubjectRef, SubjectRow, SubjectsView } from "../job/view";
import {
  inspectorLabels,
  orientationIsTurned,
  orientationWords,
  sizeWords,
  spanWords,
  subjectPhotoWords,
  unassignedWords,
} from "../grid/inspectorWords";
import { facts, type PhotoFacts } from "../ops/entries";
import { fallsLabels, hideMenuWords, matchChangedWords, moveLabels, moveToNameWords, movedFromWords, confirmedAtWords, nearbyWhenWords, nearbyWords, tapDistanceWords } from "../ops/words";
import type { NearbyShown } from "../ops/useOps";
import { nearbyOffers, type NearbyOffer } from "./nearby";
import { FallsRuler } from "./Falls";
import { phoneWords } from "../calibration/words";
import { FlagTags, type Flags } from "./flags";
import { JobTab, type JobTabInputs } from "./JobTab";
import "./inspector.css";

export type InspectorTab = "subject" | "photo" | "job";
const tabs: readonly InspectorTab[] = ["subject", "photo", "job"];
const tabLabels: Readonly<Record<InspectorTab, string>> = { subject: inspectorLabels.subject, photo: inspectorLabels.photo, job: inspectorLabels.job };

export type PhotoActs = {
  move: (ids: string[]) => void;
  moveTo: (ids: string[], key: string) => void;
  removeName: (ids: string[]) => void;
  hide: (ids: string[]) => void;
};
export type NearbyHandler = {
  shown: NearbyShown;
  press: (photo: string, offer: NearbyOffer) => void;
  undo: () => void;
};

export type InspectorProps = {
  tab: InspectorTab;
  setTab: (tab: InspectorTab) => void;
  job: number;
  jobTitle: string;
  device: string;
  view: SubjectsView | null;
  selected: SubjectRow | null;
  names: ReadonlyMap<string, string>;
  pick: (key: string) => void;
  photos: Photo[];
  formats: ClockFormats;
  acts: PhotoActs;
  nearby: NearbyHandler;
  flags: Flags;
  showHidden: () => void;
  hasFolder: boolean;
  // Feeds the Job tab's filing tally.
  sheetPhotos: readonly Photo[];
  notMatched: number;
  jobTab: JobTabInputs;
};

export function Inspector(props: InspectorProps) {
  const { tab, setTab } = props;
  const strip = (e: KeyboardEvent<HTMLDivElement>) => {
    const at = tabs.indexOf(tab);
    let next: InspectorTab | null = null;
    if (e.key === "ArrowLeft") next = tabs[(at + tabs.length - 1) % tabs.length];
    else if (e.key === "ArrowRight") next = tabs[(at + 1) % tabs.length];
    else if (e.key === "Home") next = tabs[0];
    else if (e.key === "End") next = tabs[tabs.length - 1];
    if (!next) return;
    e.preventDefault();
    setTab(next);
    const chosen = next;
    requestAnimationFrame(() => document.getElementById(`inspector-tab-${chosen}`)?.focus());
  };
  return (
    <aside className="inspector" aria-label={inspectorLabels.title}>
      <div className="inspector-tabs">
        <div className="segmented" role="tablist" aria-label={inspectorLabels.title} onKeyDown={strip}>
          {tabs.map((t) => (
            <button
              key={t}
              type="button"
              role="tab"
              id={`inspector-tab-${t}`}
              aria-controls="inspector-panel"
              aria-selected={tab === t}
              tabIndex={tab === t ? 0 : -1}
              onClick={() => setTab(t)}
            >
              {tabLabels[t]}
            </button>
          ))}
        </div>
      </div>
      <div className="inspector-body" role="tabpanel" id="inspector-panel" aria-labelledby={`inspector-tab-${tab}`} tabIndex={0}>
        {tab === "subject" && <NameTab {...props} />}
        {tab === "photo" && <PhotoTab {...props} />}
        {tab === "job" && <JobTab {...props} />}
      </div>
    </aside>
  );
}

// ---- Name ----

type Entry = SubjectEntry & { atMs: number; actor: { id: string; name: string | null } | null; kind: SubjectEntry["kind"] & { to?: { key: string; name: string }[] } };

function NameTab({ job, device, view, selected, flags, pick, names }: InspectorProps) {
  const [log, setLog] = useState<{ key: string; entries: Entry[] } | null>(null);
  const calls = useRef(0);
  const order = view?.order ?? "given-name";
  const key = selected?.key ?? null;
  useEffect(() => {
    setLog(null);
    if (key === null) return;
    const call = ++calls.current;
    subjectTimeline(job, key, order as unknown as JsonValue).then(
      (entries) => call === calls.current && setLog({ key, entries: entries as unknown as Entry[] }),
      () => {},
    );
  }, [job, key, order]);
  if (!selected) return <div className="inspector-nothing">{inspectorLabels.nobodyPicked}</div>;
  const journalsRead = !view || view.journals.state === "read";
  const levels = (view?.arrangement ?? []).map((level, i) => [level, selected.detail.split(" · ")[i] ?? ""] as const).filter(([, v]) => v);
  const days = new Map<string, Entry[]>();
  for (const e of log?.entries ?? []) {
    const day = new Date(e.atMs).toDateString();
    days.set(day, [...(days.get(day) ?? []), e]);
  }
  const dayFormat = new Intl.DateTimeFormat(undefined, { dateStyle: "medium" });
  const timeFormat = new Intl.DateTimeFormat(undefined, { timeStyle: "medium" });
  let lastActor: string | null = null;
  return (
    <>
      <div className="inspector-head">
        <h3 id="inspector-subject-name" tabIndex={-1}>
          {selected.name}
        </h3>
        {(selected.flags.length > 0 || flags.writable) && (
          <div className="inspector-flags">
            <FlagTags flags={selected.flags} />
            {flags.writable && (
              <span className="flag-door">
                <button
                  type="button"
                  className="secondary"
                  aria-haspopup="menu"
                  aria-describedby="flag-kept-here"
                  onClick={(e) => void popUpUnder(e.currentTarget, flags.rowsFor(selected))}
                >
                  {flagWords.button}
                </button>
                <span className="hint" id="flag-kept-here">
                  {flagWords.keptOn(device)}
                </span>
              </span>
            )}
          </div>
        )}
      </div>
      <dl className="inspector-kv">
        {levels.map(([level, value]) => (
          <div key={level}>
            <dt>{level}</dt>
            <dd>{value}</dd>
          </div>
        ))}
        {journalsRead && view && (
          <div>
            <dt>{inspectorLabels.taps}</dt>
            <dd>{selected.taps}</dd>
          </div>
        )}
        {journalsRead && view && selected.latestTapAtMs !== null && (
          <div>
            <dt>{inspectorLabels.lastTap}</dt>
            <dd>{`${dayFormat.format(selected.latestTapAtMs)}, ${timeFormat.format(selected.latestTapAtMs)}`}</dd>
          </div>
        )}
      </dl>
      {log && log.key === selected.key && log.entries.length === 0 && (
        <p className="inspector-footnote">
          {journalsRead ? inspectorLabels.nothingLogged : (journalsReadWords(view!.journals, device, false)?.text ?? inspectorLabels.nothingLogged)}
        </p>
      )}
      {log && log.key === selected.key && log.entries.length > 0 && (
        <>
          {days.size > 1 && <p className="inspector-section">{inspectorLabels.tapLog}</p>}
          {[...days].map(([day, entries]) => (
            <div key={day}>
              <p className="inspector-day">{dayFormat.format(entries[0].atMs)}</p>
              <ul className="inspector-log">
                {entries.map((e, i) => {
                  const said = subjectEntryWords(e);
                  const who = e.actor ? (e.actor.name ?? e.actor.id) : null;
                  const showActor = e.actor !== null && e.actor.id !== lastActor;
                  lastActor = e.actor?.id ?? null;
                  const to = e.kind.entry === "moved-on" ? (e.kind.to ?? []).filter((t) => names.has(t.key)) : [];
                  const classes = [e.undone && e.kind.entry !== "moved-on" ? "undone" : "", e.kind.entry === "sat-down" ? "made" : ""].filter(Boolean).join(" ");
                  return (
                    <li key={i} className={classes || undefined}>
                      <span className="at">{timeFormat.format(e.atMs)}</span>{" "}
                      <span className="what">
                        {to.length > 0 ? (
                          <>
                            {inspectorLabels.movedOnTo}{" "}
                            {to.map((t, j) => (
                              <span key={t.key}>
                                {j > 0 && (j === to.length - 1 ? " and " : ", ")}
                                <button type="button" className="inline" onClick={() => pick(t.key)}>
                                  {t.name}
                                </button>
                              </span>
                            ))}
                          </>
                        ) : (
                          said.what
                        )}
                      </span>
                      {said.taken && <span className="note">{said.taken}</span>}
                      {showActor && <span className="by">{actorWords(who)}</span>}
                    </li>
                  );
                })}
              </ul>
            </div>
          ))}
        </>
      )}
    </>
  );
}

// ---- Photo ----

function common<T>(list: readonly PhotoFacts[], read: (p: PhotoFacts) => T): T | undefined {
  if (list.length === 0) return undefined;
  const first = JSON.stringify(read(list[0]));
  return list.every((p) => JSON.stringify(read(p)) === first) ? read(list[0]) : undefined;
}

function namesOf(refs: readonly SubjectRef[], names: ReadonlyMap<string, string>): string[] {
  return refs.flatMap((r) => (r.key !== null && names.has(r.key) ? [names.get(r.key)!] : []));
}

function PhotoTab({ photos, names, formats, acts, nearby, pick }: InspectorProps) {
  if (photos.length === 0) return <div className="inspector-nothing">{inspectorLabels.noPhotoPicked}</div>;
  const list = photos.map(facts);
  const lead = list[0];
  const one = list.length === 1;
  const ids = list.map((p) => p.id);
  const clockSelection = list.every((p) => p.status === "calibration-frame");
  const when = (ms: number) => {
    const today = new Date().toDateString() === new Date(ms).toDateString();
    return today ? formats.clock.format(ms) : `${formats.day.format(ms)}, ${formats.clock.format(ms)}`;
  };
  const turned = orientationIsTurned(lead.orientation);
  const w = turned ? lead.height : lead.width;
  const h = turned ? lead.width : lead.height;
  const wide = w !== null && h !== null && w > h;
  const assigned = namesOf(lead.subjects, names);
  const anyFiled = list.some((p) => p.subjects.length > 0 || p.group?.reading === "resolved");
  const allGroups = list.every((p) => p.group?.reading === "resolved" && p.subjects.length === 0);
  const shots = list.map((p) => p.shotAtMs);
  const corrected = list.map((p) => p.correctedAtMs);
  const offers = one ? nearbyOffers(lead, names) : [];
  const tapped = one ? namesOf(lead.tapped, names) : [];
  const coded = one && lead.tagged?.tagged === "subjects" ? namesOf(lead.tagged.subjects, names) : [];
  const tappedKey = one && lead.tapped.length === 1 ? lead.tapped[0].key : null;
  const codedKey = one && lead.tagged?.tagged === "subjects" && lead.tagged.subjects.length === 1 ? lead.tagged.subjects[0].key : null;
  const disagrees = one && lead.status === "tag-disagrees" && !lead.moved && lead.group === null;
  const body = common(list, (p) => p.body);
  const model = common(list, (p) => p.model);
  const orientation = common(list, (p) => p.orientation);
  const phone = common(list, (p) => p.phone);
  const size = common(list, (p) => [orientationIsTurned(p.orientation) ? p.height : p.width, orientationIsTurned(p.orientation) ? p.width : p.height]);
  const tapAt = common(list, (p) => p.tapAtMs);
  const moved = one ? lead.moved : null;
  // Shown for a multi-photo pick that agrees on it, or for any moved photo.
  const assignment =
    !clockSelection && (list.length > 1 || list.some((p) => p.moved))
      ? common(list, (p) => [p.subjects.map((x) => x.key), p.group?.reading === "resolved" ? p.group.key : null])
      : undefined;
  const matching = common(list, (p) => [p.matched.map((x) => x.key), p.matchedGroup?.reading === "resolved" ? p.matchedGroup.key : null]);
  const changed = list.filter((p) => p.moved?.changedSince);
  return (
    <div className="inspector-frame">
      {one ? (
        <img className={wide ? "thumb wide" : "thumb"} src={lead.thumbnail} alt="" />
      ) : (
        <div className="stack">
          {list.slice(0, 4).map((p) => (
            <img key={p.id} className="thumb" src={p.tile} alt="" loading="lazy" />
          ))}
        </div>
      )}
      {list.map((p) => (p.sourcePaths ?? []).map((path) => (
        <p key={`${p.id}/${path}`} className="path copyable source-path">
          {path}
        </p>
      )))}
      <h3 id="photo-head" tabIndex={-1} className={one ? "copyable" : "plain"}>
        {one ? lastPathPart(lead.id) : subjectPhotoWords(list.length)}
      </h3>
      <p className="meta">
        {!one
          ? filesWords(ids.map((id) => lastPathPart(id)))
          : clockSelection
            ? inspectorLabels.calibrationPhoto
            : assigned.length > 0
              ? `${inspectorLabels.assignedTo} ${peopleWords(assigned)}`
              : lead.subjects.length > 0
                ? inspectorLabels.assignedUnnamed
                : unassignedWords(lead.status, Boolean(lead.moved))}
      </p>
      <dl className="inspector-kv">
        {assignment !== undefined && (
          <div>
            <dt>{inspectorLabels.assignedTo}</dt>
            <dd>
              {assigned.length > 0
                ? peopleWords(assigned)
                : lead.group?.reading === "resolved"
                  ? `${lead.group.dimension}: ${lead.group.value}`
                  : list.every((p) => p.moved)
                    ? moveLabels.nameRemoved
                    : unassignedWords(lead.status, false)}
              {moved && (
                <span className="note">{moved.confirmed ? confirmedAtWords(when(moved.atMs)) : movedFromWords(namesOf(moved.from, names), when(moved.atMs))}</span>
              )}
            </dd>
          </div>
        )}
        {assignment !== undefined && matching !== undefined && (
          <div>
            <dt>{moveLabels.matchedTo}</dt>
            <dd>
              {lead.matchedGroup?.reading === "resolved"
                ? `${lead.matchedGroup.dimension}: ${lead.matchedGroup.value}`
                : lead.matched.length > 0
                  ? peopleWords(namesOf(lead.matched, names))
                  : moveLabels.noOne}
              {changed.length > 0 && (
                <span className="note">{matchChangedWords(namesOf(lead.matched, names), changed.every((p) => p.moved!.confirmed))}</span>
              )}
            </dd>
          </div>
        )}
        {model !== undefined && body !== undefined && (
          <div>
            <dt>{inspectorLabels.camera}</dt>
            <dd>
              {model} <span className="path">{body}</span>
            </dd>
          </div>
        )}
        <div>
          <dt>{inspectorLabels.camerasClock}</dt>
          <dd>{spanWords(formats.scanClock.format(Math.min(...shots)), formats.scanClock.format(Math.max(...shots)))}</dd>
        </div>
        <div>
          <dt>{inspectorLabels.corrected}</dt>
          <dd>
            {corrected.every((c) => c === null)
              ? list.every((p) => p.status === "tagged")
                ? inspectorLabels.notNeeded
                : inspectorLabels.notCorrected
              : corrected.every((c) => c !== null)
                ? spanWords(formats.scanClock.format(Math.min(...(corrected as number[]))), formats.scanClock.format(Math.max(...(corrected as number[]))))
                : ""}
          </dd>
        </div>
        {tapAt !== undefined && tapAt !== null && corrected.every((c) => c !== null) && (
          <div>
            <dt>{inspectorLabels.tap}</dt>
            <dd>
              {formats.scanClock.format(tapAt)}
              {one && <span className="note">{tapDistanceWords(tapAt, lead.correctedAtMs!)}</span>}
            </dd>
          </div>
        )}
        {list.every((p) => p.status === "tagged") && (
          <div>
            <dt>{inspectorLabels.filedBy}</dt>
            <dd className="soft">
              {inspectorLabels.theCodeInThePhoto}
              {lead.tapAtMs !== null && lead.correctedAtMs !== null && <span className="note">{inspectorLabels.codeChose}</span>}
            </dd>
          </div>
        )}
        {disagrees && (
          <>
            <div>
              <dt id="its-tap">{inspectorLabels.itsTap}</dt>
              <dd>{tapped.length ? peopleWords(tapped) : inspectorLabels.tapCouldNotTell}</dd>
            </div>
            <div>
              <dt id="its-code">{inspectorLabels.itsCode}</dt>
              <dd>{coded.length ? peopleWords(coded) : moveLabels.noOne}</dd>
            </div>
          </>
        )}
        {phone !== undefined && phone !== null && (
          <div>
            <dt>{inspectorLabels.phone}</dt>
            <dd>{phoneWords(phone)}</dd>
          </div>
        )}
        {orientation !== undefined && (
          <div>
            <dt>{inspectorLabels.orientation}</dt>
            <dd>{orientationWords(orientation)}</dd>
          </div>
        )}
        {size !== undefined && size[0] !== null && size[1] !== null && (
          <div>
            <dt>{inspectorLabels.size}</dt>
            <dd>{sizeWords(size[0], size[1])}</dd>
          </div>
        )}
      </dl>
      {one && lead.falls && lead.correctedAtMs !== null && (
        <div className="inspector-falls">
          <p className="ml">{fallsLabels.title}</p>
          <FallsRuler
            falls={lead.falls}
            corrected={lead.correctedAtMs}
            attention={["boundary", "undecided", "missing-taps", "tag-disagrees"].includes(lead.status ?? "")}
            names={names}
            time={(ms) => formats.scanClock.format(ms)}
          />
        </div>
      )}
      {one && <NearbyBlock photo={lead.id} offers={offers} handler={nearby} />}
      {!clockSelection && (
        <div className="ways">
          {disagrees && tappedKey && codedKey && names.has(tappedKey) && names.has(codedKey) && (
            <>
              <button type="button" className="secondary" aria-describedby="its-tap" onClick={() => acts.moveTo(ids, tappedKey)}>
                {moveToNameWords(names.get(tappedKey)!)}
              </button>
              <button type="button" className="secondary" aria-describedby="its-code" onClick={() => acts.moveTo(ids, codedKey)}>
                {moveToNameWords(names.get(codedKey)!)}
              </button>
            </>
          )}
          <button type="button" className="secondary" onClick={() => acts.move(ids)}>
            {moveLabels.moveTo}
          </button>
          {anyFiled && (
            <button type="button" className="secondary" onClick={() => acts.removeName(ids)}>
              {allGroups ? moveLabels.removeGroup : moveLabels.removeName}
            </button>
          )}
          <button type="button" className="secondary" onClick={() => acts.hide(ids)}>
            {hideMenuWords(list.length)}
          </button>
        </div>
      )}
      {one && clockSelection && <p className="inspector-footnote">{inspectorLabels.onePhotoPins}</p>}
      {assigned.length > 0 && one && (
        <p className="inspector-footnote">
          {assigned.map((name, i) => {
            const key = lead.subjects[i]?.key;
            return key ? (
              <button key={key} type="button" className="inline" onClick={() => pick(key)}>
                {name}
              </button>
            ) : null;
          })}
        </p>
      )}
    </div>
  );
}

function NearbyBlock({ photo, offers, handler }: { photo: string; offers: NearbyOffer[]; handler: NearbyHandler }) {
  const shown = handler.shown;
  const said = useRef<HTMLSpanElement>(null);
  const phase = shown?.shown ?? null;
  const was = useRef(phase);
  useEffect(() => {
    if ((was.current === "pending" || was.current === "undoing") && (phase === "landed" || phase === "undone")) said.current?.focus({ preventScroll: true });
    was.current = phase;
  }, [phase]);
  const done = phase === "landed" || phase === "undoing" || phase === "undone";
  const text =
    shown?.shown === "undone"
      ? nearbyWords.undone(shown.name)
      : shown?.shown === "landed" || shown?.shown === "undoing"
        ? shown.how === "confirm"
          ? nearbyWords.confirmed(shown.name)
          : nearbyWords.placed(shown.name)
        : "";
  if (!shown && offers.length === 0) return null;
  return (
    <div className="nearby">
      <p className={done ? "nearby-status nearby-done" : "nearby-status"}>
        {(phase === "landed" || phase === "undoing") && <span aria-hidden="true">✓</span>}
        <span className="nearby-said" role="status" tabIndex={-1} ref={said}>
          {text}
        </span>
        {(shown?.shown === "landed" || shown?.shown === "undoing") && (
          <button
            type="button"
            className="secondary nearby-undo"
            aria-label={nearbyWords.undoing(shown.how === "confirm", shown.name)}
            disabled={phase === "undoing"}
            onClick={handler.undo}
          >
            {nearbyWords.undo}
          </button>
        )}
      </p>
      {(shown === null || phase === "pending" || phase === "undone") && offers.length > 0 && (
        <div className="nearby-taps" role="group" aria-label={nearbyWords.heading}>
          <p className="ml">{nearbyWords.heading}</p>
          {offers.map((o) => {
            const name = o.confirm ? nearbyWords.confirm(o.name) : o.name;
            const spoken =
              nearbyWhenWords(o.offsetMs) === nearbyWords.sameMoment
                ? `${name}, tap at the same moment as the photo`
                : `${name}, tap ${durationSpoken(Math.abs(o.offsetMs))} ${o.offsetMs < 0 ? "before" : "after"} the photo`;
            return (
              <button
                key={o.key}
                type="button"
                className={o.confirm ? "primary nearby-row" : "secondary nearby-row"}
                disabled={phase === "pending"}
                aria-label={spoken}
                data-key={o.key}
                onClick={() => handler.press(photo, o)}
              >
                <span className="lead">{name}</span>
                <span className="meta">{nearbyWhenWords(o.offsetMs)}</span>
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
