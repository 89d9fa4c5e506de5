// The confirmation before a job's photos go to the photo platform. Opening
// it surveys the upload (`survey_upload`, its steps over a progress
// channel); it then shows what the upload would do under the chosen album
// scheme, warns about storage, album limits, raw files, waiting photos and a
// job customers can already see, and starts the upload (`upload_job`). It
// closes once the uploads board shows the new upload.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type MutableRefObject, type ReactNode } from "react";
import { events, showHelpArticle, stopUploadSurvey, surveyUpload, uploadJob } from "../ipc/bindings";
import { SystemSymbol, type SymbolName } from "../elements/SystemSymbol";
import { ConfirmSheet, popUpUnder, type MenuRow } from "../elements/sheets";
import { confirmLabels, lastPathPart } from "../words";
import { waitingQuestionWords, type WaitingCounts } from "../commit/words";
import { restingState, shownScheme, shownSurvey, UploadFlow, type SheetCalls, type SheetState } from "./flow";
import {
  actLabel,
  capacity,
  leftSomething,
  overAlbumLimit,
  splitAlbums,
  treeKey,
  treeRows,
  type BoardRow,
  type Scheme,
  type Survey,
  type TreeRow,
  type TreeStanding,
  type TypeAhead,
} from "./sheet";
import {
  aheadCrowdsWords,
  albumForEveryoneWords,
  albumLimitWords,
  albumLineWords,
  alreadyInWords,
  checkingProviderWords,
  everythingAlreadyInWords,
  groupNoteWords,
  jobChangedWords,
  notReadyWords,
  nothingToUploadWords,
  photoTileStateWords,
  rawsLeftOutWords,
  refreshFromWords,
  schemeWords,
  startsAfterWords,
  storageLabelWords,
  takesUpWhatIsLeftWords,
  toDeleteInWords,
  uploadSheetLabels as L,
  uploadSheetTitle,
  uploadStorageWords,
  uploadSummaryWords,
  willNotFitWords,
  type Wording,
} from "./words";
import { useVoice } from "../voice";
import { listenAll } from "../ipc/useEvents";
import "./uploadsheet.css";

export const sheetCalls: SheetCalls = {
  survey: (job, asked, fresh, progress) => surveyUpload(job, asked, fresh, progress),
  stop: (job) => stopUploadSurvey(job),
  upload: (job, fields, seen) => uploadJob(job, fields, seen),
  help: (article) => showHelpArticle(article),
  onSlotFreed: (heard) => events.scanSlotFreed.listen(heard),
};

export type UploadSheetProps = {
  open: boolean;
  job: { id: number; name: string };
  waiting: WaitingCounts | null;
  // A phone's name by its device id.
  phoneName: (device: string) => string;
  // This job's row on the uploads board, when it has one.
  board: BoardRow | null;
  onClose: () => void;
  calls?: SheetCalls;
};

function Line({
  symbol,
  className = "up-line",
  children,
}: {
  symbol: SymbolName;
  className?: string;
  children: ReactNode;
}) {
  return (
    <p className={className}>
      <SystemSymbol name={symbol} />
      <span>{children}</span>
    </p>
  );
}

export function UploadSheet({ open, job, waiting, phoneName, board, onClose, calls = sheetCalls }: UploadSheetProps) {
  const { device, provider } = useVoice();
  const [state, setState] = useState<SheetState>(restingState);
  const flow = useMemo(() => new UploadFlow(calls, job.id, setState), [calls, job.id]);
  const [tree, setTree] = useState<TreeStanding>({ open: new Set(), active: null });
  const dialog = useRef<HTMLDialogElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const actButton = useRef<HTMLButtonElement>(null);
  const typed = useRef<TypeAhead>({ text: "", at: -Infinity });
  const { reading, chosen, pressed, refusal, changed } = state;

  const wording: Wording = useMemo(
    () => ({ device, provider, naming: { device: phoneName, photo: (frame: string) => lastPathPart(frame) } }),
    [device, provider, phoneName],
  );

  // Opening resets the sheet and surveys; closing stops a running survey.
  useEffect(() => {
    if (!open) return;
    setTree({ open: new Set(), active: null });
    flow.open();
    return () => flow.stop();
  }, [open, flow]);

  // Another scheme starts its tree folded.
  useEffect(() => setTree({ open: new Set(), active: null }), [chosen]);

  useEffect(() => {
    const d = dialog.current;
    if (!d) return;
    if (open && !d.open) {
      d.showModal();
      cancelButton.current?.focus();
    } else if (!open && d.open) d.close();
  }, [open]);

  // A scan or a write of codes letting go of a job slot.
  useEffect(() => {
    if (!open) return;
    return listenAll([{ listen: calls.onSlotFreed, handle: () => flow.slotFreed() }]);
  }, [open, calls, flow]);

  const shown = shownSurvey(state);
  const scheme = shownScheme(state);
  const checking = reading.kind === "checking";
  const left = leftSomething(board);
  const label = shown ? actLabel(shown, scheme, left) : null;
  const withPhotos = Boolean(shown && scheme && shown.photos > 0);

  // The upload shows on the board: the sheet is done.
  useEffect(() => {
    if (open && flow.boardSeen(board)) onClose();
  }, [open, pressed, board, flow, onClose]);

  // The act going away leaves the focus on Cancel when it was lost.
  useEffect(() => {
    if (!open || label) return;
    const at = document.activeElement;
    if (!at || at === document.body || !dialog.current?.contains(at)) cancelButton.current?.focus();
  }, [open, label]);

  const close = () => {
    flow.stop();
    onClose();
  };
  const act = () => {
    actButton.current?.focus();
    flow.act(board);
  };

  const schemeMenu = (button: HTMLElement) => {
    if (!shown) return;
    const rows: MenuRow[] = shown.schemes.map((s, i) => ({
      kind: "item",
      title: schemeWords(s.fields),
      checked: i === chosen,
      choose: () => flow.choose(i),
    }));
    void popUpUnder(button, rows);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDialogElement>) => {
    if (e.key !== "Enter") return;
    if ((e.target as HTMLElement).closest("button")) return;
    if (!label && !checking) {
      e.preventDefault();
      close();
    }
  };

  const waitingElement = (withStep: boolean) => {
    const step = withStep && reading.kind === "checking" ? reading.progress : null;
    const max = step ? Math.max(1, step.of) : 1;
    return (
      <div className="up-sheet-wait">
        <p id="up-sheet-checking" role="status">
          {checkingProviderWords(provider)}
        </p>
        <div
          className={step ? "meter" : "meter sweeping"}
          role="progressbar"
          aria-labelledby="up-sheet-checking"
          aria-valuemin={0}
          aria-valuemax={step ? step.of : undefined}
          aria-valuenow={step ? step.done : undefined}
        >
          <i style={step ? { width: `${(Math.min(step.done, max) / max) * 100}%` } : undefined} />
        </div>
      </div>
    );
  };

  const describedBy = ["up-sheet-sub", "up-lead", "up-notes"].join(" ");
  const free = shown?.storage.free ?? 0;
  const aheadBytes = shown?.ahead?.bytes ?? 0;

  return (
    <>
      <dialog
        ref={dialog}
        className="sheet uploading"
        aria-labelledby="up-sheet-title"
        aria-describedby={describedBy}
        onClose={() => open && close()}
        onCancel={(e) => {
          e.preventDefault();
          if (!flow.state.pressed) close();
        }}
        onKeyDown={onKeyDown}
      >
        <div className="up-sheet-head">
          <h2 id="up-sheet-title">{uploadSheetTitle(job.name, provider)}</h2>
          {withPhotos && scheme && (
            <p className="up-sheet-sub" id="up-sheet-sub">
              <span className="up-sheet-does">
                {uploadSummaryWords(scheme.toUpload, scheme.toUpdate, scheme.toSend)}
              </span>
              {scheme.toDelete > 0 && (
                <span className="up-sheet-does">{toDeleteInWords(scheme.toDelete, provider)}</span>
              )}
              {scheme.already > 0 && (
                <span className="up-sheet-already">{alreadyInWords(scheme.already, provider)}</span>
              )}
            </p>
          )}
        </div>
        <div className="up-lead" id="up-lead" aria-live="polite">
          {changed && <Line symbol="exclamationmark.triangle.fill">{jobChangedWords}</Line>}
          {reading.kind === "not-ready" && (
            <Line symbol="xmark.circle.fill" className="up-line refused">
              {notReadyWords(reading.why, wording)}
            </Line>
          )}
          {withPhotos && scheme && shown && (
            <>
              {!scheme.fits && !shown.storage.unlimited && (
                <Line symbol="xmark.circle.fill" className="up-line refused">
                  {willNotFitWords(scheme.toSend, free, provider)}
                </Line>
              )}
              {scheme.intoEveryone.length > 0 && (
                <Line symbol="xmark.circle.fill" className="up-line refused">
                  {albumForEveryoneWords(scheme.intoEveryone, provider)}
                </Line>
              )}
              {shown.selling && (
                <Line symbol="exclamationmark.triangle.fill" className="up-caution">
                  {L.selling}
                </Line>
              )}
            </>
          )}
          {refusal && (
            <Line symbol="xmark.circle.fill" className="up-line refused">
              {notReadyWords(refusal, wording)}
            </Line>
          )}
        </div>
        {!shown && reading.kind !== "not-ready" && waitingElement(true)}
        {withPhotos && shown && scheme && (
          <>
            <div className="up-scheme">
              <span id="up-scheme-label">{L.albums}</span>
              <button
                type="button"
                className="popup"
                id="up-scheme-name"
                aria-labelledby="up-scheme-label up-scheme-name"
                aria-haspopup="menu"
                onClick={(e) => schemeMenu(e.currentTarget)}
              >
                <span>{schemeWords(scheme.fields)}</span>
                <SystemSymbol name="chevron.up.chevron.down" />
              </button>
              <button
                type="button"
                className="up-refresh"
                aria-label={refreshFromWords(provider)}
                title={refreshFromWords(provider)}
                disabled={checking}
                onClick={() => flow.survey(scheme.fields, true, shown)}
              >
                <SystemSymbol name="arrow.clockwise" />
              </button>
            </div>
            {checking || pressed ? (
              waitingElement(!pressed)
            ) : (
              <AlbumTree scheme={scheme} survey={shown} tree={tree} setTree={setTree} typed={typed} />
            )}
          </>
        )}
        {shown && scheme && (
          <div className="up-notes" id="up-notes" aria-live="polite">
            {shown.photos === 0 && (
              <Line symbol="info.circle" className="up-line quiet">
                {nothingToUploadWords}
              </Line>
            )}
            {shown.photos > 0 && scheme.changes === 0 && left && (
              <Line symbol="info.circle" className="up-line quiet">
                {takesUpWhatIsLeftWords}
              </Line>
            )}
            {shown.photos > 0 && scheme.changes === 0 && !left && (
              <Line symbol="checkmark.circle.fill" className="up-line quiet">
                {everythingAlreadyInWords(provider)}
              </Line>
            )}
            {withPhotos && overAlbumLimit(scheme) && (
              <Line symbol="exclamationmark.triangle.fill">
                {albumLimitWords(provider)}{" "}
                <button
                  type="button"
                  className="inline"
                  onClick={() => void calls.help("album-photo-limit").catch(() => {})}
                >
                  {L.learnMore}
                </button>
              </Line>
            )}
            {withPhotos && shown.raws.length > 0 && (
              <Line symbol="info.circle">{rawsLeftOutWords(shown.raws.map((r) => lastPathPart(r)))}</Line>
            )}
            {withPhotos && scheme.toSend > 0 && waiting && waitingQuestionWords(waiting) !== "" && (
              <Line symbol="info.circle" className="up-line quiet">
                {waitingQuestionWords(waiting)}
              </Line>
            )}
            {withPhotos &&
              !shown.storage.unlimited &&
              aheadBytes > 0 &&
              scheme.fits &&
              scheme.toSend > Math.max(0, free - aheadBytes) && (
                <Line symbol="exclamationmark.triangle.fill">{aheadCrowdsWords(aheadBytes)}</Line>
              )}
          </div>
        )}
        {withPhotos && shown && scheme && scheme.changes > 0 && !shown.storage.unlimited && (
          <StorageBar survey={shown} scheme={scheme} />
        )}
        <div className="up-sheet-foot">
          {(shown?.ahead?.jobs ?? 0) > 0 && <p>{startsAfterWords(shown!.ahead!.jobs)}</p>}
          <div className="ways">
            {label && (
              <button
                type="button"
                ref={actButton}
                className="primary up-sheet-act"
                disabled={checking || Boolean(pressed)}
                aria-busy={Boolean(pressed)}
                onClick={act}
              >
                {label}
              </button>
            )}
            <button
              type="button"
              ref={cancelButton}
              className={!label && !checking ? "primary" : "secondary"}
              disabled={Boolean(pressed)}
              onClick={close}
            >
              {confirmLabels.cancel}
            </button>
          </div>
        </div>
      </dialog>
      <ConfirmSheet
        id="up-selling-question"
        open={open && state.sellingQuestion}
        question={L.sellingQuestion}
        answer={L.upload}
        destructive={false}
        onConfirm={() => flow.answerSelling(true)}
        onCancel={() => flow.answerSelling(false)}
      >
        <p>{L.sellingBody}</p>
      </ConfirmSheet>
    </>
  );
}

function StorageBar({ survey, scheme }: { survey: Survey; scheme: Scheme }) {
  const { provider } = useVoice();
  const ahead = survey.ahead?.bytes ?? 0;
  const said = uploadStorageWords(survey.storage, scheme.toSend, ahead, scheme.fits);
  const bar = capacity(survey.storage, scheme.toSend, ahead, scheme.fits);
  return (
    <div className={bar.over ? "up-storage over" : "up-storage"}>
      <div className="up-storage-head">
        <span>{storageLabelWords(provider)}</span>
        <span className={scheme.fits ? "up-storage-lead" : "up-storage-lead refused"}>{said.lead}</span>
      </div>
      <div className="up-capacity" aria-hidden="true">
        <i className="used" style={{ width: bar.used }} />
        {bar.ahead && <i className="ahead" style={{ width: bar.ahead }} />}
        <i className="upload" style={{ width: bar.upload }} />
      </div>
      <ul className="up-legend">
        <li className="used">{said.used}</li>
        {said.ahead && <li className="ahead">{said.ahead}</li>}
        <li className="upload">{said.upload}</li>
        <li className="free">{said.free}</li>
      </ul>
    </div>
  );
}

function AlbumTree({
  scheme,
  survey,
  tree,
  setTree,
  typed,
}: {
  scheme: Scheme;
  survey: Survey;
  tree: TreeStanding;
  setTree: (t: TreeStanding) => void;
  typed: MutableRefObject<TypeAhead>;
}) {
  const { fresh, existing } = splitAlbums(scheme.albums);
  const tables = [fresh, existing];
  const rows = treeRows(tables, tree.open);
  const tiles = useMemo(() => new Map(survey.tiles.map((t) => [t.frame, t.tile])), [survey.tiles]);
  const box = useRef<HTMLDivElement>(null);
  const moved = useRef(false);
  const active = rows.some((r) => r.key === tree.active) ? tree.active : (rows[0]?.key ?? null);

  useEffect(() => {
    if (!moved.current || !active) return;
    moved.current = false;
    box.current?.querySelector<HTMLElement>(`[data-key="${CSS.escape(active)}"]`)?.focus();
  });

  const onKeyDown = (e: KeyboardEvent<HTMLTableElement>) => {
    if (e.metaKey || e.ctrlKey || e.altKey) return;
    const next = treeKey(rows, { ...tree, active }, e.key, typed.current, performance.now());
    if (!next.used) return;
    e.preventDefault();
    e.stopPropagation();
    typed.current = next.typed;
    moved.current = next.standing.active !== active;
    setTree(next.standing);
  };
  const toggle = (row: TreeRow) => {
    const open = new Set(tree.open);
    if (open.has(row.key)) open.delete(row.key);
    else open.add(row.key);
    setTree({ open, active: row.key });
  };
  const count = (n: number) => <td className={n === 0 ? "n zero" : "n"}>{n}</td>;

  const drawRow = (row: TreeRow) => {
    const common = {
      key: row.key,
      "data-key": row.key,
      role: "row",
      "aria-level": row.level,
      "aria-posinset": row.pos,
      "aria-setsize": row.size,
      tabIndex: row.key === active ? 0 : -1,
      onFocus: () => row.key !== tree.active && setTree({ ...tree, active: row.key }),
    };
    if (row.kind === "photos")
      return (
        <tr {...common} className="up-orow photos">
          <td colSpan={3}>
            {row.frames.map((f) => (
              <span key={f.frame} className="up-tile">
                <img
                  className="thumb"
                  loading="lazy"
                  draggable={false}
                  alt={photoTileStateWords(lastPathPart(f.frame), f.state)}
                  src={tiles.get(f.frame)}
                />
                {f.state !== "new" && (
                  <SystemSymbol
                    name={
                      f.state === "here"
                        ? "checkmark.circle.fill"
                        : f.state === "elsewhere"
                          ? "square.stack.fill"
                          : "arrow.triangle.2.circlepath"
                    }
                  />
                )}
              </span>
            ))}
          </td>
        </tr>
      );
    const expanded = tree.open.has(row.key);
    if (row.kind === "album") {
      const a = row.album;
      return (
        <tr {...common} className="up-orow album" aria-expanded={expanded} onClick={() => toggle(row)}>
          <th scope="row">
            <SystemSymbol name="chevron.right" className="up-odisc" />
            <SystemSymbol name="square.stack" className="up-album-glyph" />
            <span className="up-album-name">
              {a.name}
              {a.forEveryone && (
                <span className="up-album-everyone" role="img" aria-label={L.forEveryone} title={L.forEveryone}>
                  <SystemSymbol name="person.3" />
                </span>
              )}
            </span>
            <span className="up-album-sub">{albumLineWords(a)}</span>
          </th>
          {count(a.new)}
          {count(a.updated)}
        </tr>
      );
    }
    const note = groupNoteWords(row.person.elsewhere, row.person.frames);
    return (
      <tr {...common} className="up-orow person" aria-expanded={expanded} onClick={() => toggle(row)}>
        <th scope="row">
          <SystemSymbol name="chevron.right" className="up-odisc" />
          <span className="up-person-name">{row.label}</span>
          {note && <span className="up-album-sub">{note}</span>}
        </th>
        {count(row.person.new)}
        {count(row.person.updated)}
      </tr>
    );
  };

  return (
    <div className={rows.length > 2 ? "up-albums scrolls" : "up-albums"} ref={box}>
      {tables.map((albums, t) => {
        if (albums.length === 0) return null;
        const heading = t === 0 ? L.newAlbums : L.existingAlbums;
        const id = `up-albums-${t}`;
        return (
          <table key={id} role="treegrid" aria-labelledby={id} onKeyDown={onKeyDown}>
            <thead>
              <tr>
                <th id={id} scope="col">
                  {heading} <span className="tally">{albums.length}</span>
                </th>
                <th scope="col">{L.newPhotos}</th>
                <th scope="col">{L.updatedPhotos}</th>
              </tr>
            </thead>
            <tbody>{rows.filter((r) => r.table === t).map(drawRow)}</tbody>
          </table>
        );
      })}
    </div>
  );
}
