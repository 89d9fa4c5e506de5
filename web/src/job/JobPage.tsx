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
// photo menus, the list's menus, the viewer and the finish bar; the title
// bar (./JobTitleBar), the sheets (./JobSheets) and the tile-size bar are
// components of their own. This file puts them together.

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
import { MessageLine } from "../elements/elements";
import { FaultList, NoticeDock } from "../elements/sheets";
import type { DownloadRunner } from "../jobs/runners";
import { downloadStepWords } from "../jobs/words";
import type { ScanRunner } from "../scan/runner";
import { JobScan } from "../scan/JobScan";
import { bandOf } from "../scan/runner";
import { dismissedUnreadWords } from "../calibration/words";
import type { CalibrationSlot } from "../calibration/slot";
import { timelessLabels } from "./timeless";
import { lastPathPart, platformWords } from "../words";
import { useVoice } from "../voice";
import { heldScreenPhotos, PhotoGrid, type Picked } from "../grid/PhotoGrid";
import { photoTileWords } from "../grid/inspectorWords";
import { PhotoViewer } from "../viewer/PhotoViewer";
import { useQuickLook } from "../viewer/useQuickLook";
import { nearbyShown, useOps } from "../ops/useOps";
import { Inspector } from "../inspector/Inspector";
import { AbsentQuestion, useFlags } from "../inspector/flags";
import { journalsReadWords, subjectsHeadline, subjectsLabels, subjectsRefusalWords } from "./words";
import { isGroupKey, notMatchedKey, photosByRow, photoTime, waitsForName } from "./view";
import { namesTold, shownRows } from "./rows";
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
import { useTyping } from "./useTyping";
import { useSentences } from "./useSentences";
import { useListMenus } from "./useListMenus";
import { JobTitleBar } from "./JobTitleBar";
import { DismissQuestion, PhotoOpSheets } from "./JobSheets";
import { TileSizeBar } from "./TileSizeBar";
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

  // An ask to empty the search: until it is taken, the names drawn are
  // those of the search being emptied, which a move waiting for its photos'
  // row to be drawn must not take as the ones to come.
  const [emptiedFor, setEmptiedFor] = useState(0);
  const emptying = emptiedFor !== searchEmptied;
  useEffect(() => {
    setEmptiedFor(searchEmptied);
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
  const revealName = useCallback((key: string) => setReveal((r) => ({ key, ask: (r?.ask ?? 0) + 1 })), []);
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
    namesSettled: names.settled && !emptying,
    revision: state.revision,
    readAt: state.readAt,
    failedAt: state.failedAt,
    reread: rereadSheet,
    say,
    unsay: sentences.dismissNotice,
    picked,
    setPicked,
    select: selectName,
    reveal: revealName,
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
  // A photo the ask names is picked in its row once that row holds it; each
  // press once.
  const photoPickedFor = useRef(0);
  useEffect(() => {
    const photo = inspectorAsked?.photo;
    if (!inspectorAsked || !photo || photoPickedFor.current === inspectorAsked.press) return;
    for (const [on, photos] of byRow) {
      if (!photos.some((p) => p.id === photo)) continue;
      photoPickedFor.current = inspectorAsked.press;
      setPicked({ on, ids: [photo], anchor: photo });
      return;
    }
  }, [inspectorAsked, byRow, setPicked]);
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
  const busy = downloading || names.rereading > 0;
  const listMenus = useListMenus({
    state,
    dispatch,
    chooseGroup,
    view: shownView && refused === null ? shownView : null,
    busy,
    update: () => download.start(job.id, job.lead),
  });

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
        inspectPicked={showPhotoTab}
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
      <JobTitleBar
        lead={job.lead}
        detail={job.detail}
        close={close}
        titleRef={titleRef}
        findRef={findRef}
        openSwitcher={openJob ? () => setSwitching(true) : undefined}
        headline={headline}
        downloadWords={downloadWords}
        downloading={downloading}
        busy={busy}
        update={() => download.start(job.id, job.lead)}
        view={shownView && refused === null ? shownView : null}
        query={asked.query}
        menus={listMenus}
        finishControl={finish.control}
        inspecting={inspecting}
        toggleInspector={inspector.toggle}
        uploadsControl={uploadsControl}
      />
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
      <DismissQuestion dismiss={dismiss} formats={formats} />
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
            revealName(key);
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
      <PhotoOpSheets ops={ops} sheetPhotos={sheetPhotos} view={shownView} />
      <AbsentQuestion flags={flags} />
      {finish.sheets}
      {hasPhotos && <TileSizeBar size={tileSize.size} set={tileSize.set} />}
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
