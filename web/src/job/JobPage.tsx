// A job's page: the face of the main window while a job is open. It reads
// the job's names (`subjects`, or `reread_subjects` when they must be read
// again from their files) and the photo sheet (`photo_sheet`), keeping only
// the latest answer of each, and reads the sheet again after everything
// that changes it. It draws the title bar's tools, the notices, the head
// bands (the scan, and the calibration section another part of the page
// fills through `calibration`), the photo grid and the tile-size bar.
//
// The state the page asks and shows is one reducer (./pageState); each
// concern is a hook of its own: the names, the sheet and its rereads, the
// tile size, the inspector, screen dismissals, the calibration section, the
// photo menus, the viewer and the finish bar.

import {
  useCallback,
  useEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type ReactNode,
  type SetStateAction,
} from "react";
import {
  closeSubjects,
  events,
  offerGroupBy,
  offerOpenJob,
  offerQuickLook,
  offerSearch,
  offerTileZoom,
} from "../ipc/bindings";
import { hear, useEvents } from "../ipc/useEvents";
import { MessageLine, TitleBarSlot } from "../elements/elements";
import { SystemSymbol } from "../elements/SystemSymbol";
import { ConfirmSheet, FaultList, NoticeDock, popUpUnder, type Fault, type MenuRow } from "../elements/sheets";
import type { DownloadRunner } from "../jobs/runners";
import { downloadStepWords } from "../jobs/words";
import type { ScanRunner } from "../scan/runner";
import { JobScan } from "../scan/JobScan";
import { bandOf } from "../scan/runner";
import { dismissedUnreadWords, dismissLabels, dismissQuestionWords } from "../calibration/words";
import type { CalibrationSlot } from "../calibration/slot";
import { timelessLabels } from "./timeless";
import { lastPathPart, platformWords, type Said } from "../words";
import { useVoice } from "../voice";
import { heldScreenPhotos, PhotoGrid, type Picked } from "../grid/PhotoGrid";
import { inspectorLabels, photoTileWords } from "../grid/inspectorWords";
import { PhotoViewer } from "../viewer/PhotoViewer";
import { useQuickLook } from "../viewer/useQuickLook";
import { nearbyShown, useOps } from "../ops/useOps";
import { HiddenSheet, HideQuestionSheet, MoveSheet } from "../ops/Sheets";
import type { GroupDestination } from "../ops/entries";
import { Inspector } from "../inspector/Inspector";
import { AbsentQuestion, useFlags } from "../inspector/flags";
import { journalsReadWords, subjectsHeadline, subjectsLabels, subjectsRefusalWords } from "./words";
import {
  isGroupKey,
  notMatchedKey,
  photosByRow,
  photoTime,
  waitsForName,
  type SubjectRow,
  type SubjectsView,
} from "./view";
import { filterLabel, filterMenu, isFiltering, orderMenu, type FilterActions } from "./menus";
import { namesTold, shownRows, takesText } from "./rows";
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
import { firstPageState, pageReducer } from "./pageState";
import { useNames } from "./useNames";
import { useSheet } from "./useSheet";
import { useTileSize } from "./useTileSize";
import { useInspector, type InspectorAsk } from "./useInspector";
import { useDismiss } from "./useDismiss";
import { useCalibrationSection } from "./useCalibrationSection";
import { usePhotoMenus } from "./usePhotoMenus";
import { useTimeless } from "./useTimeless";
import "./job.css";

export type { CalibrationSlot, CalibrationSlotProps } from "../calibration/slot";

// The jobs list's row of the job; the inspector's Job tab reads its band,
// day and expected names where the opener handed them over.
export type JobRow = Pick<ListedJob, "id" | "lead"> & Partial<Pick<ListedJob, "detail" | "band" | "day" | "expected">>;

export type JobPageProps = {
  job: JobRow;
  download: DownloadRunner;
  scans: ScanRunner;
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
  inspectorAsked?: InspectorAsk;
  uploadSheetAskedDone?: () => void;
  // Counts the asks from outside the page to empty the search, so that the
  // names a photo was just moved to are in sight; each new one acts once.
  searchEmptied?: number;
};

// The act that reads the photo sheet again after a dismissal it missed.
const tryAgainLabel = "Try Again";

const noDestinations: SubjectRow[] = [];
const noGroups: GroupDestination[] = [];

// Whether the focused element takes text, read at every focus change.
function useTyping(): boolean {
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
  return typing;
}

// The page's sentences: a fault joins the fault list, a notice replaces the
// notice; both are spoken.
function useSentences(speak: (said: Said) => void) {
  const [faults, setFaults] = useState<Fault[]>([]);
  const [notice, setNotice] = useState<Said | null>(null);
  const say = useCallback(
    (said: Said) => {
      if (said.fault) setFaults((f) => [...f, { ...said, at: Date.now() }]);
      else setNotice(said);
      speak(said);
    },
    [speak],
  );
  const dismissFault = (fault: Fault) => setFaults((all) => all.filter((x) => x !== fault));
  return { faults, notice, say, dismissFault, dismissNotice: () => setNotice(null) };
}

export function JobPage({
  job,
  download,
  scans,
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
  searchEmptied = 0,
}: JobPageProps) {
  const { device, speak } = useVoice();
  const [state, dispatch] = useReducer(pageReducer, firstPageState);
  const { asked, completion, absence, marks, selected, picked, sheet } = state;
  const setPicked = useCallback((pick: SetStateAction<Picked | null>) => dispatch({ kind: "pick", pick }), []);
  const [switching, setSwitching] = useState(false);
  const [opened, setOpened] = useState<ReadonlySet<string>>(new Set());
  const clock = useScreenClock();
  const formats = clock.formats;
  const titleRef = useRef<HTMLButtonElement | null>(null);
  const findRef = useRef<HTMLInputElement | null>(null);
  // The upload sheet, opened by the finish bar's upload action.
  const [uploadSheetOpen, setUploadSheetOpen] = useState(false);
  const openUploadSheet = useCallback(() => setUploadSheetOpen(true), []);
  const closeUploadSheet = useCallback(() => setUploadSheetOpen(false), []);
  const uploadBoardRow = useBoardRow(job.id, uploadSheetOpen);
  const typing = useTyping();
  const sentences = useSentences(speak);
  const say = sentences.say;

  // A page without the window's runner (practice) runs its own.
  const ownCommits = useMemo(() => {
    const runner = commits ?? new CommitRunner(commandCalls, speak);
    runner.setDevice(device);
    return runner;
  }, [commits, speak, device]);

  const names = useNames(job.id, asked, dispatch);
  const { chooseGroup } = names;
  const shownView = names.view;
  const rereadSheet = useCallback(() => dispatch({ kind: "reread" }), []);
  const dismiss = useDismiss(job.id, { revision: state.revision, reread: rereadSheet }, say);
  const section = useCalibrationSection(calibration, sheet);
  const scanning = scans.running !== null && scans.running.job === job.id;
  const downloading = download.running !== null && download.running.job === job.id;
  const committing = ownCommits.state.running !== null && ownCommits.state.running.job === job.id;
  useSheet({
    job: job.id,
    revision: state.revision,
    sheet,
    view: shownView,
    scanning,
    downloading,
    committing,
    dispatch,
    read: (revision, next) => {
      dismiss.dismisser.sheetRead(
        revision,
        next === null ? null : new Set((next.photos.heldScreens ?? []).map((h) => h.session)),
      );
      if (next !== null) section.read(next);
    },
    scanEnded: section.lookAfterNextRead,
    downloadEnded: names.readAfresh,
  });

  const refused = shownView?.refusal ?? null;
  const sheetPhotos = useMemo(() => sheet?.photos.photos ?? [], [sheet]);
  const hasPhotos = sheetPhotos.length > 0;
  const tileSize = useTileSize(hasPhotos);

  // Events heard while the page is drawn.
  useEvents([
    hear(events.photosReread, () => rereadSheet()),
    hear(events.openJob, () => setSwitching(true)),
    hear(events.groupBy, (e) => chooseGroup(e.payload.field)),
    hear(events.search, () => {
      findRef.current?.focus();
      findRef.current?.select();
    }),
  ]);

  useEffect(() => {
    if (searchEmptied > 0) dispatch({ kind: "ask", change: (a) => (a.query === "" ? a : { ...a, query: "" }) });
  }, [searchEmptied]);

  // Offers kept current while the page is drawn, withdrawn when it goes.
  useEffect(() => {
    offerSearch(shownView !== null && refused === null).catch(() => {});
  }, [shownView, refused]);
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

  const byRow = useMemo(() => photosByRow(sheetPhotos), [sheetPhotos]);
  const heldScreens = useMemo(
    () => heldScreenPhotos(sheetPhotos, sheet?.photos.heldScreens ?? []),
    [sheetPhotos, sheet],
  );

  const atRest = sheet !== null && bandOf(job.id, scans.running, sheet.state).kind === "rest";
  const timeless = useTimeless(job.id, sheet, atRest);
  // Each press of the inspector's Cancel opens the scan's cancel question.
  const [cancelAsked, setCancelAsked] = useState(0);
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

  const selectName = useCallback((key: string | null) => dispatch({ kind: "select", key, byRow }), [byRow]);
  // A selected name that is no longer drawn is unselected.
  useEffect(() => {
    if (selected !== null && !rows.some((r) => r.key === selected) && !elsewhere.some((r) => r.key === selected))
      dispatch({ kind: "select", key: null, byRow });
  }, [rows, elsewhere, selected, byRow]);
  // When the sheet is read again, picked photos that left their row are dropped.
  useEffect(() => dispatch({ kind: "sheet-changed", byRow }), [byRow]);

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

  // The photo operations, the inspector and the flags on names.
  const told = useMemo(
    () => namesTold([...(shownView?.destinations ?? []), ...rows, ...elsewhere]),
    [shownView, rows, elsewhere],
  );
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
    sheetPhotos,
    byRow,
    names: told,
    drawn,
    revision: state.revision,
    readAt: state.readAt,
    failedAt: state.failedAt,
    reread: rereadSheet,
    say,
    unsay: sentences.dismissNotice,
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
    afresh: names.afresh,
    readBack: names.readBack,
    reread: names.readAfresh,
    tell: say,
  });
  const pickedIds = useMemo(() => picked?.ids ?? [], [picked]);
  const pickedPhotos = useMemo(() => sheetPhotos.filter((p) => pickedIds.includes(p.id)), [sheetPhotos, pickedIds]);
  const inspector = useInspector(inspectorAsked, pickedIds, selected);
  const inspecting = inspector.inspecting;
  // A photo picked outside the rows (a held screen's) shown in the inspector.
  const { showPhotoTab } = inspector;
  const showPhoto = useCallback(
    (photo: string) => {
      setPicked({ on: null, ids: [photo], anchor: photo });
      showPhotoTab();
    },
    [setPicked, showPhotoTab],
  );
  const menus = usePhotoMenus(ops, picked, setPicked, pickedPhotos, sheetPhotos, told);
  const move = useCallback((photos: string[], to: string | null) => void ops.move(photos, to, true), [ops]);
  const showCalibration = section.show;
  const askDismiss = dismiss.ask;
  const setAsked = (change: (a: typeof asked) => typeof asked) => dispatch({ kind: "ask", change });

  const headline =
    shownView && refused === null
      ? subjectsHeadline(rows.length, shownView.everyone, shownView.withinLabel, null)
      : (job.detail ?? "");
  const downloadWords = downloading && download.running?.step ? downloadStepWords(download.running.step) : null;
  const journalsSaid =
    shownView && refused === null
      ? journalsReadWords(
          shownView.journals,
          device,
          sheet?.photos.journals.journals === "nothing-here" && sheetPhotos.some((p) => p.status === "tagged"),
        )
      : null;
  const filterState = { completion, absence, marks, within: asked.within };
  const filtering = isFiltering(filterState);
  const filterActions: FilterActions = {
    setCompletion: (completion) => dispatch({ kind: "completion", completion }),
    setAbsence: (absence) => dispatch({ kind: "absence", absence }),
    toggleMark: (flag) => dispatch({ kind: "toggle-mark", flag }),
    setWithin: (within) => setAsked((a) => ({ ...a, within })),
    reset: () => dispatch({ kind: "reset-filters" }),
  };
  const orderRows = (v: SubjectsView) =>
    orderMenu(v, asked.order, asked.groupBy, (order) => setAsked((a) => ({ ...a, order })), chooseGroup);
  const busy = downloading || names.rereading > 0;
  const overflowRows = (): MenuRow[] => {
    const rows: MenuRow[] = [
      { kind: "item", title: subjectsLabels.update, enabled: !busy, choose: () => download.start(job.id, job.lead) },
    ];
    if (shownView && refused === null)
      rows.push(
        {
          kind: "submenu",
          title: shownView.arrangement.length ? subjectsLabels.arrange : subjectsLabels.order,
          rows: orderRows(shownView),
        },
        {
          kind: "submenu",
          title: subjectsLabels.filterMenu,
          checked: filtering,
          rows: filterMenu(shownView, filterState, filterActions),
        },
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
        tileScale={tileSize.size / 100}
        move={move}
        look={quick.look}
        heldScreens={heldScreens}
        dismissScreen={(screen, camera) => askDismiss(screen.session, camera, screen.shotAtMs, "group")}
        dismissing={dismiss.state.dismissing}
        inspected={
          inspecting && inspector.tab === "photo" && picked !== null && picked.ids.length === 1 ? picked.ids[0] : null
        }
        showPhoto={showPhoto}
        logsHere={sheet?.photos.journals.journals !== "nothing-here"}
        showCalibration={showCalibration}
        clearFilters={() => dispatch({ kind: "clear-filters" })}
        query={asked.query}
        filter={{ completion, absence, marks }}
        checking={sheet?.photos.checking ?? 0}
      />
    );

  const page = (
    <div
      className={inspecting ? "jobpage inspecting" : "jobpage"}
      data-typing={typing || undefined}
      style={{ ["--tile-scale" as string]: hasPhotos ? tileSize.size / 100 : 1 }}
    >
      <TitleBarSlot>
        <button
          type="button"
          className="quiet back"
          aria-label={subjectsLabels.back}
          title={subjectsLabels.back}
          onClick={close}
        >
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
            title={[job.lead, job.detail ?? "", downloadWords ? "" : headline]
              .filter((t, i, all) => t && all.indexOf(t) === i)
              .join("\n")}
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
              <SystemSymbol
                name={filtering ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease.circle"}
              />
            </button>
          </>
        )}
        <button
          type="button"
          className={inspecting ? "iconbtn inspecting" : "iconbtn"}
          aria-label={inspectorLabels.title}
          title={inspectorLabels.title}
          aria-pressed={inspecting}
          onClick={inspector.toggle}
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
          holdings={holdings}
          download={download}
          openJob={openJob}
          anchor={titleRef.current}
        />
      )}
      <div className="jobpage-list" onContextMenu={menus.onContextMenu} onKeyDown={menus.onKeyDown}>
        <NoticeDock>
          {sentences.notice && <MessageLine said={sentences.notice} onDismiss={sentences.dismissNotice} />}
          {finish.message}
          {notices}
          <FaultList faults={sentences.faults} onDismiss={sentences.dismissFault} />
          {dismiss.state.unread && (
            <MessageLine said={dismissedUnreadWords} act={{ label: tryAgainLabel, onPress: rereadSheet }} />
          )}
        </NoticeDock>
        <div className="list proof-page">
          {journalsSaid && <MessageLine said={journalsSaid} />}
          <div className="head-bands" ref={timeless.headBands}>
            {fixBand}
            {refused === null && finish.band}
            <JobScan
              job={job.id}
              runner={scans}
              sheet={sheet ? sheet.state : null}
              reading={state.readAt < state.revision}
              reread={rereadSheet}
              cancelAsked={cancelAsked}
            />
            {refused === null && timeless.said && (
              <MessageLine said={timeless.said} act={{ label: timelessLabels.hide, onPress: timeless.hide }} />
            )}
            {calibration && sheet && (
              <calibration.Panel
                job={job.id}
                sheet={sheet}
                open={section.open}
                setOpen={section.setOpen}
                reread={rereadSheet}
                say={say}
                selected={picked !== null && picked.ids.length === 1 ? picked.ids[0] : null}
                onSelect={(photo) => setPicked({ on: null, ids: [photo], anchor: photo })}
                askDismiss={(session, model, shotAtMs) => askDismiss(session, model, shotAtMs, "calibration")}
                dismissing={dismiss.state.dismissing}
                at={section.at}
              />
            )}
          </div>
          {shownView && refused === null && (
            <JobTip facts={pageFacts(sheet, waitsForName, selected !== null, onUploadsBoard)} />
          )}
          {body}
        </div>
      </div>
      <ConfirmSheet
        id="dismiss-screen-question"
        open={dismiss.asking !== null}
        question={
          dismiss.asking
            ? dismissQuestionWords(
                dismiss.asking.camera,
                dismiss.asking.shotAtMs === null ? null : formats.scanClock.format(new Date(dismiss.asking.shotAtMs)),
              )
            : ""
        }
        answer={dismissLabels.answer}
        onConfirm={dismiss.confirm}
        onCancel={dismiss.cancel}
      >
        <p>{dismissLabels.body}</p>
      </ConfirmSheet>
      {ownViewer && (
        <PhotoViewer
          open={quick.shown}
          photo={viewed}
          label={
            viewed ? photoTileWords(lastPathPart(viewed.id), formats.scanClock.format(new Date(photoTime(viewed)))) : ""
          }
          closeLabel={subjectsLabels.closeViewer}
          onArrow={quick.arrow}
          onClosed={quick.close}
        />
      )}
      {inspecting && (
        <Inspector
          tab={inspector.tab}
          setTab={inspector.setTab}
          job={job.id}
          jobTitle={job.lead}
          view={shownView && refused === null ? shownView : null}
          selected={[...rows, ...elsewhere].find((r) => r.key === selected) ?? null}
          names={told}
          pickable={pickable}
          pick={(key) => {
            selectName(key);
            setReveal((r) => ({ key, ask: (r?.ask ?? 0) + 1 }));
          }}
          photos={pickedPhotos}
          formats={formats}
          acts={{
            move: ops.openMove,
            moveTo: (ids, key) => void ops.move(ids, key),
            removeName: ops.removeName,
            hide: (ids) => void ops.hide(ids),
          }}
          nearby={{
            shown: nearbyShown(ops.nearby, pickedPhotos[0] ?? null, state.readAt, state.failedAt),
            press: (photo, offer) => void ops.pressNearby(photo, offer),
            undo: () => void ops.undoNearby(),
          }}
          flags={flags}
          showHidden={ops.openHidden}
          hasFolder={sheet?.state.folder != null}
          sheetPhotos={sheetPhotos}
          notMatched={byRow.get(notMatchedKey)?.length ?? 0}
          jobTab={{
            row: job,
            holding: holdingOf(holdings, job.id),
            pulling: downloading,
            committed: ownCommits.state.answered.get(job.id)?.committed ?? null,
            sheet,
            band: bandOf(job.id, scans.running, sheet?.state ?? null),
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
            calibration: sheet?.calibration ?? null,
            dismissing: dismiss.state.dismissing,
            dismiss: (session, model, shotAtMs) => askDismiss(session, model, shotAtMs, "photo"),
          }}
        />
      )}
      <MoveSheet
        photos={ops.moveSheet ? sheetPhotos.filter((p) => ops.moveSheet!.includes(p.id)) : null}
        destinations={shownView?.destinations ?? noDestinations}
        groups={shownView?.groups ?? noGroups}
        onMove={(ids, key) => void ops.move(ids, key)}
        onClose={ops.closeMove}
      />
      <HideQuestionSheet
        question={ops.hideQuestion}
        onConfirm={() => void ops.confirmHide()}
        onCancel={ops.cancelHide}
      />
      <HiddenSheet
        state={ops.hidden}
        onChoose={ops.chooseHidden}
        onUnhide={() => void ops.unhide()}
        onClose={ops.closeHidden}
      />
      <AbsentQuestion flags={flags} />
      {finish.sheets}
      {hasPhotos && (
        <div className="tile-size-bar" style={{ ["--fill" as string]: (tileSize.size - 100) / 200 }}>
          <span className="tile-size-words" aria-hidden="true">
            {subjectsLabels.tileSize}
          </span>
          <input
            type="range"
            className="tile-size"
            min={100}
            max={300}
            step={5}
            value={tileSize.size}
            aria-label={subjectsLabels.tileSize}
            aria-valuetext={`${tileSize.size}%`}
            onInput={(e) => tileSize.set(Number((e.target as HTMLInputElement).value), false)}
            onChange={(e) => tileSize.set(Number(e.target.value), true)}
          />
        </div>
      )}
      <UploadSheet
        open={uploadSheetOpen}
        job={{ id: job.id, name: job.lead }}
        waiting={finish.waiting}
        phoneName={finish.phoneName}
        board={uploadBoardRow}
        onClose={closeUploadSheet}
      />
    </div>
  );
  return <ClockProvider value={clock}>{page}</ClockProvider>;
}
