// Photo tab of the side pane: preview, paths, assignment, camera and clock
// rows, the falls ruler, nearby taps and the action buttons for the picked
// photos. Foreign clock screens get their rows, footnote and a Dismiss
// button that goes through the page's confirmation.

import { Fragment, useEffect, useRef } from "react";
import { durationSpoken, filesWords, lastPathPart, peopleWords } from "../words";
import type { SubjectRef } from "../job/view";
import {
  correctedFootnote,
  inspectorLabels,
  onPhoneWords,
  orientationIsTurned,
  orientationWords,
  sizeWords,
  spanWords,
  subjectPhotoWords,
  unassignedWords,
} from "../grid/inspectorWords";
import { facts, type PhotoFacts } from "../ops/entries";
import {
  fallsLabels,
  groupLabelWords,
  groupScopeWords,
  groupWords,
  hideMenuWords,
  matchChangedWords,
  moveLabels,
  moveToNameWords,
  movedFromWords,
  confirmedAtWords,
  nearbyWhenWords,
  nearbyWords,
  tapDistanceWords,
} from "../ops/words";
import { nearbyOffers, type NearbyOffer } from "./nearby";
import { FallsRuler } from "./Falls";
import { foreignCodeWords, foreignDismissedWords, phoneWords } from "../calibration/words";
import { offsetPass } from "../calibration/view";
import type { InspectorProps, NearbyHandler } from "./props";

function common<T>(list: readonly PhotoFacts[], read: (p: PhotoFacts) => T): T | undefined {
  if (list.length === 0) return undefined;
  const first = JSON.stringify(read(list[0]));
  return list.every((p) => JSON.stringify(read(p)) === first) ? read(list[0]) : undefined;
}

type Named = { key: string; name: string };

function namedOf(refs: readonly SubjectRef[], names: ReadonlyMap<string, string>): Named[] {
  return refs.flatMap((r) => (r.key !== null && names.has(r.key) ? [{ key: r.key, name: names.get(r.key)! }] : []));
}

function namesOf(refs: readonly SubjectRef[], names: ReadonlyMap<string, string>): string[] {
  return namedOf(refs, names).map((n) => n.name);
}

// Meta line for a photo with no subjects: its group, or its match state.
function unfiledReading(p: PhotoFacts): { group: string } | { words: string } {
  const g = p.group;
  if (g?.reading === "resolved") return { group: groupLabelWords(g.dimension, g.value) };
  if (g?.reading === "unresolved") return { words: groupWords.notOnTheNames };
  if (g?.reading === "not-read") return { words: groupWords.groupPhoto };
  if (p.moved?.fromGroup) return { words: groupWords.groupRemoved };
  return { words: unassignedWords(p.status, Boolean(p.moved)) };
}

// "Moved from" text: the previous names, or the previous group's label.
function earlierOf(moved: NonNullable<PhotoFacts["moved"]>, names: ReadonlyMap<string, string>): string[] {
  const g = moved.fromGroup;
  if (moved.from.length === 0 && g?.reading === "resolved") return [groupLabelWords(g.dimension, g.value)];
  return namesOf(moved.from, names);
}

// Comparable group value for `common`: the key if resolved, else the reading.
const groupSide = (g: PhotoFacts["group"]) => (g === null ? null : g.reading === "resolved" ? g.key : g.reading);

// Locale-formatted name list; pickable keys render as link buttons.
export function NamesList({
  named,
  pickable,
  pick,
}: {
  named: readonly Named[];
  pickable: ReadonlySet<string>;
  pick: (key: string) => void;
}) {
  const parts = new Intl.ListFormat(undefined, { style: "long", type: "conjunction" }).formatToParts(
    named.map((n) => n.name),
  );
  let at = 0;
  return (
    <>
      {parts.map((part, i) => {
        if (part.type !== "element") return <Fragment key={i}>{part.value}</Fragment>;
        const n = named[at++];
        return pickable.has(n.key) ? (
          <button key={i} type="button" className="inline" onClick={() => pick(n.key)}>
            {n.name}
          </button>
        ) : (
          <Fragment key={i}>{n.name}</Fragment>
        );
      })}
    </>
  );
}

// Its size as shown, after applying EXIF rotation; null where unknown.
function shownSize(p: PhotoFacts): { width: number; height: number } | null {
  const turned = orientationIsTurned(p.orientation);
  const width = turned ? p.height : p.width;
  const height = turned ? p.width : p.height;
  return width !== null && height !== null ? { width, height } : null;
}

// Landscape after applying EXIF rotation.
function shownWide(p: PhotoFacts): boolean {
  const size = shownSize(p);
  return size !== null && size.width > size.height;
}

// The picture's place is held at its shape before it has loaded, so what
// is drawn under it does not move down once it comes.
function heldShape(p: PhotoFacts): { width?: number; height?: number } {
  const size = shownSize(p);
  return size !== null && size.width > 0 && size.height > 0 ? size : {};
}

export function PhotoTab({ photos, names, pickable, formats, acts, nearby, pick, screens }: InspectorProps) {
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
  const wide = shownWide(lead);
  const named = namedOf(lead.subjects, names);
  const assigned = named.map((n) => n.name);
  const anyFiled = list.some((p) => p.subjects.length > 0 || p.group?.reading === "resolved");
  const allGroups = list.every((p) => p.group?.reading === "resolved" && p.subjects.length === 0);
  const shots = list.map((p) => p.shotAtMs);
  const corrected = list.map((p) => p.correctedAtMs);
  const offers = one ? nearbyOffers(lead, names) : [];
  const tapped = one ? namesOf(lead.tapped, names) : [];
  const coded = one && lead.tagged?.tagged === "subjects" ? namesOf(lead.tagged.subjects, names) : [];
  const tappedKey = one && lead.tapped.length === 1 ? lead.tapped[0].key : null;
  const codedKey =
    one && lead.tagged?.tagged === "subjects" && lead.tagged.subjects.length === 1 ? lead.tagged.subjects[0].key : null;
  const disagrees = one && lead.status === "tag-disagrees" && !lead.moved && lead.group === null;
  const body = common(list, (p) => p.body);
  const model = common(list, (p) => p.model);
  const orientation = common(list, (p) => p.orientation);
  const phone = common(list, (p) => p.phone);
  const size = common(list, (p) => [
    orientationIsTurned(p.orientation) ? p.height : p.width,
    orientationIsTurned(p.orientation) ? p.width : p.height,
  ]);
  const tapAt = common(list, (p) => p.tapAtMs);
  const moved = one ? lead.moved : null;
  // Only for multi-selections with one shared value, or moved photos.
  const assignment =
    !clockSelection && (list.length > 1 || list.some((p) => p.moved))
      ? common(list, (p) => [p.subjects.map((x) => x.key), groupSide(p.group)])
      : undefined;
  const matching = common(list, (p) => [p.matched.map((x) => x.key), groupSide(p.matchedGroup)]);
  const matchedGroup = lead.matchedGroup;
  const matchedScope =
    matchedGroup?.reading === "resolved" ? groupScopeWords(matchedGroup.scope, matchedGroup.scopeField) : null;
  // Group photo whose code tags a person; it still stays a group photo.
  const groupCoded =
    one && !clockSelection && lead.group !== null && lead.subjects.length === 0 && lead.status === "tag-disagrees"
      ? (coded[0] ?? null)
      : null;
  const unfiled = unfiledReading(lead);
  const changed = list.filter((p) => p.moved?.changedSince);
  // Foreign clock screen (no phone log yet) and whether it is still held.
  const foreign = one ? (lead.foreignScreen ?? null) : null;
  const screenShown = one ? lead.calibration : null;
  // Source pass of the offset, if all selected photos share it.
  const passes = screens.calibration
    ? list.map((p) => offsetPass(screens.calibration!, p.body, p.offsetMs, p.correctedAtMs))
    : [];
  const pass =
    passes.length > 0 && passes.every((x) => x !== null && x.device === passes[0]!.device && x.atMs === passes[0]!.atMs)
      ? passes[0]
      : null;
  const footnote =
    foreign !== null
      ? (foreign.holding ? foreignCodeWords : foreignDismissedWords).basis
      : one && clockSelection
        ? inspectorLabels.onePhotoPins
        : pass
          ? correctedFootnote(formats.scanClock.format(pass.atMs))
          : null;
  return (
    <div className="inspector-frame">
      {one ? (
        <img className={wide ? "thumb wide" : "thumb"} src={lead.thumbnail} alt="" {...heldShape(lead)} />
      ) : (
        <div className="stack">
          {list.slice(0, 4).map((p) => (
            <img
              key={p.id}
              className={shownWide(p) ? "thumb wide" : "thumb"}
              src={p.tile}
              alt=""
              loading="lazy"
              {...heldShape(p)}
            />
          ))}
        </div>
      )}
      {list.map((p) =>
        (p.sourcePaths ?? []).map((path) => (
          <p key={`${p.id}/${path}`} className="path copyable source-path">
            <PathWords path={path} />
          </p>
        )),
      )}
      <h3 id="photo-head" tabIndex={-1} className={one ? "copyable" : "plain"}>
        {one ? lastPathPart(lead.id) : subjectPhotoWords(list.length)}
      </h3>
      <p className="meta">
        {!one ? (
          filesWords(ids.map((id) => lastPathPart(id)))
        ) : clockSelection ? (
          <>
            {foreign ? foreignCodeWords.lead : inspectorLabels.calibrationPhoto}{" "}
            <span className="tag">{inspectorLabels.clockTag}</span>
          </>
        ) : named.length > 0 ? (
          <>
            {inspectorLabels.assignedTo} <NamesList named={named} pickable={pickable} pick={pick} />
          </>
        ) : lead.subjects.length > 0 ? (
          inspectorLabels.assignedUnnamed
        ) : "group" in unfiled ? (
          `${inspectorLabels.assignedTo} ${unfiled.group}`
        ) : (
          unfiled.words
        )}
      </p>
      {groupCoded !== null && <p className="meta">{groupWords.coded(groupCoded)}</p>}
      <dl className="inspector-kv">
        {assignment !== undefined && (
          <div>
            <dt>{inspectorLabels.assignedTo}</dt>
            <dd>
              {assigned.length > 0
                ? peopleWords(assigned)
                : lead.group !== null
                  ? "group" in unfiled
                    ? unfiled.group
                    : unfiled.words
                  : list.every((p) => p.moved)
                    ? list.every((p) => p.moved!.fromGroup)
                      ? groupWords.groupRemoved
                      : moveLabels.nameRemoved
                    : unassignedWords(lead.status, false)}
              {moved && (
                <span className="note">
                  {moved.confirmed
                    ? confirmedAtWords(when(moved.atMs))
                    : movedFromWords(earlierOf(moved, names), when(moved.atMs))}
                </span>
              )}
            </dd>
          </div>
        )}
        {assignment !== undefined && matching !== undefined && (
          <div>
            <dt>{moveLabels.matchedTo}</dt>
            <dd>
              {matchedGroup?.reading === "resolved"
                ? [groupLabelWords(matchedGroup.dimension, matchedGroup.value), matchedScope]
                    .filter(Boolean)
                    .join(" · ")
                : matchedGroup
                  ? groupWords.groupPhoto
                  : lead.matched.length > 0
                    ? peopleWords(namesOf(lead.matched, names))
                    : moveLabels.noOne}
              {changed.length > 0 && (
                <span className="note">
                  {matchChangedWords(
                    namesOf(lead.matched, names),
                    changed.every((p) => p.moved!.confirmed),
                  )}
                </span>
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
          <dd>
            {spanWords(formats.scanClock.format(Math.min(...shots)), formats.scanClock.format(Math.max(...shots)))}
          </dd>
        </div>
        {foreign === null && (
          <div>
            <dt>{inspectorLabels.corrected}</dt>
            <dd>
              {corrected.every((c) => c === null)
                ? list.every((p) => p.status === "tagged")
                  ? inspectorLabels.notNeeded
                  : inspectorLabels.notCorrected
                : corrected.every((c): c is number => c !== null)
                  ? spanWords(
                      formats.scanClock.format(Math.min(...corrected)),
                      formats.scanClock.format(Math.max(...corrected)),
                    )
                  : ""}
            </dd>
          </div>
        )}
        {screenShown && (
          <div>
            <dt>{inspectorLabels.screenShowed}</dt>
            <dd>
              {formats.scanClock.format(screenShown.shownMs)}
              <span className="note">{onPhoneWords(phoneWords(screenShown.phone))}</span>
            </dd>
          </div>
        )}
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
              {lead.tapAtMs !== null && lead.correctedAtMs !== null && (
                <span className="note">{inspectorLabels.codeChose}</span>
              )}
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
      {footnote !== null && (
        <p className="inspector-footnote" id={foreign !== null ? "photo-footnote" : undefined}>
          {footnote}
        </p>
      )}
      {foreign?.holding && (
        <div className="ways">
          <button
            type="button"
            className="secondary"
            aria-describedby="photo-footnote"
            disabled={screens.dismissing.has(foreign.session)}
            onClick={() => screens.dismiss(foreign.session, lead.model, lead.shotAtMs)}
          >
            {inspectorLabels.dismissScreen}
          </button>
        </div>
      )}
      {!clockSelection && (
        <div className="ways">
          {disagrees &&
            tappedKey &&
            codedKey &&
            pickable.has(tappedKey) &&
            pickable.has(codedKey) &&
            names.has(tappedKey) &&
            names.has(codedKey) && (
              <>
                <button
                  type="button"
                  className="secondary"
                  aria-describedby="its-tap"
                  onClick={() => acts.moveTo(ids, tappedKey)}
                >
                  {moveToNameWords(names.get(tappedKey)!)}
                </button>
                <button
                  type="button"
                  className="secondary"
                  aria-describedby="its-code"
                  onClick={() => acts.moveTo(ids, codedKey)}
                >
                  {moveToNameWords(names.get(codedKey)!)}
                </button>
              </>
            )}
          <button type="button" className="secondary" onClick={() => acts.move(ids)}>
            {moveLabels.moveTo}
          </button>
          {anyFiled && (
            <button type="button" className="secondary" onClick={() => acts.removeName(ids)}>
              {allGroups ? groupWords.removeGroup : moveLabels.removeName}
            </button>
          )}
          <button type="button" className="secondary" onClick={() => acts.hide(ids)}>
            {hideMenuWords(list.length)}
          </button>
        </div>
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
    if ((was.current === "pending" || was.current === "undoing") && (phase === "landed" || phase === "undone"))
      said.current?.focus({ preventScroll: true });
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

// A path that may break after each "/", so a file's name stays whole on its
// line where the line has room for it.
function PathWords({ path }: { path: string }) {
  const parts = path.split("/");
  return (
    <>
      {parts.map((part, i) => (
        <Fragment key={i}>
          {part}
          {i < parts.length - 1 && (
            <>
              /<wbr />
            </>
          )}
        </Fragment>
      ))}
    </>
  );
}
