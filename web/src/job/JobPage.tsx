// A job's page: the face of the main window while a job is open. It reads
// the job's names (`subjects`, or `reread_subjects` when they must be read
// again from their files) and the photo sheet (`photo_sheet`), keeping only
// the latest answer of each, and reads the sheet again after everything
// that changes it. It draws the title bar's tools, the notices, the head
// bands (the scan, and the calibration section another part of the page
// fills through `calibration`), the photo grid and the tile-size bar.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentType, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import {
  chooseGroupBy,
  chooseTileSize,
  closeSubjects,
  dismissScreen,
  events,
  groupBy as readGroupBy,
  offerGroupBy,
  offerOpenJob,
  offerQuickLook,
  offerSearch,
  offerTileZoom,
  offerPhotos,
  photoSheet as readPhotoSheet,
  rereadSubjects,
  subjects as readSubjects,
  tileSize as readTileSize,
} from "../ipc/bindings";
import { MessageLine, TitleBarSlot } from "../elements/elements";
import { SystemSymbol } from "../elements/SystemSymbol";
import { ConfirmSheet, FaultList, NoticeDock, popUpAt, popUpUnder, type Fault, type MenuRow } from "../elements/sheets";
import type { DownloadRunner } from "../jobs/runners";
import { downloadStepWords } from "../jobs/words";
import type { ScanRunner } from "../scan/runner";
import { JobScan } from "../scan/JobScan";
import { bandOf, type ScanState } from "../scan/runner";
import { Dismissals, dismissalFocus, type DismissalState, type DismissFrom } from "../calibration/dismissals";
import { dismissedUnreadWords, dismissLabels, dismissQuestionWords } from "../calibration/words";
import type { CalibrationView } from "../calibration/view";
import { storedTimeless, storeTimeless, timelessFingerprint, timelessLabels, timelessLists, timelessShows, timelessWords, type UnreadableEntry } from "./timeless";
import { foldersChangedEvent } from "../scan/FoldersSheet";
import { lastPathPart, plainCommand, platformWords, type Said } from "../words";
import { heldScreenPhotos, PhotoGrid, type Picked } from "../grid/PhotoGrid";
import { inspectorLabels, photoTileWords } from "../grid/inspectorWords";
import { PhotoViewer } from "../viewer/PhotoViewer";
import { useQuickLook } from "../viewer/useQuickLook";
import { nearbyShown, useOps } from "../ops/useOps";
import { HiddenSheet, HideQuestionSheet, MoveSheet } from "../ops/Sheets";
import { hasNameOrGroup, type GroupDestination, type MoveViewPart } from "../ops/entries";
import { hidesOnKey, photoMenuRows } from "../ops/photoMenu";
import { Inspector, type InspectorTab } from "../inspector/Inspector";
import { AbsentQuestion, useFlags } from "../inspector/flags";
import { journalsReadWords, subjectsHeadline, subjectsLabels, subjectsRefusalWords } from "./words";
import { firstAsked, isGroupKey, notMatchedKey, photosByRow, photoTime, waitsForName, type Asked, type Flag, type PhotoSheet, type SubjectRow, type SubjectsView } from "./view";
import { filterLabel, filterMenu, isFiltering, orderMenu, type FilterActions } from "./menus";
import { clampTileSize, namesTold, shownRows, takesText, zoomStep, type AbsenceFilter, type CompletionFilter } from "./rows";
import { UploadSheet } from "../uploadsheet/UploadSheet";
import { useBoardRow } from "../uploadsheet/board";
import { JobSwitcher } from "../switcher/Switcher";
import { holdingOf } from "../switcher/model";
import { JobTip } from "../welcome/JobTip";
import { pageFacts } from "../welcome/pageTips";
import type { Holdings, JobRow as ListedJob } from "../jobs/list";
import { CommitRunner, commandCalls } from "../commit/runner";
import { useFinishBar } from "../commit/FinishBar";
import { ClockProvider, useScreenClock } from "../clock";
import type { UploadsShown } from "../jobs/uploads";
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
  askDismiss: (session: string, model: string, shotAtMs: number | null) => void;
  dismissing: ReadonlySet<string>;
  // The camera "Show calibration" last asked for, with a count of the asks.
  at: { body: string | null; count: number } | null;
};
export type CalibrationSlot = {
  Panel: ComponentType<CalibrationSlotProps>;
  // Whether the sheet draws the section at all.
  drawn: (sheet: PhotoSheet) => boolean;
  // Whether the sheet has cameras whose calibration needs a look: the
  // section unfolds itself after the first read when it does.
  needsLook: (sheet: PhotoSheet) => boolean;
};

// The jobs list's row of the job; the inspector's Job tab reads its band,
// day and expected names where the opener handed them over.
export type JobRow = { id: number; lead: string; detail?: string } & Partial<Pick<ListedJob, "band" | "day" | "expected">>;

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
  // The job switcher's holdings and how it opens another job; without an
  // opener the title opens no switcher.
  holdings?: Holdings | null;
  openJob?: (row: ListedJob) => void;
  // Whether the job is on the uploads board (a tip retires on it).
  onUploadsBoard?: boolean;
  // The commit runner the main window owns, the uploads board, and what
  // opens the upload sheet for this job.
  commits?: CommitRunner;
  uploads?: UploadsShown | null;
  onUpload?: () => void;
  onShowUploads?: () => void;
  // The title bar's uploads control and the band of photos to fix.
  uploadsControl?: ReactNode;
  fixBand?: ReactNode;
  // Counts the asks to upload this job from outside the page (Upload Again
  // in the uploads popover): the finish bar opens the upload sheet, or its
  // explanation when the job is held back, and clears the ask.
  uploadSheetAsked?: number;
  // Asks from outside the page to show or put away the inspector (and on
  // which tab); each new press is acted on once.
  inspectorAsked?: { showing: boolean; tab: InspectorTab | null; press: number } | null;
  uploadSheetAskedDone?: () => void;
};

// The sheet's calibration view, where it has one.
function calibrationViewOf(sheet: PhotoSheet | null): CalibrationView | null {
  const v = sheet?.calibration as CalibrationView | null | undefined;
  return v && Array.isArray(v.days) ? v : null;
}

// The act that reads the photo sheet again after a dismissal it missed.
const tryAgainLabel = "Try Again";

const noDestinations: SubjectRow[] = [];
const noGroups: GroupDestination[] = [];

// The size last set in this window carries over to the next job page.
let lastTileSize: number | null = null;

export function JobPage({
  job,
  device,
  provider,
  download,
  scans,
  speak,
  close,
  focusTitle,
  titleFocused,
  calibration,
  notices,
  holdings = null,
  openJob,
  onUploadsBoard = false,
  commits,
  uploads,
  onUpload,
  onShowUploads,
  uploadsControl,
  fixBand,
  uploadSheetAsked = 0,
  inspectorAsked = null,
  uploadSheetAskedDone,
}: JobPageProps) {
  const [switching, setSwitching] = useState(false);
  const [asked, setAsked] = useState<Asked>(firstAsked);
  const [groupByRead, setGroupByRead] = useState(false);
  const [view, setView] = useState<{ view: SubjectsView; asked: Asked } | null>(null);
  const [afresh, setAfresh] = useState(0);
  const [readBack, setReadBack] = useState(0);
  const [rereading, setRereading] = useState(0);
  const [completion, setCompletion] = useState<CompletionFilter>("everyone");
  const [absence, setAbsence] = useState<AbsenceFilter>("everyone");
  const [marks, setMarks] = useState<Flag[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [sheet, setSheet] = useState<PhotoSheet | null>(null);
  const [sheetRevision, setSheetRevision] = useState(0);
  const revisionRef = useRef(0);
  revisionRef.current = sheetRevision;
  const [sheetReadAt, setSheetReadAt] = useState(-1);
  const [sheetFailedAt, setSheetFailedAt] = useState(-1);
  const [picked, setPicked] = useState<Picked | null>(null);
  const [opened, setOpened] = useState<ReadonlySet<string>>(new Set());
  const clock = useScreenClock();
  const formats = clock.formats;
  const [calibrationOpen, setCalibrationOpen] = useState(false);
  const [calibrationAt, setCalibrationAt] = useState<{ body: string | null; count: number } | null>(null);
  const openCalibrationOnNextRead = useRef(true);
  const [tileSize, setTileSizeState] = useState<number>(lastTileSize ?? 100);
  const tileSizeSet = useRef(lastTileSize !== null);
  const tileSizeRef = useRef(tileSize);
  tileSizeRef.current = tileSize;
  const [faults, setFaults] = useState<Fault[]>([]);
  const [notice, setNotice] = useState<Said | null>(null);
  const titleRef = useRef<HTMLButtonElement | null>(null);
  // The upload sheet, opened by the finish bar's upload action.
  const [uploadSheetOpen, setUploadSheetOpen] = useState(false);
  const openUploadSheet = useCallback(() => setUploadSheetOpen(true), []);
  const closeUploadSheet = useCallback(() => setUploadSheetOpen(false), []);
  const uploadBoardRow = useBoardRow(job.id, uploadSheetOpen);
  const findRef = useRef<HTMLInputElement | null>(null);

  // Whether the focused element takes text, read at every focus change.
  const [typing, setTyping] = useState(false);
  useEffect(() => {
    const read = () => setTyping(takesText(document.activeElement));
    document.addEventListener("focusin", read);
    document.addEventListener("focusout", read);
    return () => {
      document.removeEventListener("focusin", read);
      document.removeEventListener("focusout", read);
    };
  }, []);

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
  // A page without the window's runner (practice) runs its own.
  const ownCommits = useMemo(() => {
    const runner = commits ?? new CommitRunner(commandCalls, speak);
    runner.setDevice(device);
    return runner;
  }, [commits, speak, device]);

  // Dismissing a phone's screen, from the not-matched section, the
  // calibration section or the inspector: asked first, one call per screen
  // at a time; a recorded dismissal is said once the sheet read after it
  // shows it, or as unread (with Try Again) when that read fails.
  const [asking, setAsking] = useState<{ session: string; camera: string; shotAtMs: number | null; from: DismissFrom } | null>(null);
  const [dismissals, setDismissals] = useState<DismissalState>({ dismissing: new Set(), unread: false });
  const sayRef = useRef(say);
  sayRef.current = say;
  const speakRef = useRef(speak);
  speakRef.current = speak;
  const dismisser = useMemo(
    () =>
      new Dismissals((session) => dismissScreen(job.id, session), device, {
        changed: setDismissals,
        say: (said) => sayRef.current(said),
        speak: (said) => speakRef.current(said),
        revision: () => revisionRef.current,
        reread: () => setSheetRevision((r) => r + 1),
        ended: (from) => {
          endedFrom.current = from;
        },
      }),
    [job.id, device],
  );
  // When a dismissal ends and the focus was lost (its act went with the
  // screen), focus goes back to where it was asked, once the page is drawn.
  const endedFrom = useRef<DismissFrom | null>(null);
  useEffect(() => {
    const from = endedFrom.current;
    if (from === null) return;
    endedFrom.current = null;
    if (document.activeElement === null || document.activeElement === document.body) dismissalFocus(from, document)?.focus();
  });
  const askDismiss = useCallback(
    (session: string, camera: string, shotAtMs: number | null, from: DismissFrom) => {
      if (!dismisser.busy(session)) setAsking({ session, camera, shotAtMs, from });
    },
    [dismisser],
  );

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
    (again ? rereadSubjects : readSubjects)(job.id, ask).then(
      (reply) => {
        if (again) setRereading((n) => n - 1);
        setReadBack((b) => Math.max(b, carried));
        if (call !== namesCalls.current) return;
        setView({ view: reply, asked: ask });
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
        const next = reply;
        setSheet(next);
        setSheetReadAt(revision);
        dismisser.sheetRead(revision, new Set((next.photos.heldScreens ?? []).map((h) => h.session)));
        if (openCalibrationOnNextRead.current) {
          openCalibrationOnNextRead.current = false;
          setCalibrationOpen(calibration ? calibration.needsLook(next) : false);
        }
      },
      () => {
        if (call !== sheetCalls.current) return;
        setSheetReadAt(revision);
        setSheetFailedAt(revision);
        dismisser.sheetRead(revision, null);
      },
    );
  }, [job.id, sheetRevision, calibration, dismisser]);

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
    keep(events.openJob.listen(() => setSwitching(true)));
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

  const finish = useFinishBar({
    job,
    provider,
    device,
    board: uploads ?? null,
    commits: ownCommits,
    scans,
    sheet,
    say,
    onUpload: onUpload ?? openUploadSheet,
    onShowUploads,
    uploadAsked: uploadSheetAsked,
    uploadAskedDone: uploadSheetAskedDone,
    formats,
  });
  // A finished write or reset changes the photos: the sheet is read again.
  const committing = ownCommits.state.running !== null && ownCommits.state.running.job === job.id;
  const wasCommitting = useRef(committing);
  useEffect(() => {
    if (wasCommitting.current && !committing) rereadSheet();
    wasCommitting.current = committing;
  }, [committing, rereadSheet]);

  const byRow = useMemo(() => photosByRow(sheetPhotos), [sheetPhotos]);
  const heldScreens = useMemo(() => heldScreenPhotos(sheetPhotos, sheet?.photos.heldScreens ?? []), [sheetPhotos, sheet]);

  // Photos without a readable time, said while the scan is at rest until
  // the person hides that list.
  const storage = typeof localStorage === "undefined" ? null : localStorage;
  const [timelessHidden, setTimelessHidden] = useState(() => storedTimeless(job.id, storage));
  const timeless = useMemo(() => timelessLists((sheet?.state as { unreadable?: UnreadableEntry[] } | undefined)?.unreadable ?? []), [sheet]);
  const atRest = sheet !== null && bandOf(job.id, scans.running, sheet.state as ScanState).kind === "rest";
  const timelessSaid = atRest && timelessShows(timeless, timelessHidden) ? timelessWords(timeless) : null;
  const headBands = useRef<HTMLDivElement | null>(null);
  // Each press of the inspector's Cancel opens the scan's cancel question.
  const [cancelAsked, setCancelAsked] = useState(0);
  const hideTimeless = () => {
    const print = timelessFingerprint(timeless);
    storeTimeless(job.id, print, storage);
    setTimelessHidden(print);
    // The notice leaves with this press: focus goes on to what the head
    // bands still offer, else the grid's current cell.
    requestAnimationFrame(() =>
      (
        headBands.current?.querySelector<HTMLElement>("button, summary, a[href]") ??
        document.querySelector<HTMLElement>(".photo-grid [role=row][tabindex='0']")
      )?.focus(),
    );
  };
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
  // Quick Look on the picked photos: on this desktop and on Windows the
  // page's own viewer shows them while the back end says it is up.
  const quick = useQuickLook(job.id, picked, setPicked, byRow);
  const viewed = quick.viewing !== null ? (sheetPhotos.find((p) => p.id === quick.viewing) ?? null) : null;
  const ownViewer = platformWords().platform !== "mac";
  useEffect(() => {
    offerQuickLook(quick.shown || (picked !== null && picked.ids.length > 0)).catch(() => {});
  }, [picked, quick.shown]);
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

  // The photo operations, the inspector and the flags on names.
  const names = useMemo(() => namesTold([...((shownView as MoveViewPart | null)?.destinations ?? []), ...rows, ...elsewhere]), [shownView, rows, elsewhere]);
  const pickable = useMemo(() => new Set([...rows, ...elsewhere].map((r) => r.key)), [rows, elsewhere]);
  // A name picked from the inspector's links is selected and scrolled into view.
  const [reveal, setReveal] = useState<{ key: string; ask: number } | null>(null);
  const drawn = useMemo(() => {
    const keys = new Set<string>([...rows, ...elsewhere].map((r) => r.key));
    for (const key of byRow.keys()) if (isGroupKey(key) || key === notMatchedKey) keys.add(key);
    return keys;
  }, [rows, elsewhere, byRow]);
  const ops = useOps({
    job: job.id,
    device,
    sheetPhotos,
    byRow,
    names,
    drawn,
    revision: sheetRevision,
    readAt: sheetReadAt,
    failedAt: sheetFailedAt,
    reread: rereadSheet,
    say,
    speak,
    picked,
    setPicked,
    select: selectName,
  });
  const flags = useFlags({
    job: job.id,
    view: shownView,
    selected,
    drawnKeys: drawn,
    photosUnder: (key) => byRow.get(key)?.length ?? 0,
    afresh,
    readBack,
    reread: () => setAfresh((a) => a + 1),
    tell: say,
  });
  const [inspecting, setInspecting] = useState(false);
  const [inspectorTab, setInspectorTab] = useState<InspectorTab>("subject");
  // What the page around asks of the inspector, drawn in the same paint as
  // the change that asked it.
  useLayoutEffect(() => {
    if (inspectorAsked === null) return;
    setInspecting(inspectorAsked.showing);
    if (inspectorAsked.tab !== null) setInspectorTab(inspectorAsked.tab);
    // Only a new press acts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [inspectorAsked?.press]);
  useEffect(() => {
    let gone: (() => void) | null = null;
    let current = true;
    events.toggleInspector.listen(() => setInspecting((i) => !i)).then(
      (u) => (current ? (gone = u) : u()),
      () => {},
    );
    return () => {
      current = false;
      gone?.();
    };
  }, []);
  // "Show calibration": the calibration section unfolded at a camera's row
  // (or, for no camera, brought into view), while the sheet draws it.
  const showCalibration =
    calibration && sheet && calibration.drawn(sheet)
      ? (body: string | null) => {
          setCalibrationOpen(true);
          setCalibrationAt((at) => ({ body, count: (at?.count ?? 0) + 1 }));
        }
      : undefined;
  // A photo picked outside the rows (a held screen's) shown in the inspector.
  const showPhoto = useCallback((photo: string) => {
    setPicked({ on: null, ids: [photo], anchor: photo });
    setInspectorTab("photo");
    setInspecting(true);
  }, []);
  // A photo picked shows the Photo tab, a name selected the Name tab.
  const pickedIds = picked?.ids ?? [];
  const pickedPhotos = useMemo(() => sheetPhotos.filter((p) => pickedIds.includes(p.id)), [sheetPhotos, pickedIds]);
  useEffect(() => {
    if (pickedIds.length > 0) setInspectorTab("photo");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pickedIds.join("\n")]);
  useEffect(() => {
    if (selected !== null && pickedIds.length === 0) setInspectorTab("subject");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected]);
  // The Photos menu follows what is picked and which sheets are open.
  const hiddenOpen = ops.hidden !== null;
  const pickedInRow = picked !== null && picked.on !== null && pickedIds.length > 0;
  const canRemove = pickedPhotos.some(hasNameOrGroup);
  useEffect(() => {
    offerPhotos({ hide: pickedInRow && !hiddenOpen && ops.hideQuestion === null, moveTo: pickedIds.length > 0 && !hiddenOpen, removeName: !hiddenOpen && canRemove, showHidden: true }).catch(() => {});
  }, [pickedInRow, hiddenOpen, ops.hideQuestion, pickedIds.length, canRemove]);
  useEffect(() => () => void offerPhotos({ hide: false, moveTo: false, removeName: false, showHidden: false }).catch(() => {}), []);
  const opsRef = useRef({ ops, pickedIds, pickedInRow, hiddenOpen });
  opsRef.current = { ops, pickedIds, pickedInRow, hiddenOpen };
  useEffect(() => {
    let gone: (() => void) | null = null;
    let current = true;
    events.photosMenuPressed
      .listen((e) => {
        const act = (e.payload as { act?: string } | null)?.act;
        const o = opsRef.current;
        if (act === "showHidden") return o.ops.openHidden();
        if (o.hiddenOpen || o.pickedIds.length === 0) return;
        if (act === "hide" && o.pickedInRow) void o.ops.hide(o.pickedIds);
        else if (act === "moveTo") o.ops.openMove(o.pickedIds);
        else if (act === "removeName") o.ops.removeName(o.pickedIds);
      })
      .then(
        (u) => (current ? (gone = u) : u()),
        () => {},
      );
    return () => {
      current = false;
      gone?.();
    };
  }, []);
  const move = useCallback((photos: string[], to: string | null) => void ops.move(photos, to, true), [ops]);

  // A frame's context menu acts on the picked photos when the frame is among
  // them, else on its photo alone, which becomes picked.
  const framePhotos = (frame: HTMLElement): string[] => {
    const id = frame.dataset.photo!;
    if (picked && picked.ids.includes(id)) return picked.ids;
    setPicked({ on: frame.dataset.on ?? null, ids: [id], anchor: id });
    return [id];
  };
  const photoMenu = (ids: string[]) =>
    photoMenuRows(
      sheetPhotos.filter((p) => ids.includes(p.id)),
      names,
      { moveTo: (i, key) => void ops.move(i, key), openMove: ops.openMove, removeName: ops.removeName, hide: (i) => void ops.hide(i) },
    );
  const listMenu = (e: ReactMouseEvent<HTMLDivElement>) => {
    const frame = (e.target as HTMLElement).closest<HTMLElement>(".frame[data-photo]");
    if (!frame) return;
    e.preventDefault();
    void popUpAt(photoMenu(framePhotos(frame)), e.clientX, e.clientY);
  };
  const listKeys = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement;
    const frame = target.closest<HTMLElement>(".frame[data-photo]");
    if (e.key === "ContextMenu" && frame) {
      e.preventDefault();
      void popUpUnder(frame, photoMenu(framePhotos(frame)));
      return;
    }
    if (!hidesOnKey(e)) return;
    let ids: string[] = [];
    if (frame) ids = framePhotos(frame);
    else if (target.matches(".subject[data-drop]") && picked && picked.on === target.dataset.drop) ids = picked.ids;
    if (ids.length === 0) return;
    e.preventDefault();
    void ops.hide(ids);
  };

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
        reveal={reveal}
        picked={picked}
        pick={setPicked}
        opened={opened}
        setOpened={setOpened}
        tileScale={tileSize / 100}
        move={move}
        look={quick.look}
        heldScreens={heldScreens}
        dismissScreen={(screen, camera) => askDismiss(screen.session, camera, screen.shotAtMs, "group")}
        dismissing={dismissals.dismissing}
        inspected={inspecting && inspectorTab === "photo" && picked !== null && picked.ids.length === 1 ? picked.ids[0] : null}
        showPhoto={showPhoto}
        logsHere={sheet?.photos.journals.journals !== "nothing-here"}
        showCalibration={showCalibration}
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

  const page = (
    <div className={inspecting ? "jobpage inspecting" : "jobpage"} data-typing={typing || undefined} style={{ ["--tile-scale" as string]: hasPhotos ? tileSize / 100 : 1 }}>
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
            aria-haspopup={openJob ? "dialog" : undefined}
            onClick={openJob ? () => setSwitching(true) : undefined}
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
        {shownView && refused === null && finish.control}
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
          className={inspecting ? "iconbtn inspecting" : "iconbtn"}
          aria-label={inspectorLabels.title}
          title={inspectorLabels.title}
          aria-pressed={inspecting}
          onClick={() => setInspecting((i) => !i)}
        >
          <SystemSymbol name="info.circle" />
        </button>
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
      {openJob && (
        <JobSwitcher
          open={switching}
          dismiss={() => setSwitching(false)}
          current={job.id}
          device={device}
          provider={provider}
          holdings={holdings}
          download={download}
          openJob={openJob}
          anchor={titleRef.current}
        />
      )}
      <div className="jobpage-list" onContextMenu={listMenu} onKeyDown={listKeys}>
        <NoticeDock>
          {notice && <MessageLine said={notice} onDismiss={() => setNotice(null)} />}
          {finish.message}
          {notices}
          <FaultList faults={faults} onDismiss={(f) => setFaults((all) => all.filter((x) => x !== f))} />
          {dismissals.unread && <MessageLine said={dismissedUnreadWords} act={{ label: tryAgainLabel, onPress: rereadSheet }} />}
        </NoticeDock>
        <div className="list proof-page">
          {journalsSaid && <MessageLine said={journalsSaid} />}
          <div className="head-bands" ref={headBands}>
            {fixBand}
            {refused === null && finish.band}
            <JobScan
              job={job.id}
              runner={scans}
              sheet={sheet ? (sheet.state as ScanState) : null}
              reading={sheetReadAt < sheetRevision}
              reread={rereadSheet}
              cancelAsked={cancelAsked}
            />
            {refused === null && timelessSaid && <MessageLine said={timelessSaid} act={{ label: timelessLabels.hide, onPress: hideTimeless }} />}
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
                askDismiss={(session, model, shotAtMs) => askDismiss(session, model, shotAtMs, "calibration")}
                dismissing={dismissals.dismissing}
                at={calibrationAt}
              />
            )}
          </div>
          {shownView && refused === null && (
            <JobTip facts={pageFacts(sheet, waitsForName, selected !== null, onUploadsBoard)} provider={provider} />
          )}
          {body}
        </div>
      </div>
      <ConfirmSheet
        id="dismiss-screen-question"
        open={asking !== null}
        question={asking ? dismissQuestionWords(asking.camera, asking.shotAtMs === null ? null : formats.scanClock.format(new Date(asking.shotAtMs))) : ""}
        answer={dismissLabels.answer}
        onConfirm={() => {
          if (asking) void dismisser.dismiss(asking.session, asking.from);
          setAsking(null);
        }}
        onCancel={() => setAsking(null)}
      >
        <p>{dismissLabels.body}</p>
      </ConfirmSheet>
      {ownViewer && (
        <PhotoViewer
          open={quick.shown}
          photo={viewed}
          label={viewed ? photoTileWords(lastPathPart(viewed.id), formats.scanClock.format(new Date(photoTime(viewed)))) : ""}
          closeLabel={subjectsLabels.closeViewer}
          onArrow={quick.arrow}
          onClosed={quick.close}
        />
      )}
      {inspecting && (
        <Inspector
          tab={inspectorTab}
          setTab={setInspectorTab}
          job={job.id}
          jobTitle={job.lead}
          device={device}
          view={shownView && refused === null ? shownView : null}
          selected={[...rows, ...elsewhere].find((r) => r.key === selected) ?? null}
          names={names}
          pickable={pickable}
          pick={(key) => {
            selectName(key);
            setReveal((r) => ({ key, ask: (r?.ask ?? 0) + 1 }));
          }}
          photos={pickedPhotos}
          formats={formats}
          acts={{ move: ops.openMove, moveTo: (ids, key) => void ops.move(ids, key), removeName: ops.removeName, hide: (ids) => void ops.hide(ids) }}
          nearby={{
            shown: nearbyShown(ops.nearby, pickedPhotos[0] ?? null, sheetReadAt, sheetFailedAt),
            press: (photo, offer) => void ops.pressNearby(photo, offer),
            undo: () => void ops.undoNearby(),
          }}
          flags={flags}
          showHidden={ops.openHidden}
          hasFolder={(sheet?.state as ScanState | undefined)?.folder != null}
          sheetPhotos={sheetPhotos}
          notMatched={byRow.get(notMatchedKey)?.length ?? 0}
          jobTab={{
            row: job,
            holding: holdingOf(holdings, job.id),
            pulling: downloading,
            committed: ownCommits.state.answered.get(job.id)?.committed ?? null,
            sheet,
            band: bandOf(job.id, scans.running, (sheet?.state as ScanState | undefined) ?? null),
            acts: {
              choose: () => scans.choose(job.id),
              change: () => scans.change(job.id),
              rescan: () => scans.rescan(job.id),
              resume: () => scans.resume(job.id),
              pause: () => scans.pause(job.id),
              askCancel: () => setCancelAsked((n) => n + 1),
            },
            showCalibration: showCalibration ? () => showCalibration(null) : null,
          }}
          screens={{
            calibration: calibrationViewOf(sheet),
            dismissing: dismissals.dismissing,
            dismiss: (session, model, shotAtMs) => askDismiss(session, model, shotAtMs, "photo"),
          }}
        />
      )}
      <MoveSheet
        photos={ops.moveSheet ? sheetPhotos.filter((p) => ops.moveSheet!.includes(p.id)) : null}
        destinations={(shownView as MoveViewPart | null)?.destinations ?? noDestinations}
        groups={(shownView as MoveViewPart | null)?.groups ?? noGroups}
        onMove={(ids, key) => void ops.move(ids, key)}
        onClose={ops.closeMove}
      />
      <HideQuestionSheet question={ops.hideQuestion} provider={provider} onConfirm={() => void ops.confirmHide()} onCancel={ops.cancelHide} />
      <HiddenSheet state={ops.hidden} onChoose={ops.chooseHidden} onUnhide={() => void ops.unhide()} onClose={ops.closeHidden} />
      <AbsentQuestion flags={flags} />
      {finish.sheets}
      {hasPhotos && (
        <div className="tile-size-bar" style={{ ["--fill" as string]: (tileSize - 100) / 200 }}>
          <span className="tile-size-words" aria-hidden="true">
            {subjectsLabels.tileSize}
          </span>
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
      <UploadSheet
        open={uploadSheetOpen}
        job={{ id: job.id, name: job.lead }}
        provider={provider}
        device={device}
        waiting={finish.waiting}
        phoneName={finish.phoneName}
        board={uploadBoardRow}
        onClose={closeUploadSheet}
      />
    </div>
  );
  return <ClockProvider value={clock}>{page}</ClockProvider>;
}
