// A job's page: the face of the main window while a job is open. It reads
// the job's names (`subjects`, or `reread_subjects` when they must be read
// again from their files) and the photo sheet (`photo_sheet`), keeping only
// the latest answer of each, and reads the sheet again after everything
// that changes it. It draws the title bar's tools, the notices, the head
// bands (the scan, and the calibration section another part of the page
// fills through `calibration`), the photo grid and the tile-size bar.

import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType, type ReactNode } from "react";
import {
  chooseGroupBy,
  chooseTileSize,
  closeSubjects,
  events,
  groupBy as readGroupBy,
  movePhotos,
  offerGroupBy,
  offerOpenJob,
  offerQuickLook,
  offerSearch,
  offerTileZoom,
  photoSheet as readPhotoSheet,
  rereadSubjects,
  subjects as readSubjects,
  tileSize as readTileSize,
} from "../ipc/bindings";
import type { JsonValue } from "../ipc/shell";
import { MessageLine, TitleBarSlot } from "../elements/elements";
import { SystemSymbol } from "../elements/SystemSymbol";
import { FaultList, NoticeDock, popUpUnder, type Fault, type MenuRow } from "../elements/sheets";
import type { DownloadRunner } from "../jobs/runners";
import { downloadStepWords } from "../jobs/words";
import type { ScanRunner } from "../scan/runner";
import { JobScan } from "../scan/JobScan";
import { foldersChangedEvent } from "../scan/FoldersSheet";
import { plainCommand, type Said } from "../words";
import { PhotoGrid, type Picked } from "../grid/PhotoGrid";
import { moveRefusalWords, type MoveRefusal } from "../grid/dragWords";
import { journalsReadWords, subjectsHeadline, subjectsLabels, subjectsRefusalWords } from "./words";
import { firstAsked, photosByRow, type Asked, type Flag, type PhotoSheet, type SubjectsView } from "./view";
import { filterLabel, filterMenu, isFiltering, orderMenu, type FilterActions } from "./menus";
import { clampTileSize, shownRows, zoomStep, type AbsenceFilter, type CompletionFilter } from "./rows";
import "./job.css";

// The calibration section is drawn by its own part of the page; the job
// page hands it the sheet and keeps whether it is unfolded.
export type CalibrationSlotProps = {
  job: number;
  device: string;
  sheet: PhotoSheet;
  open: boolean;
  setOpen: (open: boolean) => void;
  reread: () => void;
  say: (said: Said) => void;
  selected: string | null;
  onSelect: (photo: string) => void;
};
export type CalibrationSlot = {
  Panel: ComponentType<CalibrationSlotProps>;
  // Whether the sheet has cameras whose calibration needs a look: the
  // section unfolds itself after the first read when it does.
  needsLook: (sheet: PhotoSheet) => boolean;
};

export type JobRow = { id: number; lead: string; detail?: string };

export type JobPageProps = {
  job: JobRow;
  device: string;
  provider: string;
  download: DownloadRunner;
  scans: ScanRunner;
  speak: (said: Said) => void;
  close: () => void;
  focusTitle: boolean;
  titleFocused: () => void;
  calibration?: CalibrationSlot;
  // The main window's own notices shown on the page (the update offer).
  notices?: ReactNode;
  // The title bar's uploads control and the band of photos to fix.
  uploadsControl?: ReactNode;
  fixBand?: ReactNode;
};

// The size last set in this window carries over to the next job page.
let lastTileSize: number | null = null;

export function JobPage({ job, device, download, scans, speak, close, focusTitle, titleFocused, calibration, notices, uploadsControl, fixBand }: JobPageProps) {
  const [asked, setAsked] = useState<Asked>(firstAsked);
  const [groupByRead, setGroupByRead] = useState(false);
  const [view, setView] = useState<{ view: SubjectsView; asked: Asked } | null>(null);
  const [afresh, setAfresh] = useState(0);
  const [, setReadBack] = useState(0);
  const [rereading, setRereading] = useState(0);
  const [completion, setCompletion] = useState<CompletionFilter>("everyone");
  const [absence, setAbsence] = useState<AbsenceFilter>("everyone");
  const [marks, setMarks] = useState<Flag[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [sheet, setSheet] = useState<PhotoSheet | null>(null);
  const [sheetRevision, setSheetRevision] = useState(0);
  const [, setSheetReadAt] = useState(-1);
  const [, setSheetFailedAt] = useState(-1);
  const [picked, setPicked] = useState<Picked | null>(null);
  const [opened, setOpened] = useState<ReadonlySet<string>>(new Set());
  const [calibrationOpen, setCalibrationOpen] = useState(false);
  const openCalibrationOnNextRead = useRef(true);
  const [tileSize, setTileSizeState] = useState<number>(lastTileSize ?? 100);
  const tileSizeSet = useRef(lastTileSize !== null);
  const tileSizeRef = useRef(tileSize);
  tileSizeRef.current = tileSize;
  const [faults, setFaults] = useState<Fault[]>([]);
  const [notice, setNotice] = useState<Said | null>(null);
  const titleRef = useRef<HTMLButtonElement | null>(null);
  const findRef = useRef<HTMLInputElement | null>(null);

  const fault = useCallback((said: Said) => setFaults((f) => [...f, { ...said, at: Date.now() }]), []);
  // A fault joins the fault list, a notice replaces the notice; both are spoken.
  const say = useCallback(
    (said: Said) => {
      if (said.fault) fault(said);
      else setNotice(said);
      speak(said);
    },
    [fault, speak],
  );
  const rereadSheet = useCallback(() => setSheetRevision((r) => r + 1), []);

  // The stored group-by first; the names are read once it is known.
  useEffect(() => {
    let current = true;
    readGroupBy(job.id).then(
      (field) => {
        if (!current) return;
        setAsked((a) => ({ ...a, groupBy: field }));
        setGroupByRead(true);
      },
      () => current && setGroupByRead(true),
    );
    return () => {
      current = false;
    };
  }, [job.id]);

  // Reading the names: only the answer to the latest call is used.
  const namesCalls = useRef(0);
  const sentAfresh = useRef(0);
  useEffect(() => {
    if (!groupByRead) return;
    const call = ++namesCalls.current;
    const again = afresh !== sentAfresh.current;
    sentAfresh.current = afresh;
    const carried = afresh;
    if (again) setRereading((n) => n + 1);
    const ask = asked;
    (again ? rereadSubjects : readSubjects)(job.id, ask as unknown as JsonValue).then(
      (reply) => {
        if (again) setRereading((n) => n - 1);
        setReadBack((b) => Math.max(b, carried));
        if (call !== namesCalls.current) return;
        setView({ view: reply as unknown as SubjectsView, asked: ask });
      },
      () => {
        if (again) setRereading((n) => n - 1);
        setReadBack((b) => Math.max(b, carried));
      },
    );
  }, [job.id, asked, afresh, groupByRead]);

  // A view that answers what is asked but groups otherwise chooses its own
  // grouping.
  useEffect(() => {
    if (!view || view.asked !== asked || view.view.refusal !== null) return;
    if (view.view.groupBy !== asked.groupBy) chooseGroup(view.view.groupBy);
  });
  const chooseGroup = useCallback(
    (field: string | null) => {
      setAsked((a) => (a.groupBy === field ? a : { ...a, groupBy: field }));
      chooseGroupBy(job.id, field).catch(() => {});
    },
    [job.id],
  );

  // Reading the photo sheet: on opening and at every revision; only the
  // latest call counts.
  const sheetCalls = useRef(0);
  useEffect(() => {
    const call = ++sheetCalls.current;
    const revision = sheetRevision;
    readPhotoSheet(job.id).then(
      (reply) => {
        if (call !== sheetCalls.current) return;
        const next = reply as unknown as PhotoSheet;
        setSheet(next);
        setSheetReadAt(revision);
        if (openCalibrationOnNextRead.current) {
          openCalibrationOnNextRead.current = false;
          setCalibrationOpen(calibration ? calibration.needsLook(next) : false);
        }
      },
      () => {
        if (call !== sheetCalls.current) return;
        setSheetReadAt(revision);
        setSheetFailedAt(revision);
      },
    );
  }, [job.id, sheetRevision, calibration]);

  // When this job's scan stops running the sheet is read again, and the
  // calibration section unfolds after that read if it needs a look.
  const scanning = scans.running !== null && scans.running.job === job.id;
  const wasScanning = useRef(scanning);
  useEffect(() => {
    if (wasScanning.current && !scanning) {
      openCalibrationOnNextRead.current = true;
      rereadSheet();
    }
    wasScanning.current = scanning;
  }, [scanning, rereadSheet]);

  // When this job's roster download ends the names are read afresh.
  const downloading = download.running !== null && download.running.job === job.id;
  const wasDownloading = useRef(downloading);
  useEffect(() => {
    if (wasDownloading.current && !downloading) {
      setAfresh((a) => a + 1);
      rereadSheet();
    }
    wasDownloading.current = downloading;
  }, [downloading, rereadSheet]);

  // Names pulled after the sheet was made: the sheet is read again, once
  // per pair.
  const pairsRead = useRef(new Set<string>());
  useEffect(() => {
    const v = view?.view;
    if (!v || !sheet || v.refusal !== null || v.job !== job.id) return;
    if (v.pulledAtMs === sheet.photos.namesPulledAtMs) return;
    const pair = `${v.pulledAtMs}/${sheet.photos.namesPulledAtMs}`;
    if (pairsRead.current.has(pair)) return;
    pairsRead.current.add(pair);
    rereadSheet();
  }, [view, sheet, job.id, rereadSheet]);

  useEffect(() => {
    const changed = (e: Event) => {
      if ((e as CustomEvent).detail === job.id) rereadSheet();
    };
    window.addEventListener(foldersChangedEvent, changed);
    return () => window.removeEventListener(foldersChangedEvent, changed);
  }, [job.id, rereadSheet]);

  // The tile size: the stored one unless the person changed it already.
  useEffect(() => {
    let current = true;
    readTileSize().then(
      (size) => {
        if (current && !tileSizeSet.current) setTileSizeState(clampTileSize(size));
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);
  const setTileSize = useCallback((size: number, store: boolean) => {
    const next = clampTileSize(size);
    tileSizeSet.current = true;
    lastTileSize = next;
    setTileSizeState(next);
    if (store) chooseTileSize(next).catch(() => {});
  }, []);

  // Events heard while the page is drawn.
  useEffect(() => {
    const gone: (() => void)[] = [];
    let current = true;
    const keep = (p: Promise<() => void>) =>
      p.then(
        (u) => (current ? gone.push(u) : u()),
        () => {},
      );
    keep(events.photosReread.listen(() => rereadSheet()));
    keep(events.groupBy.listen((e) => chooseGroup(((e.payload as { field?: string | null })?.field ?? null) as string | null)));
    keep(
      events.search.listen(() => {
        findRef.current?.focus();
        findRef.current?.select();
      }),
    );
    keep(
      events.tileZoom.listen((e) => {
        if (document.querySelector("dialog[open]")) return;
        const larger = Boolean((e.payload as { larger?: boolean })?.larger);
        setTileSizeState((size) => {
          const next = zoomStep(size, larger);
          lastTileSize = next;
          tileSizeSet.current = true;
          chooseTileSize(next).catch(() => {});
          return next;
        });
      }),
    );
    return () => {
      current = false;
      gone.forEach((u) => u());
    };
  }, [rereadSheet, chooseGroup]);

  const shownView = view?.view ?? null;
  const refused = shownView?.refusal ?? null;
  const sheetPhotos = sheet?.photos.photos ?? [];
  const hasPhotos = sheetPhotos.length > 0;

  // Offers kept current while the page is drawn, withdrawn when it goes.
  useEffect(() => {
    offerSearch(shownView !== null && refused === null).catch(() => {});
  }, [shownView, refused]);
  useEffect(() => {
    offerTileZoom(hasPhotos && tileSize < 300, hasPhotos && tileSize > 100).catch(() => {});
  }, [hasPhotos, tileSize]);
  useEffect(() => {
    offerOpenJob(true).catch(() => {});
    return () => {
      offerSearch(false).catch(() => {});
      offerOpenJob(false).catch(() => {});
      offerTileZoom(false, false).catch(() => {});
      closeSubjects().catch(() => {});
    };
  }, []);

  useEffect(() => {
    if (focusTitle && titleRef.current) {
      titleRef.current.focus();
      titleFocused();
    }
  }, [focusTitle, titleFocused]);

  const byRow = useMemo(() => photosByRow(sheetPhotos), [sheetPhotos]);
  const journalsRead = shownView?.journals.state === "read";
  const flagsKnown = journalsRead || (shownView?.rows.some((r) => r.flags.length > 0) ?? false);
  const rows = useMemo(
    () => (shownView ? shownRows(shownView.rows, { completion, absence, marks }, journalsRead, flagsKnown) : []),
    [shownView, completion, absence, marks, journalsRead, flagsKnown],
  );
  const elsewhere = useMemo(
    () => (shownView ? shownRows(shownView.elsewhere, { completion, absence, marks }, journalsRead, flagsKnown) : []),
    [shownView, completion, absence, marks, journalsRead, flagsKnown],
  );

  // A selected name that is no longer drawn is unselected.
  useEffect(() => {
    if (selected !== null && !rows.some((r) => r.key === selected) && !elsewhere.some((r) => r.key === selected))
      setSelected(null);
  }, [rows, elsewhere, selected]);

  // When the sheet is read again, picked photos that left their row are dropped.
  useEffect(() => {
    setPicked((p) => {
      if (!p || p.on === null) return p;
      const here = new Set((byRow.get(p.on) ?? []).map((photo) => photo.id));
      const ids = p.ids.filter((id) => here.has(id));
      if (ids.length === p.ids.length) return p;
      if (ids.length === 0) return null;
      return { on: p.on, ids, anchor: here.has(p.anchor) ? p.anchor : ids[0] };
    });
  }, [byRow]);

  // Selecting a name keeps the picked photos only when they all lie in its
  // row, in the row's order.
  const selectName = useCallback(
    (key: string | null) => {
      setSelected(key);
      if (key === null) return;
      setPicked((p) => {
        if (!p || p.on === key) return p;
        const order = (byRow.get(key) ?? []).map((photo) => photo.id);
        if (!p.ids.every((id) => order.includes(id))) return null;
        return { on: key, ids: order.filter((id) => p.ids.includes(id)), anchor: p.anchor };
      });
    },
    [byRow],
  );

  useEffect(() => {
    if (shownView) offerGroupBy(shownView.arrangement, shownView.groupBy).catch(() => {});
  }, [shownView]);
  useEffect(() => {
    offerQuickLook(picked !== null && picked.ids.length > 0).catch(() => {});
  }, [picked]);
  useEffect(
    () => () => {
      offerGroupBy([], null).catch(() => {});
      offerQuickLook(false).catch(() => {});
    },
    [],
  );

  // The command key with "=": one zoom step larger, while the sheet has
  // photos and no dialog is open (a drag in progress holds the pointer, not
  // the keys).
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "=" || !plainCommand(e) || !hasPhotos || document.querySelector("dialog[open]")) return;
      e.preventDefault();
      setTileSize(zoomStep(tileSizeRef.current, true), true);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [hasPhotos, setTileSize]);

  const move = useCallback(
    (photos: string[], to: string | null, toName: string) => {
      const target = to === null ? null : { kind: to.startsWith("\0group\0") ? "group" : "name", key: to };
      movePhotos(job.id, photos, target as unknown as JsonValue).then(
        (reply) => {
          const r = reply as unknown as { outcome: string; detail: MoveRefusal };
          if (r.outcome === "refused") {
            const said = moveRefusalWords(r.detail, device, toName);
            fault(said);
            speak(said);
          }
          rereadSheet();
        },
        () => rereadSheet(),
      );
    },
    [job.id, device, fault, speak, rereadSheet],
  );

  const headline = shownView && refused === null ? subjectsHeadline(rows.length, shownView.everyone, shownView.withinLabel, null) : job.detail ?? "";
  const downloadWords = downloading && download.running?.step ? downloadStepWords(download.running.step) : null;
  const journalsSaid =
    shownView && refused === null
      ? journalsReadWords(shownView.journals, device, sheet?.photos.journals.journals === "nothing-here" && sheetPhotos.some((p) => p.status === "tagged"))
      : null;
  const filterState = { completion, absence, marks, within: asked.within };
  const filtering = isFiltering(filterState);
  const filterActions: FilterActions = {
    setCompletion,
    setAbsence,
    toggleMark: (flag) => setMarks((m) => (m.includes(flag) ? m.filter((x) => x !== flag) : [...m, flag])),
    setWithin: (within) => setAsked((a) => ({ ...a, within })),
    reset: () => {
      setCompletion("everyone");
      setAbsence("everyone");
      setMarks([]);
      setAsked((a) => ({ ...a, within: [] }));
    },
  };
  const orderRows = (v: SubjectsView) =>
    orderMenu(v, asked.order, asked.groupBy, (order) => setAsked((a) => ({ ...a, order })), chooseGroup);
  const busy = downloading || rereading > 0;
  const overflowRows = (): MenuRow[] => {
    const rows: MenuRow[] = [
      { kind: "item", title: subjectsLabels.update, enabled: !busy, choose: () => download.start(job.id, job.lead) },
    ];
    if (shownView && refused === null)
      rows.push(
        { kind: "submenu", title: shownView.arrangement.length ? subjectsLabels.arrange : subjectsLabels.order, rows: orderRows(shownView) },
        { kind: "submenu", title: subjectsLabels.filterMenu, checked: filtering, rows: filterMenu(shownView, filterState, filterActions) },
      );
    return rows;
  };

  let body;
  if (!shownView) body = <p className="lone pending">{subjectsLabels.opening}</p>;
  else if (refused !== null)
    body = (
      <div className="nothing">
        <MessageLine said={subjectsRefusalWords(refused, device)} />
      </div>
    );
  else
    body = (
      <PhotoGrid
        view={shownView}
        rows={rows}
        elsewhere={elsewhere}
        byRow={byRow}
        sheetHasPhotos={hasPhotos}
        journalsRead={journalsRead}
        selected={selected}
        select={selectName}
        picked={picked}
        pick={setPicked}
        opened={opened}
        setOpened={setOpened}
        tileScale={tileSize / 100}
        move={move}
        clearFilters={() => {
          setCompletion("everyone");
          setAbsence("everyone");
          setAsked((a) => ({ ...a, query: "", within: [] }));
        }}
        query={asked.query}
        filter={{ completion, absence, marks }}
        device={device}
        checking={sheet?.photos.checking ?? 0}
      />
    );

  return (
    <div className="jobpage" style={{ ["--tile-scale" as string]: hasPhotos ? tileSize / 100 : 1 }}>
      <TitleBarSlot>
        <button type="button" className="quiet back" aria-label={subjectsLabels.back} title={subjectsLabels.back} onClick={close}>
          <SystemSymbol name="chevron.backward" />
          <span className="back-words">{subjectsLabels.back}</span>
        </button>
        <h1 className="bartitle-heading">
          <button
            type="button"
            className="bartitle"
            ref={titleRef}
            aria-label={job.detail ? `${job.lead}, ${job.detail}` : job.lead}
            title={[job.lead, job.detail ?? "", downloadWords ? "" : headline].filter((t, i, all) => t && all.indexOf(t) === i).join("\n")}
          >
            <span className="bartitle-lines">
              <span className="title">{job.lead}</span>
              {downloadWords && <span className="barmeta">{downloadWords}</span>}
              <span className="barmeta" id="subject-count" hidden={downloadWords !== null}>
                {headline}
              </span>
            </span>
          </button>
        </h1>
        <span className="gap" />
        {shownView && refused === null && (
          <label className="search">
            <SystemSymbol name="magnifyingglass" />
            <span className="said">{subjectsLabels.find}</span>
            <input
              type="search"
              id="find-a-subject"
              ref={findRef}
              placeholder={subjectsLabels.find}
              autoComplete="off"
              spellCheck={false}
              aria-describedby="subject-count"
              value={asked.query}
              onChange={(e) => setAsked((a) => ({ ...a, query: e.target.value }))}
            />
          </label>
        )}
        <button
          type="button"
          className="iconbtn"
          aria-label={downloadWords ?? subjectsLabels.update}
          title={downloadWords ?? subjectsLabels.update}
          aria-busy={busy}
          disabled={busy}
          onClick={() => download.start(job.id, job.lead)}
        >
          {downloading ? <span className="spinner" aria-hidden="true" /> : <SystemSymbol name="arrow.clockwise" />}
        </button>
        {shownView && refused === null && (
          <>
            <button
              type="button"
              className="iconbtn"
              aria-label={shownView.arrangement.length ? subjectsLabels.arrange : subjectsLabels.order}
              title={shownView.arrangement.length ? subjectsLabels.arrange : subjectsLabels.order}
              onClick={(e) => void popUpUnder(e.currentTarget, orderRows(shownView))}
            >
              <SystemSymbol name="arrow.up.arrow.down" />
            </button>
            <button
              type="button"
              className={filtering ? "iconbtn filtering" : "iconbtn"}
              aria-label={filterLabel(filterState, shownView.withinLabel)}
              title={filterLabel(filterState, shownView.withinLabel)}
              aria-describedby="subject-count"
              onClick={(e) => void popUpUnder(e.currentTarget, filterMenu(shownView, filterState, filterActions))}
            >
              <SystemSymbol name={filtering ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease.circle"} />
            </button>
          </>
        )}
        <button
          type="button"
          className="iconbtn bar-overflow"
          aria-label={downloadWords ?? "More controls"}
          aria-busy={busy}
          onClick={(e) => void popUpUnder(e.currentTarget, overflowRows())}
        >
          {downloading ? <span className="spinner" aria-hidden="true" /> : <SystemSymbol name="chevron.right.2" />}
        </button>
        {uploadsControl}
      </TitleBarSlot>
      <div className="jobpage-list">
        <NoticeDock>
          {notice && <MessageLine said={notice} onDismiss={() => setNotice(null)} />}
          {notices}
          <FaultList faults={faults} onDismiss={(f) => setFaults((all) => all.filter((x) => x !== f))} />
        </NoticeDock>
        <div className="list proof-page">
          {journalsSaid && <MessageLine said={journalsSaid} />}
          <div className="head-bands">
            {fixBand}
            <JobScan job={job.id} runner={scans} />
            {calibration && sheet && (
              <calibration.Panel
                job={job.id}
                device={device}
                sheet={sheet}
                open={calibrationOpen}
                setOpen={setCalibrationOpen}
                reread={rereadSheet}
                say={say}
                selected={picked !== null && picked.ids.length === 1 ? picked.ids[0] : null}
                onSelect={(photo) => setPicked({ on: null, ids: [photo], anchor: photo })}
              />
            )}
          </div>
          {body}
        </div>
      </div>
      {hasPhotos && (
        <div className="tile-size-bar" style={{ ["--fill" as string]: (tileSize - 100) / 200 }}>
          <input
            type="range"
            className="tile-size"
            min={100}
            max={300}
            step={5}
            value={tileSize}
            aria-label={subjectsLabels.tileSize}
            aria-valuetext={`${tileSize}%`}
            onInput={(e) => setTileSize(Number((e.target as HTMLInputElement).value), false)}
            onChange={(e) => setTileSize(Number(e.target.value), true)}
          />
        </div>
      )}
    </div>
  );
}
