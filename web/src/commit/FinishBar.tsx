// The finish bar of a job's page: a split button in the title bar whose face
// says where the job's upload stands and whose arrow opens the other ways to
// finish (write the codes into the photos, reset them, upload again, stop
// uploading); below the title, while the job is held back, the band of what
// must be settled; and the questions and sheets of finishing. The upload
// sheet itself is opened through `onUpload`.

import { useCallback, useEffect, useId, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { manualUploadTool, stopUpload, surveyUpload, type SurveyProgress } from "../ipc/bindings";
import { Channel } from "../ipc/shell";
import { MessageLine } from "../elements/elements";
import { SystemSymbol } from "../elements/SystemSymbol";
import { ConfirmSheet, popUpUnder, useModalSheet, type MenuRow } from "../elements/sheets";
import type { UploadRow, UploadsShown } from "../jobs/uploads";
import type { PhotoSheet } from "../job/view";
import { bandOf, type ScanRunner } from "../scan/runner";
import { lastPathPart, type ClockFormats, type Said } from "../words";
import { timeOnDay } from "../clock";
import {
  canWrite as planCanWrite,
  commitMessage,
  onlyOverLimit,
  phoneLabels,
  planFreshness,
  waitingCounts,
  whyDimmed,
  writeMenuRows,
  type CommitRunner,
  type Readiness,
} from "./runner";
import {
  commitBlockerWords,
  commitLabels,
  commitManualWords,
  commitQuestionBody,
  commitQuestionWords,
  commitReadFailedWords,
  commitResultLabels,
  groupPhotosCommitWords,
  overCodeLimitTitle,
  overCodeLimitWords,
  overLimitPhotoWords,
  resetQuestionBody,
  resetQuestionWords,
  waitingQuestionWords,
  type DeviceNaming,
  type OverCodeLimit,
  type WaitingCounts,
} from "./words";
import {
  askedUploadPress,
  faceAccented,
  faceOf,
  facePress,
  faceSymbol,
  faceWords,
  finishLabels,
  notReadyTitleWords,
  thingsToSettleWords,
  type Changes,
} from "./face";
import { useVoice } from "../voice";
import "./commit.css";
import { uploadNotKept } from "../uploadsheet/words";
import { againOffered } from "../uploads/board";

export type FinishBarProps = {
  job: { id: number; lead: string };
  board: UploadsShown | null;
  commits: CommitRunner;
  scans: ScanRunner;
  sheet: PhotoSheet | null;
  say: (said: Said) => void;
  // Opens the upload sheet for the job.
  onUpload: () => void;
  // Shows the job's row among the uploads.
  onShowUploads?: () => void;
  // Counts the asks from outside the page to upload this job (Upload Again
  // in the uploads popover), and clears them once one is acted on.
  uploadAsked?: number;
  uploadAskedDone?: () => void;
  // The page's clock, for the times the commit sentences name.
  formats: ClockFormats;
};

type Open = null | "explain" | "over-code-limit" | "commit" | "restore";

// How much an upload would still change, asked quietly a little after an
// upload has ended; a held job slot asks again. Asked again for the same
// job and press (the sheet read anew), the count already read stands until
// the new one comes, so a finished upload does not flick back to offering
// itself while it is asked.
function useLeftSomething(job: number, row: UploadRow | null, atRest: boolean, sheet: PhotoSheet | null): Changes {
  const [reading, setReading] = useState<Changes>(null);
  const standing = row?.standing.standing ?? null;
  const due = row !== null && againOffered(standing) && atRest && sheet !== null;
  const readFor = useRef<string | null>(null);
  const press = `${job}:${row?.press ?? ""}:${standing ?? ""}`;
  useEffect(() => {
    if (!due) {
      readFor.current = null;
      setReading(null);
      return;
    }
    if (readFor.current !== press) setReading("unread");
    let current = true;
    let timer: ReturnType<typeof setTimeout>;
    const ask = () => {
      timer = setTimeout(() => {
        surveyUpload(job, false, false, new Channel<SurveyProgress>(() => {})).then(
          (r) => {
            if (!current) return;
            if (r.outcome === "not-ready" && r.detail.why === "slot-held") ask();
            else if (r.outcome === "surveyed") {
              const changes = r.detail.schemes[r.detail.opensOn]?.changes;
              readFor.current = changes === undefined ? null : press;
              setReading(changes ?? "unread");
            } else {
              readFor.current = null;
              setReading("unread");
            }
          },
          () => {
            if (!current) return;
            readFor.current = null;
            setReading("unread");
          },
        );
      }, 1200);
    };
    ask();
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [job, standing, row?.press, sheet, due, press]);
  return reading;
}

export type FinishBar = {
  control: ReactNode;
  band: ReactNode;
  message: ReactNode;
  sheets: ReactNode;
  // What the upload sheet is handed: the photos still waiting and the phones' names.
  waiting: WaitingCounts;
  phoneName: DeviceNaming;
};

export function useFinishBar(p: FinishBarProps): FinishBar {
  const { job, commits, sheet } = p;
  const { provider, device } = useVoice();
  const state = useSyncExternalStore(
    commits.subscribe,
    () => commits.state,
    () => commits.state,
  );
  const [open, setOpen] = useState<Open>(null);
  const [tool, setTool] = useState<string | null>(null);
  const [asked, setAsked] = useState<{ sheet: unknown; came: "adopted" | "failed" } | null>(null);
  const [retry, setRetry] = useState(0);

  useEffect(() => {
    let current = true;
    manualUploadTool().then(
      (name) => current && setTool(name ? name : null),
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  const band = bandOf(job.id, p.scans.running, sheet?.state ?? null);
  const atRest = band.kind === "rest";

  // The plan is asked again for every sheet read at rest.
  useEffect(() => {
    if (!atRest || sheet === null) return;
    let current = true;
    commits.ask(job.id).then((came) => {
      if (current && came !== "superseded") setAsked({ sheet, came });
    });
    return () => {
      current = false;
    };
  }, [atRest, sheet, job.id, commits, retry]);

  const answer = state.answered.get(job.id) ?? null;
  const plan: Readiness | null = answer && "ok" in answer.reading ? answer.reading.ok : null;
  const committed = answer?.committed ?? 0;
  const freshness = planFreshness(asked, sheet, false);
  const blocked = (plan?.blockers.length ?? 0) > 0;
  const ready = plan !== null && !blocked && plan.frames > 0;
  const row = p.board?.rows.find((r) => r.job === job.id) ?? null;
  const changes = useLeftSomething(job.id, row, atRest, sheet);
  const face = faceOf(row, blocked, ready, changes);
  const devices = phoneLabels(sheet);
  const waiting = waitingCounts(sheet);
  const naming = (frame: string) => lastPathPart(frame);
  const blockerSays = (plan?.blockers ?? []).map((b) => commitBlockerWords(b, devices, naming, provider, "uploaded"));
  const folder = sheet?.state.folder ?? "";
  const folderName = folder ? lastPathPart(folder.replace(/[/\\]+$/, "")) : "";

  const running = state.running;
  const otherAct = running !== null && running.job !== job.id ? running.act : null;
  const idle = running === null;
  const current = atRest && freshness === "current" && idle;
  const overLimit = plan !== null && onlyOverLimit(plan);
  const canWrite = current && plan !== null && (planCanWrite(plan) || overLimit);
  const canReset = current && committed > 0;
  const standing = row?.standing.standing;
  const uploading = standing === "waiting" || standing === "uploading";
  const again = againOffered(standing);
  const dimmed =
    atRest && freshness === "failed" && otherAct === null
      ? commitReadFailedWords(device)
      : whyDimmed({ otherAct, band: band.kind, answer, device, provider });

  const args = { name: job.lead, folder, provider, devices, waiting, time: (ms: number) => timeOnDay(p.formats, ms) };

  const choose = (act: string) => {
    if (act === "write") setOpen(plan?.overCodeLimit && overLimit ? "over-code-limit" : "commit");
    else if (act === "reset") setOpen("restore");
    else if (act === "again") {
      if (blocked) setOpen("explain");
      else p.onUpload();
    } else if (act === "stop" && row)
      stopUpload(job.id, row.press).then(
        (reply) => {
          if (reply.outcome === "not-kept") p.say({ text: uploadNotKept, fault: true });
        },
        () => {},
      );
  };

  const menuRows = (): MenuRow[] => {
    const rows: MenuRow[] = [];
    for (const r of writeMenuRows({ canWrite, canReset, uploading, dimmed, stopping: row?.stopping ?? false, again })) {
      rows.push({ kind: "item", title: r.title, enabled: r.enabled, subtitle: r.reason, choose: () => choose(r.act) });
      if (r.act === "stop" || r.act === "again") rows.push({ kind: "separator" });
    }
    return rows;
  };

  // An ask from outside the page, acted on once (see `askedUploadPress`).
  const uploadAsked = p.uploadAsked ?? 0;
  const actedOn = useRef(0);
  const askedPress = askedUploadPress({ photosRead: sheet !== null, atRest, plan: freshness, blocked });
  useEffect(() => {
    if (uploadAsked === 0) {
      actedOn.current = 0;
      return;
    }
    if (uploadAsked === actedOn.current || askedPress === null) return;
    actedOn.current = uploadAsked;
    if (askedPress === "explain") setOpen("explain");
    else p.onUpload();
    p.uploadAskedDone?.();
  }, [uploadAsked, askedPress, p]);

  const press = () => {
    const what = facePress(face);
    if (what === "confirm") p.onUpload();
    else if (what === "explain") setOpen("explain");
    else p.onShowUploads?.();
  };

  const words = faceWords(face, provider);
  const symbol = faceSymbol(face);
  const control = (
    <div role="group" className={faceAccented(face) ? `combo accent ${face.face}` : `combo ${face.face}`}>
      <button
        type="button"
        className="combo-face"
        aria-label={words}
        title={words}
        aria-describedby={blocked ? "up-held-says" : undefined}
        onClick={press}
      >
        {symbol ? (
          <SystemSymbol name={symbol} />
        ) : (
          face.face === "uploading" && (
            <span className="up-progress uploading" aria-hidden="true">
              <SystemSymbol name="arrow.up" />
              <span className="up-bar">
                <span className="up-bar-fill" style={{ width: `${Math.min(1, Math.max(0, face.fraction)) * 100}%` }} />
              </span>
            </span>
          )
        )}
        <span className="combo-words">{words}</span>
      </button>
      <button
        type="button"
        className="combo-arrow"
        aria-label={finishLabels.moreWays}
        title={finishLabels.moreWays}
        aria-haspopup="menu"
        onClick={(e) => {
          if (atRest && freshness === "failed") setRetry((n) => n + 1);
          void popUpUnder(e.currentTarget, menuRows());
        }}
      >
        <SystemSymbol name="chevron.down" />
      </button>
    </div>
  );

  const heldBand = blocked ? (
    <details className="calib look up-held" open aria-labelledby="up-held-title">
      <summary>
        <SystemSymbol name="chevron.right" className="disclosure" />
        <span id="up-held-title">{finishLabels.notReady}</span>
        <span className="tally attention">
          <SystemSymbol name="exclamationmark.triangle.fill" />
          {thingsToSettleWords(blockerSays.length)}
        </span>
      </summary>
      <div className="up-held-says" id="up-held-says">
        {blockerSays.map((s, i) => (
          <p key={i}>{s}</p>
        ))}
      </div>
    </details>
  ) : null;

  const message = commitMessage(state, job.id, folder);
  const messageLine = message ? (
    <CommitResultLine
      said={message.said}
      onDismiss={message.dismissable ? () => commits.dismiss() : undefined}
      onRescan={() => {
        p.scans.rescan(job.id);
        commits.dismiss();
      }}
    />
  ) : null;

  const close = () => setOpen(null);
  const overRecord = plan?.overCodeLimit ?? null;
  const toWrite = plan?.codeFrames ?? 0;
  const questionIds = [
    ...(overRecord ? ["commit-over-code-limit-title", "commit-over-code-limit-says"] : []),
    "commit-question-says",
    ...(tool ? ["commit-question-tool"] : []),
    ...(waitingQuestionWords(waiting) ? ["commit-question-waiting"] : []),
    ...(waiting.grouped > 0 ? ["commit-question-groups"] : []),
  ];
  const sheets = (
    <>
      <SaysSheet
        id="not-ready-sheet"
        open={open === "explain"}
        title={notReadyTitleWords(job.lead)}
        says={blockerSays}
        onClose={close}
      />
      <SaysSheet
        id="over-code-limit-sheet"
        open={open === "over-code-limit"}
        title={overCodeLimitTitle}
        says={overRecord ? overCodeLimitWords(overRecord) : []}
        onClose={close}
      >
        {overRecord && <OverLimitPhotos record={overRecord} labelledBy="over-code-limit-sheet-title" />}
      </SaysSheet>
      <ConfirmSheet
        id="commit-question"
        open={open === "commit"}
        question={commitQuestionWords(toWrite, folderName, plan?.toReset ?? 0, true)}
        answer={toWrite === 0 ? commitLabels.removeCodes : commitLabels.writeCodes}
        destructive={false}
        describedBy={questionIds.join(" ")}
        onConfirm={() => {
          close();
          void commits.commit(job.id, args);
        }}
        onCancel={close}
      >
        {overRecord && (
          <div className="over-code-limit">
            <h3 id="commit-over-code-limit-title">
              <SystemSymbol name="exclamationmark.triangle.fill" />
              {overCodeLimitTitle}
            </h3>
            <div className="over-code-limit-says" id="commit-over-code-limit-says">
              {overCodeLimitWords(overRecord).map((s, i) => (
                <p key={i}>{s}</p>
              ))}
            </div>
            <OverLimitPhotos record={overRecord} labelledBy="commit-over-code-limit-title" />
          </div>
        )}
        <p id="commit-question-says">{commitQuestionBody(device)}</p>
        {folder && (
          <details>
            <summary>Source paths</summary>
            <p className="source-path copyable">{folder}</p>
          </details>
        )}
        {tool && <p id="commit-question-tool">{commitManualWords(tool)}</p>}
        {waitingQuestionWords(waiting) && <p id="commit-question-waiting">{waitingQuestionWords(waiting)}</p>}
        {waiting.grouped > 0 && <p id="commit-question-groups">{groupPhotosCommitWords(waiting.grouped, provider)}</p>}
      </ConfirmSheet>
      <ConfirmSheet
        id="reset-question"
        open={open === "restore"}
        question={resetQuestionWords(committed)}
        answer={commitLabels.reset}
        onConfirm={() => {
          close();
          void commits.restore(job.id, args);
        }}
        onCancel={close}
      >
        <p>{resetQuestionBody}</p>
      </ConfirmSheet>
    </>
  );
  return { control, band: heldBand, message: messageLine, sheets, waiting, phoneName: devices };
}

// The commit's message line: its sentence, a rescan when it asks for one,
// and its per-photo details under a disclosure.
export function CommitResultLine({
  said,
  onDismiss,
  onRescan,
}: {
  said: CommitSaidLike;
  onDismiss?: () => void;
  onRescan: () => void;
}) {
  const id = useId();
  return (
    <div className="commit-result">
      <MessageLine
        id={id}
        said={said}
        onDismiss={onDismiss}
        act={said.rescan ? { label: commitResultLabels.rescan, onPress: onRescan } : undefined}
      />
      {said.details.length > 0 && (
        <details>
          <summary id={`${id}-details`}>{commitResultLabels.details}</summary>
          <ul tabIndex={0} aria-labelledby={`${id}-details`}>
            {said.details.map((d, i) => (
              <li key={i}>{d}</li>
            ))}
          </ul>
        </details>
      )}
    </div>
  );
}
type CommitSaidLike = Said & { details: string[]; rescan: boolean };

function OverLimitPhotos({ record, labelledBy }: { record: OverCodeLimit; labelledBy: string }) {
  const list = useRef<HTMLUListElement>(null);
  const [overflows, setOverflows] = useState(false);
  const measure = useCallback(() => {
    const l = list.current;
    if (l) setOverflows(l.scrollHeight > l.clientHeight);
  }, []);
  useEffect(() => {
    const l = list.current;
    if (!l || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(measure);
    watch.observe(l);
    return () => watch.disconnect();
  }, [measure]);
  return (
    <ul
      className="over-limit-photos"
      role="list"
      aria-labelledby={labelledBy}
      ref={list}
      tabIndex={overflows ? 0 : undefined}
    >
      {record.photos.map((photo) => (
        <li key={photo.frame}>{overLimitPhotoWords(lastPathPart(photo.frame), photo.named)}</li>
      ))}
    </ul>
  );
}

// A modal sheet of sentences with one "OK".
function SaysSheet({
  id,
  open,
  title,
  says,
  onClose,
  children,
}: {
  id: string;
  open: boolean;
  title: string;
  says: string[];
  onClose: () => void;
  children?: ReactNode;
}) {
  const dialog = useRef<HTMLDialogElement>(null);
  const ok = useRef<HTMLButtonElement>(null);
  useModalSheet(dialog, open, () => ok.current?.focus());
  return (
    <dialog
      ref={dialog}
      className="sheet asking"
      aria-labelledby={`${id}-title`}
      aria-describedby={`${id}-says`}
      onClose={() => open && onClose()}
      onCancel={(e) => {
        e.preventDefault();
        onClose();
      }}
    >
      <div className="sheet-body">
        <h2 id={`${id}-title`}>{title}</h2>
        <div className="sheet-says" id={`${id}-says`}>
          {says.map((s, i) => (
            <p key={i}>{s}</p>
          ))}
          {children}
        </div>
        <div className="ways">
          <button type="button" className="primary" ref={ok} onClick={onClose}>
            {finishLabels.ok}
          </button>
        </div>
      </div>
    </dialog>
  );
}
