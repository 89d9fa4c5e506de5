// The practice window's module, loaded on demand. Its words come in its
// address, never from the back end, which refuses the practice window every
// command: the page answers the job page's commands itself over a made-up
// photo day, draws the real job page over it and guides the person through
// the lessons beside it, watching what they do.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useSystemColours } from "../colours";
import { TitleBar, TitleBarSlot } from "../elements/elements";
import { UploadLeftSheet, useUploadLeftQuestion } from "../elements/sheets";
import { PRACTICE_FINISHED, PRACTICE_EXIT, type SystemColors } from "../ipc/bindings";
import { JobPage, type JobPageProps } from "../job/JobPage";
import { useUploadsReader } from "../main/uploads";
import { FixBand } from "../uploads/FixBand";
import { openUploadsAt, UploadsControl } from "../uploads/UploadsControl";
import { useUploadsNotices } from "../uploads/notices";
import type { MenuItems } from "../uploads/words";
import type { DownloadRunner } from "../jobs/runners";
import { useScanRunner } from "../scan/runner";
import { CommitRunner, commandCalls } from "../commit/runner";
import { practiceWords } from "../welcome/words";
import { storePlatformWordsFromText, type Said } from "../words";
import { useVoice, VoiceGiven } from "../voice";
import { JOB_ROW, PracticeBackEnd, type DrawnSymbols, type Surface } from "./answerer";
import { installAnswerer } from "./bridge";
import { ODD_PHOTO } from "./day";
import {
  counter,
  emptyDone,
  firstLesson,
  inspectorOnReaching,
  inspectorOnResuming,
  lessonSentence,
  loadProgress,
  movesOdd,
  next,
  resumable,
  saveProgress,
  type Done,
  type Lesson,
  type Progress,
  type Seen,
} from "./lessons";
import { PracticeMenu, type MenuAsk } from "./PracticeMenu";
import "./practice.css";

declare global {
  interface Window {
    zevPracticeColors?: SystemColors | null;
    __ZEV_PRACTICE_SYMBOLS__?: DrawnSymbols;
  }
}

// What the back end borrows from the page; the page fills it in once drawn.
const surface: Surface = {
  symbols: () => (typeof window === "undefined" ? undefined : window.__ZEV_PRACTICE_SYMBOLS__),
  colours: () => (typeof window === "undefined" ? null : (window.zevPracticeColors ?? null)),
  warn: (text) => console.warn(text),
  inFront: () => typeof document === "undefined" || document.hasFocus(),
};
let current = new PracticeBackEnd(Date.now(), emptyDone(), surface);

// The back end answering now; replaced when the practice starts over.
export function practiceBackEnd(): PracticeBackEnd {
  return current;
}

// Stores the platform words handed over in the address (throws when they
// are missing or malformed) and puts the practice back end in front of the
// page's commands.
export function startPractice(nouns: string | null): void {
  storePlatformWordsFromText(nouns);
  surface.runCallback = installAnswerer(window, () => current);
}

function storage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// Whether the page runs inside the application's webview (the only place
// the sentinel addresses mean anything).
const inShell = () => typeof window !== "undefined" && window.__ZEV_IPC__ !== undefined;

type Live = { text: string; stamp: number };

export function PracticeWindow({ provider, deviceNoun }: { provider: string; deviceNoun: string }) {
  useSystemColours();
  const words = useMemo(() => practiceWords(provider, deviceNoun), [provider, deviceNoun]);
  const stored = useMemo(() => loadProgress(storage()), []);
  const [asking, setAsking] = useState(resumable(stored));
  const [lesson, setLesson] = useState<Lesson>(firstLesson);
  const [epoch, setEpoch] = useState(0);
  const [revision, setRevision] = useState(0);
  const [look, setLook] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuAsk | null>(null);
  const [pageSaid, setPageSaid] = useState<Live | null>(null);
  const [lessonSaid, setLessonSaid] = useState<Live | null>(null);
  const says = useRef<HTMLParagraphElement | null>(null);
  const stamp = useRef(0);
  const lessonRef = useRef(lesson);
  lessonRef.current = lesson;
  const [inspectorAsked, setInspectorAsked] = useState<JobPageProps["inspectorAsked"]>(null);
  // A move of the odd photo empties the search, so that a name typed for an
  // earlier lesson never hides where the photo went.
  const [searchEmptied, setSearchEmptied] = useState(0);

  // The page's say operation: a polite line in the first live region.
  const speak = useCallback((said: Said) => setPageSaid({ text: said.text, stamp: ++stamp.current }), []);
  // What reaches outside practice says so on the lesson panel too, until
  // the lesson moves on: a press that only spoke would look like nothing.
  const [outsideAt, setOutsideAt] = useState<string | null>(null);
  const notInPractice = useCallback(() => {
    setOutsideAt(lessonRef.current.step);
    speak({ text: words.notInPractice, fault: false });
  }, [speak, words]);

  // Starting (afresh or from a record) rebuilds the day and redraws the page.
  const begin = useCallback((from: Progress | null) => {
    const startedAtMs = from?.startedAtMs ?? Date.now();
    const done: Done = from?.done ?? emptyDone();
    current = new PracticeBackEnd(startedAtMs, done, surface);
    setLesson(from?.lesson ?? firstLesson);
    setLook(null);
    setOutsideAt(null);
    setInspectorAsked(null);
    setEpoch((e) => e + 1);
    setAsking(false);
  }, []);

  // On opening: a record that is neither at its start nor done is offered;
  // anything else starts afresh.
  useLayoutEffect(() => {
    if (!resumable(stored)) begin(null);
    // Once, at opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The back end reports what the person does, and every change it keeps.
  useEffect(() => {
    if (asking) return;
    const back = current;
    const offSeen = back.onSeen((s) => {
      setLesson((l) => next(l, s));
      if (movesOdd(s)) setSearchEmptied((n) => n + 1);
    });
    const offChange = back.onChange(() => setRevision(back.revision));
    return () => {
      offSeen();
      offChange();
    };
  }, [asking, epoch]);

  // The page lends the back end its menu and look panel.
  useEffect(() => {
    surface.menu = (entries, x, y) =>
      new Promise((answer) =>
        setMenu({
          entries,
          x,
          y,
          answer: (id) => {
            setMenu(null);
            answer(id);
          },
        }),
      );
    surface.lookAt = (photo) => setLook(photo);
    return () => {
      surface.menu = undefined;
      surface.lookAt = undefined;
    };
  }, []);

  // What reaches outside practice (the platform's pages, help articles)
  // says so instead.
  useEffect(() => {
    surface.outside = notInPractice;
    return () => {
      surface.outside = undefined;
    };
  }, [notInPractice]);

  // Saving whenever the lesson, the start or the revision changes.
  useEffect(() => {
    if (asking) return;
    saveProgress(storage(), { startedAtMs: current.startedAtMs, lesson, done: current.done });
  }, [asking, lesson, epoch, revision]);

  // The lesson's sentence, announced when it changes.
  const sentence = lessonSentence(lesson, words);
  useEffect(() => {
    if (!asking) setLessonSaid({ text: sentence, stamp: ++stamp.current });
  }, [asking, sentence]);

  // Reaching the first name lesson shows the inspector on its name tab;
  // reaching the upload puts it away. A start or a resume (a new epoch)
  // shows it as the lessons up to the step taken up leave it. Asked before
  // the page is painted, so the new lesson is never drawn beside the
  // inspector as the step before left it.
  const reached = useRef({ epoch, step: lesson.step });
  useLayoutEffect(() => {
    const was = reached.current;
    reached.current = { epoch, step: lesson.step };
    if (asking) return;
    const ask = was.epoch !== epoch ? inspectorOnResuming(lesson.step) : inspectorOnReaching(was.step, lesson.step);
    if (ask) setInspectorAsked((a) => ({ ...ask, press: (a?.press ?? 0) + 1 }));
  }, [asking, epoch, lesson.step]);

  // Reaching the end inside the application reports it to the shell.
  useEffect(() => {
    if (lesson.step === "done" && !asking && inShell()) window.location.href = PRACTICE_FINISHED;
  }, [lesson.step, asking]);

  // Watching the page for a selected name and the odd photo picked.
  useEffect(() => {
    if (asking) return;
    const stage = document.querySelector("div.practice main.stage");
    if (!stage) return;
    const check = () => {
      const row = stage.querySelector<HTMLElement>(".subject[aria-selected='true']");
      const reports: Seen[] = [];
      if (row?.dataset.subject) reports.push({ seen: "selected", subject: row.dataset.subject });
      const tab = document.getElementById("inspector-tab-photo");
      const frame = stage.querySelector<HTMLElement>(`[data-photo="${ODD_PHOTO}"][aria-pressed='true']`);
      if (tab?.getAttribute("aria-selected") === "true" && frame) reports.push({ seen: "picked", photo: ODD_PHOTO });
      for (const s of reports) setLesson((l) => next(l, s));
    };
    check();
    const watch = new MutationObserver(check);
    watch.observe(stage, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ["aria-selected", "aria-pressed"],
    });
    return () => watch.disconnect();
  }, [asking, epoch]);

  // Menu items, pressed by the shell or by the page's keys.
  useEffect(() => {
    window.zevPracticeMenu = (id: string) => {
      const back = current;
      if (id === "search") back.emit("search", null);
      else if (id === "open-job") notInPractice();
      else if (id === "inspector") back.emit("toggle-inspector", null);
      else if (id === "zoom-in" || id === "zoom-out") back.emit("tile-zoom", { larger: id === "zoom-in" });
      else if (id === "quick-look") back.emit("quick-look", null);
    };
    return () => {
      window.zevPracticeMenu = undefined;
    };
  }, [notInPractice]);

  // The command key with f, l, i (and y on macOS) where no element took it.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const mac = document.documentElement.dataset.platform === "mac";
      const command = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
      if (!command || e.altKey) return;
      const item = { f: "search", l: "open-job", i: "inspector", ...(mac ? { y: "quick-look" } : {}) }[
        e.key.toLowerCase()
      ];
      if (!item) return;
      e.preventDefault();
      window.zevPracticeMenu?.(item);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // Escape closes the look panel before anything else hears it.
  useEffect(() => {
    if (look === null) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      current.closeLook();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [look]);

  const focusSays = () => requestAnimationFrame(() => says.current?.focus());
  const restart = (from: Progress | null) => {
    begin(from);
    focusSays();
  };
  const exit = () => {
    window.location.href = PRACTICE_EXIT;
  };
  const count = counter(lesson.step);
  const labels = words.labels;

  return (
    <div className="practice">
      <aside className="practice-lesson" aria-labelledby="practice-title">
        <div className="practice-head">
          <h2 id="practice-title">{words.title}</h2>
          <p className="practice-standing">{words.standing}</p>
        </div>
        {asking && stored ? (
          <section className="practice-step" aria-label={labels.lesson}>
            <p className="practice-says">{words.resume}</p>
            <div className="ways">
              <button type="button" className="primary" autoFocus onClick={() => restart(stored)}>
                {labels.resume}
              </button>
              <button type="button" className="secondary" onClick={() => restart(null)}>
                {labels.startOver}
              </button>
            </div>
          </section>
        ) : (
          <section className="practice-step" aria-label={labels.lesson}>
            {count !== null && <p className="practice-count">{words.step(count, 8)}</p>}
            <p className={lesson.wrong !== null ? "practice-says wrong" : "practice-says"} tabIndex={-1} ref={says}>
              {sentence}
            </p>
            {outsideAt === lesson.step && <p className="practice-outside">{words.notInPractice}</p>}
            <div className="ways">
              {(lesson.step === "intro" || lesson.step === "keys") && (
                <button
                  type="button"
                  className="primary"
                  onClick={() => {
                    setLesson((l) => next(l, { seen: "continued" }));
                    focusSays();
                  }}
                >
                  {labels.continue}
                </button>
              )}
              {lesson.step === "done" && (
                <button type="button" className="primary" onClick={exit}>
                  {labels.exit}
                </button>
              )}
            </div>
          </section>
        )}
        <div className="practice-foot ways">
          {!asking && lesson.step !== "intro" && (
            <button type="button" className="secondary" onClick={() => restart(null)}>
              {labels.startOver}
            </button>
          )}
          {(lesson.step !== "done" || asking) && (
            <button type="button" className="secondary" onClick={exit}>
              {labels.exit}
            </button>
          )}
        </div>
      </aside>
      <div className="practice-job">
        <TitleBar>
          <TitleBarSlot>
            <h1 className="title">Zev</h1>
          </TitleBarSlot>
          <div className="window">
            <main className="stage">
              {!asking && (
                <VoiceGiven key={epoch} device={deviceNoun} provider={provider} speak={speak}>
                  <PracticeJob
                    notInPractice={notInPractice}
                    inspectorAsked={inspectorAsked}
                    searchEmptied={searchEmptied}
                  />
                </VoiceGiven>
              )}
            </main>
          </div>
        </TitleBar>
      </div>
      {look !== null && (
        <div className="practice-look" role="dialog" aria-modal="false" aria-label={look}>
          <div className="practice-look-head">
            <span>{look}</span>
            <button type="button" className="secondary" onClick={() => current.closeLook()}>
              {labels.close}
            </button>
          </div>
          <img src={String(current.day.rows.get(look)?.large ?? "")} alt="" />
        </div>
      )}
      {menu && <PracticeMenu ask={menu} />}
      <div className="live" role="status" aria-live="polite">
        {pageSaid && <span key={pageSaid.stamp}>{pageSaid.text}</span>}
      </div>
      <div className="live" role="status" aria-live="polite">
        {lessonSaid && <span key={lessonSaid.stamp}>{lessonSaid.text}</span>}
      </div>
    </div>
  );
}

// The fix band's menu items name the platform web app's own menus, which
// practice has none of.
const noMenuItems: MenuItems = Object.freeze({ movePhoto: "", addCode: "" });

// The real job page over the practice day, with the screens that are not
// part of practice saying so. Its finish bar, upload sheet, uploads control
// and fix band run against the practice back end as if signed in.
function PracticeJob({
  notInPractice,
  inspectorAsked,
  searchEmptied,
}: {
  notInPractice: () => void;
  inspectorAsked: JobPageProps["inspectorAsked"];
  searchEmptied: number;
}) {
  const { device: deviceNoun, provider, speak } = useVoice();
  const question = useUploadLeftQuestion();
  const scans = useScanRunner(deviceNoun, speak, question.ask);
  const download: DownloadRunner = useMemo(
    () => ({ running: null, last: null, start: () => notInPractice(), dismiss: () => {} }),
    [notInPractice],
  );
  const commits = useMemo(() => new CommitRunner(commandCalls, speak), [speak]);
  const reading = useUploadsReader(true);
  const board = reading.board;
  useUploadsNotices(board, provider, speak);
  const row = board?.rows.find((r) => r.job === JOB_ROW.id) ?? null;
  return (
    <>
      <JobPage
        job={JOB_ROW}
        download={download}
        scans={scans}
        commits={commits}
        uploads={board}
        onUploadsBoard={row !== null}
        onShowUploads={() => openUploadsAt(JOB_ROW.id)}
        close={notInPractice}
        focusTitle={false}
        titleFocused={() => {}}
        inspectorAsked={inspectorAsked}
        searchEmptied={searchEmptied}
        uploadsControl={
          <UploadsControl
            board={board}
            storage={reading.storage}
            items={noMenuItems}
            openJob={notInPractice}
            uploadAgain={notInPractice}
          />
        }
        fixBand={<FixBand row={row} items={noMenuItems} />}
      />
      <UploadLeftSheet question={question.question} answer={question.answer} />
    </>
  );
}
