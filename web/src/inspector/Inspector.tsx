// Side pane with Name, Photo and Job tabs. The Name tab lives here; the
// other two are in PhotoTab.tsx and JobTab.tsx.

import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { subjectTimeline, type SubjectEntryDto } from "../ipc/bindings";
import { popUpUnder } from "../elements/sheets";
import { actorWords, flagWords, journalsReadWords, subjectEntryWords } from "../job/words";
import { inspectorLabels } from "../grid/inspectorWords";
import { FlagTags } from "./flags";
import { NamesList, PhotoTab } from "./PhotoTab";
import type { InspectorProps, InspectorTab } from "./props";
import { JobTab } from "./JobTab";
import { useVoice } from "../voice";
import "./inspector.css";

export type { InspectorProps, InspectorTab, NearbyHandler, PhotoActs, PhotoScreens } from "./props";

const tabs: readonly InspectorTab[] = ["subject", "photo", "job"];
const tabLabels: Readonly<Record<InspectorTab, string>> = {
  subject: inspectorLabels.subject,
  photo: inspectorLabels.photo,
  job: inspectorLabels.job,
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
      <div
        className="inspector-body"
        role="tabpanel"
        id="inspector-panel"
        aria-labelledby={`inspector-tab-${tab}`}
        tabIndex={0}
      >
        {tab === "subject" && <NameTab {...props} />}
        {tab === "photo" && <PhotoTab {...props} />}
        {tab === "job" && <JobTab {...props} />}
      </div>
    </aside>
  );
}

// ---- Name ----

type Entry = SubjectEntryDto;

// Text for one timeline entry. "moved-on" entries render their known
// target names (links where pickable); otherwise the entry's own words.
export function EntryWhat({
  entry,
  names,
  pickable,
  pick,
}: {
  entry: Pick<Entry, "undone" | "kind">;
  names: ReadonlyMap<string, string>;
  pickable: ReadonlySet<string>;
  pick: (key: string) => void;
}) {
  const to = entry.kind.entry === "moved-on" ? entry.kind.to.filter((t) => names.has(t.key)) : [];
  if (to.length === 0) return <>{subjectEntryWords(entry).what}</>;
  return (
    <>
      {inspectorLabels.movedOnTo} <NamesList named={to} pickable={pickable} pick={pick} />
    </>
  );
}

function NameTab({ job, view, selected, flags, pick, pickable, names, formats }: InspectorProps) {
  const { device } = useVoice();
  const [log, setLog] = useState<{ key: string; entries: Entry[] } | null>(null);
  const calls = useRef(0);
  const order = view?.order ?? "given-name";
  const key = selected?.key ?? null;
  useEffect(() => {
    setLog(null);
    if (key === null) return;
    const call = ++calls.current;
    subjectTimeline(job, key, order).then(
      (entries) => call === calls.current && setLog({ key, entries }),
      () => {},
    );
  }, [job, key, order]);
  if (!selected) return <div className="inspector-nothing">{inspectorLabels.nobodyPicked}</div>;
  const journalsRead = !view || view.journals.state === "read";
  const levels = (view?.arrangement ?? [])
    .map((level, i) => [level, selected.detail.split(" · ")[i] ?? ""] as const)
    .filter(([, v]) => v);
  const days = new Map<string, Entry[]>();
  for (const e of log?.entries ?? []) {
    const day = new Date(e.atMs).toDateString();
    days.set(day, [...(days.get(day) ?? []), e]);
  }
  // Taps and moves are local instants: the page's clock and day formats.
  const dayFormat = formats.day;
  const timeFormat = formats.clock;
  let lastActor: string | null = null;
  // Select the name, then focus its heading after the next render.
  const pickAndFocus = (key: string) => {
    pick(key);
    requestAnimationFrame(() => document.getElementById("inspector-subject-name")?.focus());
  };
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
          {journalsRead
            ? inspectorLabels.nothingLogged
            : (journalsReadWords(view.journals, device, false)?.text ?? inspectorLabels.nothingLogged)}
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
                  const who = e.actor?.name ?? null;
                  const showActor = e.actor !== null && e.actor.id !== lastActor;
                  lastActor = e.actor?.id ?? null;
                  const classes = [
                    e.undone && e.kind.entry !== "moved-on" ? "undone" : "",
                    e.kind.entry === "sat-down" ? "made" : "",
                  ]
                    .filter(Boolean)
                    .join(" ");
                  return (
                    <li key={i} className={classes || undefined}>
                      <span className="at">{timeFormat.format(e.atMs)}</span>{" "}
                      <span className="what">
                        <EntryWhat entry={e} names={names} pickable={pickable} pick={pickAndFocus} />
                      </span>
                      {said.taken && <span className="note">{said.taken}</span>}
                      {showActor && (
                        <span className="by" title={who === null ? e.actor!.id : undefined}>
                          {actorWords(who)}
                        </span>
                      )}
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
