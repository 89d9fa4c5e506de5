// The main window: it owns what outlives one screen (the platform's name,
// the session view and the sign-in action, the spoken-message queue, the
// upload-left question, the one roster download, the scan runner and which
// job is open) and chooses the window's face:
// the start-up failure, "Starting up…", the sign-in door, the jobs list or
// the job page.

import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import {
  events,
  fixMenuItems,
  jobs,
  providerName,
  refreshDirectory,
  restoreSession,
  showInspector,
  signIn,
  signOut,
} from "../ipc/bindings";
import { TitleBar, TitleBarSlot } from "../elements/elements";
import { UploadLeftSheet, useUploadLeftQuestion } from "../elements/sheets";
import { AccountLines, SignInDoor, type SessionView } from "../signin/Door";
import { JobsList } from "../jobs/JobsList";
import { useDiagnostics } from "../diagnostics/DiagnosticsSheet";
import { useDownloadRunner, useHoldings } from "../jobs/runners";
import { JobPage } from "../job/JobPage";
import type { JobRow } from "../jobs/list";
import { calibrationSlot } from "../calibration/slot";
import { useScanRunner } from "../scan/runner";
import { useCommitRunner } from "../commit/runner";
import { localDate } from "../dates";
import { couldNotStartWords, sessionStanding, type Said } from "../words";
import { hear, useEvents } from "../ipc/useEvents";
import { VoiceGiven } from "../voice";
import { UpdateOfferLine, useUpdateOffer } from "./update";
import { useUploadsReader } from "./uploads";
import { openUploadsAt, UploadsControl } from "../uploads/UploadsControl";
import { FixBand } from "../uploads/FixBand";
import { useUploadsNotices } from "../uploads/notices";
import type { MenuItems } from "../uploads/words";
import { PracticeOffer, TipsContext, useOnboarding } from "../welcome/tips";
import { WelcomeSheet } from "../welcome/Welcome";

export type Spoken = { text: string; fault: boolean; stamp: number };

// How long a spoken message stays current: 65 ms a character, at least 1 s.
export function spokenFor(text: string): number {
  return Math.max(1000, 65 * text.length);
}

// The spoken-message queue: messages shown one at a time in arrival order;
// the last stays current once the queue is empty.
export function useSpokenQueue(): { spoken: Spoken | null; say: (text: string, fault: boolean) => void } {
  const [spoken, setSpoken] = useState<Spoken | null>(null);
  const queue = useRef<{ text: string; fault: boolean }[]>([]);
  const showing = useRef(false);
  const stamp = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const next = useCallback(() => {
    const m = queue.current.shift();
    if (!m) {
      showing.current = false;
      return;
    }
    showing.current = true;
    setSpoken({ ...m, stamp: ++stamp.current });
    timer.current = setTimeout(next, spokenFor(m.text));
  }, []);
  const say = useCallback(
    (text: string, fault: boolean) => {
      queue.current.push({ text, fault });
      if (!showing.current) next();
    },
    [next],
  );
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return { spoken, say };
}

// The job that is open, as the jobs list hands it over.
export type OpenJob = Pick<JobRow, "id" | "lead"> & Partial<Pick<JobRow, "detail" | "band" | "day" | "expected">>;

export type InspectorTab = "job" | "photo" | "subject";

// What "toggle-inspector" does: close an open inspector, or open it at the
// tab it was last open on ("job" the first time).
export function toggledTab(tab: InspectorTab | null, reopen: InspectorTab | null): InspectorTab | null {
  return tab !== null ? null : (reopen ?? "job");
}

// The row of the job named `id` in a `jobs` reply, if it lists it.
export function rowOf(view: { rows: readonly OpenJob[] } | null, id: number): OpenJob | null {
  return view?.rows.find((r) => r.id === id) ?? null;
}

export function MainWindow({ device }: { device: string }) {
  const [provider, setProvider] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [view, setView] = useState<SessionView | null>(null);
  const [openJob, setOpenJob] = useState<OpenJob | null>(null);
  const [signingOut, setSigningOut] = useState(false);
  const lastStanding = useRef<string | null>(null);
  const [tab, setTab] = useState<InspectorTab | null>(null);
  const [reopenTab, setReopenTab] = useState<InspectorTab | null>(null);
  const [focusTitle, setFocusTitle] = useState<number | null>(null);

  const { spoken, say } = useSpokenQueue();
  const question = useUploadLeftQuestion();
  const speak = useCallback((s: Said) => say(s.text, s.fault), [say]);
  const diagnosticsSheet = useDiagnostics(device, speak);
  const { holdings, reread: rereadHoldings } = useHoldings();
  const download = useDownloadRunner(device, provider ?? "", speak, rereadHoldings);
  const scans = useScanRunner(device, speak, question.ask);
  const update = useUpdateOffer(speak);
  // The uploads board, read again whenever signed-in changes.
  const uploadsReading = useUploadsReader(view?.phase.state === "signed-in");
  // One write or reset at a time, its answers kept for the signed-in login.
  const commits = useCommitRunner(device, view?.phase.state === "signed-in" ? view.phase.detail.label : null, speak);
  const board = uploadsReading.board;
  const uploadsWait = (board?.elsewhere?.rows.length ?? 0) > 0;
  // The platform web app's menu item names the fixes' words use.
  const [menuItems, setMenuItems] = useState<MenuItems | null>(null);
  useUploadsNotices(board, provider, speak);
  // The diagnostics report is read once at the start; a failed read leaves
  // the window on the start-up failure.
  const readDiagnostics = diagnosticsSheet.read;
  useEffect(() => {
    let current = true;
    readDiagnostics().then((ok) => current && !ok && setFailed(true));
    return () => {
      current = false;
    };
  }, [readDiagnostics]);
  const onboarding = useOnboarding();

  useEffect(() => {
    let current = true;
    providerName().then(
      (name) => current && setProvider(name),
      () => current && setFailed(true),
    );
    fixMenuItems().then(
      (items) => current && setMenuItems(items),
      () => current && setFailed(true),
    );
    return () => {
      current = false;
    };
  }, []);

  const draw = useCallback(
    (next: SessionView, forced: boolean) => {
      if (provider === null) return;
      setView(next);
      const standing = sessionStanding(next.standing, device, provider);
      if (standing) {
        const text = JSON.stringify(next.standing);
        if (forced || text !== lastStanding.current) say(standing.text, standing.fault);
        lastStanding.current = text;
        return;
      }
      const phase = next.phase;
      if (phase.state === "renewing") {
        say(
          `Signing back in. Renewing this ${device}'s access as ${phase.detail.label}. Your password is not needed.`,
          false,
        );
      } else if (phase.state === "signed-in" && forced) {
        say(`Signed in to ${provider} as ${phase.detail.label}.`, false);
      } else if (phase.state === "signed-out") {
        setOpenJob(null);
        if (forced) say(`Signed out of ${provider}.`, false);
      }
    },
    [device, provider, say],
  );

  // Once the platform's name is known: the session now and at every return
  // to the window (another window may have changed it).
  useEffect(() => {
    if (provider === null) return;
    let latest = 0;
    let again: number | undefined;
    const read = () => {
      const asked = ++latest;
      window.clearTimeout(again);
      restoreSession().then(
        (v) => {
          if (asked !== latest) return;
          draw(v, false);
          // A request of another caller is in the air: the view is read
          // again until it has landed, or the account lines stay busy.
          if (v.busy) again = window.setTimeout(read, 500);
        },
        () => {},
      );
    };
    read();
    window.addEventListener("focus", read);
    return () => {
      latest++;
      window.clearTimeout(again);
      window.removeEventListener("focus", read);
    };
  }, [provider, draw]);

  // The colleague directory: a fresher one fetched where one is owed, once
  // the platform's name is known and at every return to the window; what
  // this machine then holds is shown in the Diagnostics sheet.
  const setColleagues = diagnosticsSheet.colleagues;
  useEffect(() => {
    if (provider === null) return;
    let latest = 0;
    const refresh = () => {
      const asked = ++latest;
      refreshDirectory().then(
        (reading) => {
          if (asked === latest && reading !== null) setColleagues(reading);
        },
        () => {},
      );
    };
    refresh();
    window.addEventListener("focus", refresh);
    return () => {
      latest++;
      window.removeEventListener("focus", refresh);
    };
  }, [provider, setColleagues]);

  const signInAction = useCallback(
    (login: string, password: string) => {
      say("Signing in", false);
      setView((v) => (v ? { ...v, busy: true } : v));
      signIn(login, password).then(
        (v) => draw(v, true),
        () => setView((v) => (v ? { ...v, busy: false } : v)),
      );
    },
    [draw, say],
  );
  const signOutAction = useCallback(() => {
    setSigningOut(true);
    signOut().then(
      (v) => {
        setSigningOut(false);
        draw(v, true);
      },
      () => setSigningOut(false),
    );
  }, [draw]);

  const openJobById = useCallback(async (id: number): Promise<boolean> => {
    try {
      const row = rowOf(await jobs("", localDate(new Date())), id);
      if (!row) return false;
      setOpenJob(row);
      setFocusTitle(row.id);
      return true;
    } catch {
      // A failed call opens nothing.
      return false;
    }
  }, []);
  // Upload Again from the uploads popover: the job's page opens on its
  // upload sheet (each press counted until the page clears it, so a second
  // one opens it again).
  const [sheetAsked, setSheetAsked] = useState<{ job: number; press: number } | null>(null);
  const uploadAgain = useCallback(
    async (id: number) => {
      if (await openJobById(id)) setSheetAsked((was) => ({ job: id, press: (was?.press ?? 0) + 1 }));
    },
    [openJobById],
  );
  const clearSheetAsked = useCallback(() => setSheetAsked(null), []);
  // The menu item follows the open job and the inspector.
  useEffect(() => {
    showInspector(openJob !== null, tab !== null).catch(() => {});
    if (tab !== null) setReopenTab(tab);
  }, [openJob, tab]);

  useEvents([
    hear(events.showUploadedJob, (r) => void openJobById(r.payload.job)),
    hear(events.toggleInspector, () => setTab((t) => toggledTab(t, reopenTab))),
  ]);

  const uploadsControl =
    provider === null ? null : (
      <UploadsControl
        board={board}
        storage={uploadsReading.storage}
        items={menuItems}
        openJob={(id) => void openJobById(id)}
        uploadAgain={(id) => void uploadAgain(id)}
      />
    );

  // The parts that word the platform wait for its name: until it is read
  // the face says so, and nothing that could ask the upload-left question
  // or show the welcome is drawn.
  const voiced = (node: ReactNode) =>
    provider === null ? null : (
      <VoiceGiven device={device} provider={provider} speak={speak}>
        {node}
      </VoiceGiven>
    );

  let face: ReactNode;
  if (failed) face = <p className="lone refused">{couldNotStartWords}</p>;
  else if (provider === null) face = <p className="lone pending">Starting up…</p>;
  else if (view === null || onboarding.held(true)) face = <div className="door waiting" />;
  else {
    const signedIn =
      openJob === null ? (
        <JobsList
          holdings={holdings}
          rereadHoldings={rereadHoldings}
          download={download}
          open={(job) => {
            setOpenJob(job);
            setFocusTitle(job.id);
          }}
          askUploadLeft={question.ask}
          uploads={board}
          uploadsControl={uploadsControl}
          notice={
            <>
              <UpdateOfferLine place="offering" update={update} downloading={download.running !== null} />
              <PracticeOffer guide={onboarding.guide} />
            </>
          }
          windowNotice={<UpdateOfferLine place="window" update={update} downloading={download.running !== null} />}
          footer={<AccountLines view={view} signingOut={signingOut} onSignOut={signOutAction} />}
        />
      ) : (
        <JobPage
          key={openJob.id}
          job={openJob}
          download={download}
          scans={scans}
          commits={commits}
          uploads={board}
          onShowUploads={() => openUploadsAt(openJob.id)}
          uploadSheetAsked={sheetAsked?.job === openJob.id ? sheetAsked.press : 0}
          uploadSheetAskedDone={clearSheetAsked}
          close={() => setOpenJob(null)}
          focusTitle={focusTitle === openJob.id}
          titleFocused={() => setFocusTitle(null)}
          calibration={calibrationSlot}
          notices={<UpdateOfferLine place="waiting" update={update} downloading={download.running !== null} />}
          holdings={holdings}
          onUploadsBoard={board?.rows.some((r) => r.job === openJob.id) ?? false}
          openJob={(job) => {
            setOpenJob(job);
            setFocusTitle(job.id);
          }}
          uploadsControl={uploadsControl}
          fixBand={<FixBand row={board?.rows.find((r) => r.job === openJob.id) ?? null} items={menuItems} />}
        />
      );
    face = (
      <SignInDoor
        view={view}
        signIn={signInAction}
        uploadsWait={uploadsWait}
        notices={
          <>
            <UpdateOfferLine place="window" update={update} downloading={download.running !== null} />
            <UpdateOfferLine place="offering" update={update} downloading={download.running !== null} />
          </>
        }
        signedIn={signedIn}
      />
    );
  }

  return (
    <TitleBar>
      <TitleBarSlot>
        <h1 className="title">Zev</h1>
      </TitleBarSlot>
      <div className="window">
        {diagnosticsSheet.fault && (
          <p className="message fault diagnostics-fault">
            {diagnosticsSheet.fault.text}{" "}
            <button type="button" className="secondary" onClick={diagnosticsSheet.show}>
              Open Diagnostics
            </button>
          </p>
        )}
        <main className="stage">
          <TipsContext.Provider value={onboarding.tips}>{provider === null ? face : voiced(face)}</TipsContext.Provider>
        </main>
        {!failed && voiced(<WelcomeSheet showing={onboarding.showing} onFinish={() => onboarding.welcome.finish()} />)}
        {diagnosticsSheet.sheet}
        {voiced(<UploadLeftSheet question={question.question} answer={question.answer} />)}
        <div className="live" role="status" aria-live="polite">
          {spoken && !spoken.fault && <span key={spoken.stamp}>{spoken.text}</span>}
        </div>
        <div className="live" role="alert" aria-live="assertive">
          {spoken && spoken.fault && <span key={spoken.stamp}>{spoken.text}</span>}
        </div>
      </div>
    </TitleBar>
  );
}
