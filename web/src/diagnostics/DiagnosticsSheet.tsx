// The Diagnostics sheet: the state of this build and this machine, to read
// and copy for the support team. Every value is a plain reading worded in
// ./words; only the scan fault is the back end's own words.

import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";

import { diagnostics, events, peerFiles, setAsideUploadRecord, uploads, type DirectoryReading } from "../ipc/bindings";
import type { UploadsShown } from "../jobs/uploads";
import { SystemSymbol } from "../elements/SystemSymbol";
import { useModalSheet } from "../elements/sheets";
import { hear, listenAll, useEvents } from "../ipc/useEvents";
import { platformWords, type Said } from "../words";
import {
  colleaguesDetail,
  colleaguesWords,
  keyStanding,
  noUploadWords,
  rereadRows,
  setAsideWords,
  startedRows,
  uploadRowReading,
  uploadsElsewhereWords,
  uploadsLabels,
  uploadsQueueWords,
  peersFootnote,
  peersHeldReadings,
  peersLabels,
  peersLastPassReadings,
  peersRefreshedWords,
  pendingUsageWords,
  retentionWords,
  scanCountsReading,
  signsAsReading,
  updateCheckingWords,
  type Diagnostics,
  type PeersState,
  type Reading,
} from "./words";

// What the window root holds of the report.
export type Readout = { state: "ok"; report: Diagnostics } | { state: "refused" } | { state: "pending" };

function Rows({ rows }: { rows: Reading[] }) {
  return (
    <dl>
      {rows.map((row, i) => {
        const spoken = row.saidLabel !== undefined || row.saidValue !== undefined;
        return (
          <div className="service-row" key={`${row.label}-${i}`}>
            <dt aria-hidden={spoken || undefined}>{row.label}</dt>
            <dd>
              <code aria-hidden={spoken || undefined}>{row.value}</code>
              {spoken && <span className="said">{`${row.saidLabel ?? row.label}: ${row.saidValue ?? row.value}`}</span>}
              {row.detail && <span className="detail copyable">{row.detail}</span>}
            </dd>
          </div>
        );
      })}
    </dl>
  );
}

function Section({
  id,
  heading,
  children,
  action,
}: {
  id: string;
  heading: string;
  children: ReactNode;
  action?: ReactNode;
}) {
  return (
    <section aria-labelledby={id}>
      <h3 id={id}>{heading}</h3>
      {action}
      {children}
    </section>
  );
}

function Peers({
  peers,
  device,
  nowMs,
  refreshing,
  onRefresh,
}: {
  peers: PeersState;
  device: string;
  nowMs: number;
  refreshing: boolean;
  onRefresh: () => void;
}) {
  return (
    <Section
      id="peers-heading"
      heading={peersLabels.heading}
      action={
        <button type="button" className="secondary" disabled={refreshing} onClick={onRefresh}>
          {refreshing ? peersLabels.refreshing : peersLabels.refresh}
        </button>
      }
    >
      <Rows rows={peersHeldReadings(peers)} />
      {peers.state === "read" && (
        <>
          <p className="tagline">{peersLabels.lastPass}</p>
          <Rows rows={peersLastPassReadings(peers.readout, nowMs, device)} />
        </>
      )}
      <p className="footnote">{peersFootnote(device)}</p>
    </Section>
  );
}

function Report({ report, device, nowMs }: { report: Diagnostics; device: string; nowMs: number }) {
  const updates = updateCheckingWords(report.updates);
  const retention = retentionWords(report.retention, device);
  return (
    <>
      <Section id="build-heading" heading="This build">
        <Rows
          rows={[
            { label: "Version", value: report.appVersion },
            { label: "Updates", value: updates.value, detail: updates.detail },
          ]}
        />
      </Section>
      <Section id="services-heading" heading="This build talks to">
        <Rows rows={[{ label: "Service", value: report.apiUrl }]} />
      </Section>
      <Section id="hardware-heading" heading={`This ${device}`}>
        <Rows
          rows={[
            signsAsReading(report.deviceKey, device),
            {
              label: "Names tidied up at launch",
              value: retention.text,
              detail: `jobs you have finished lose their names from this ${device}`,
            },
            {
              label: "Names for other cameras",
              value: colleaguesWords(report.colleagues),
              detail: colleaguesDetail(report.colleagues, nowMs),
            },
            {
              label: "Job counts to upload",
              value: pendingUsageWords(report.pendingUsage),
              detail: "sent to Zev after each commit",
            },
          ]}
        />
      </Section>
    </>
  );
}

function Scans({ report }: { report: Diagnostics }) {
  return (
    <Section id="scans-heading" heading="Reading photo folders">
      {report.scans.length === 0 ? (
        <p className="footnote">No job has been pointed at a folder</p>
      ) : (
        <Rows rows={report.scans.map((scan) => scanCountsReading(scan))} />
      )}
      <Rows
        rows={[{ label: "Last thing that could not be kept", value: report.lastScanFault ?? "nothing refused yet" }]}
      />
    </Section>
  );
}

// The uploads section: asked when the sheet opens and again on every
// "uploads-changed" while it is open, keeping only the latest answer; drawn
// once the first answer has come.
function Uploads({ device, say }: { device: string; say: (said: Said) => void }) {
  const [board, setBoard] = useState<UploadsShown | null>(null);
  useEffect(() => {
    let current = true;
    let asked = 0;
    let landed = 0;
    const read = () => {
      const n = ++asked;
      uploads().then(
        (reply) => {
          if (!current || n <= landed) return;
          landed = n;
          setBoard(reply);
        },
        () => {},
      );
    };
    read();
    const stop = listenAll([hear(events.uploadsChanged, () => read())]);
    return () => {
      current = false;
      stop();
    };
  }, []);
  if (board === null) return null;
  const elsewhere = uploadsElsewhereWords(board.elsewhere);
  const setAside = (job: number) =>
    setAsideUploadRecord(job).then(
      (reply) => say(setAsideWords(reply)),
      () => {},
    );
  return (
    <Section id="uploads-heading" heading={uploadsLabels.heading}>
      <Rows
        rows={[
          { label: uploadsLabels.queue, value: uploadsQueueWords(board.queue) },
          ...(elsewhere ? [{ label: uploadsLabels.elsewhere, value: elsewhere }] : []),
          ...startedRows(board.started),
          ...rereadRows(board.rereads),
        ]}
      />
      {board.rows.length === 0 ? (
        <p className="footnote">{noUploadWords(device)}</p>
      ) : (
        board.rows.map((row) => (
          <div className="upload-reading" key={`${row.job}-${row.press}`}>
            <Rows rows={[uploadRowReading(row)]} />
            {row.standing.standing === "unreadable" && (
              <button type="button" className="secondary set-aside" onClick={() => void setAside(row.job)}>
                {uploadsLabels.setAside}
              </button>
            )}
          </div>
        ))
      )}
    </Section>
  );
}

function Standing({ said }: { said: Said }) {
  return (
    <p className={said.fault ? "reading refused" : "reading fine"}>
      <SystemSymbol name={said.fault ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"} />
      {said.text}
    </p>
  );
}

export function DiagnosticsSheet({
  readout,
  peers,
  device,
  open,
  say,
  onRefreshPeers,
  onClose,
}: {
  readout: Readout;
  peers: PeersState;
  device: string;
  open: boolean;
  say: (said: Said) => void;
  onRefreshPeers: () => void;
  onClose: () => void;
}) {
  const dialog = useRef<HTMLDialogElement>(null);
  const done = useRef<HTMLButtonElement>(null);
  useModalSheet(dialog, open, () => done.current?.focus());
  // Ages stay current while the sheet is open.
  const [nowMs, setNowMs] = useState(() => Date.now());
  useEffect(() => {
    if (!open) return;
    setNowMs(Date.now());
    const clock = window.setInterval(() => setNowMs(Date.now()), 30_000);
    return () => window.clearInterval(clock);
  }, [open]);
  const peersSection = (
    <Peers
      peers={peers}
      device={device}
      nowMs={nowMs}
      refreshing={peers.state === "pending"}
      onRefresh={onRefreshPeers}
    />
  );
  return (
    <dialog
      ref={dialog}
      className="sheet"
      aria-labelledby="diagnostics-heading"
      onClose={() => open && onClose()}
      onCancel={(e) => {
        e.preventDefault();
        onClose();
      }}
    >
      <div className="sheet-body">
        <div className="sheet-head">
          <h2 id="diagnostics-heading">Diagnostics</h2>
          <button type="button" className="quiet" ref={done} onClick={onClose}>
            Done
          </button>
        </div>
        {readout.state === "ok" && (
          <>
            <Report report={readout.report} device={device} nowMs={nowMs} />
            {peersSection}
            <Scans report={readout.report} />
            {open && <Uploads device={device} say={say} />}
            <Standing said={keyStanding(readout.report, device)} />
          </>
        )}
        {readout.state === "refused" && (
          <>
            <p className="lone refused">
              Zev could not put this readout together. Quitting and opening it again is worth trying first.
            </p>
            {peersSection}
          </>
        )}
        {readout.state === "pending" && (
          <>
            <p className="lone pending">
              {`Waiting for the ${platformWords().keychain}.` +
                (platformWords().keychainMayAsk ? " It may be asking you for permission behind this window." : "")}
            </p>
            {peersSection}
          </>
        )}
      </div>
    </dialog>
  );
}

// The window root's hold on the report: asked whenever the sheet opens, from
// the menu's "open-diagnostics" or a fault's "Open Diagnostics" (a refused
// key then shows as the window's fault line too); the other cameras are
// asked when it opens and on Refresh.
export function useDiagnostics(device: string, say: (said: Said) => void) {
  const [open, setOpen] = useState(false);
  const [readout, setReadout] = useState<Readout>({ state: "pending" });
  const [peers, setPeers] = useState<PeersState>({ state: "pending" });
  const asked = useRef(0);
  const peersAsked = useRef(0);
  // The last colleague directory `refresh_directory` answered, with the
  // number of the report read last asked when it came.
  const directory = useRef<{ reading: Diagnostics["colleagues"]; asked: number } | null>(null);

  // Reads the report; answers whether it was read. A directory answered
  // while the report was on its way is the fresher of the two.
  const read = useCallback((): Promise<boolean> => {
    const n = ++asked.current;
    return diagnostics().then(
      (r) => {
        if (n === asked.current) {
          if (r.status !== "ok") setReadout({ state: "refused" });
          else {
            const report = r.data;
            const fresher =
              directory.current !== null && directory.current.asked >= n ? directory.current.reading : null;
            setReadout({ state: "ok", report: fresher ? { ...report, colleagues: fresher } : report });
          }
        }
        return r.status === "ok";
      },
      () => {
        if (n === asked.current) setReadout({ state: "refused" });
        return false;
      },
    );
  }, []);
  const readPeers = useCallback(
    (refreshed: boolean) => {
      const n = ++peersAsked.current;
      setPeers({ state: "pending" });
      peerFiles().then(
        (readout) => {
          if (n !== peersAsked.current) return;
          const next: PeersState = { state: "read", readout };
          setPeers(next);
          if (refreshed) say(peersRefreshedWords(next, device));
        },
        () => {
          if (n !== peersAsked.current) return;
          setPeers({ state: "refused" });
          if (refreshed) say(peersRefreshedWords({ state: "refused" }, device));
        },
      );
    },
    [device, say],
  );
  // A directory `refresh_directory` answered replaces the report's.
  const colleagues = useCallback((answered: DirectoryReading) => {
    const reading = answered;
    directory.current = { reading, asked: asked.current };
    setReadout((r) => (r.state === "ok" ? { state: "ok", report: { ...r.report, colleagues: reading } } : r));
  }, []);
  const show = useCallback(() => {
    setOpen(true);
    void read();
    readPeers(false);
  }, [read, readPeers]);

  useEvents([hear(events.openDiagnostics, () => show())]);

  const fault = readout.state === "ok" ? keyStanding(readout.report, device) : null;
  const sheet = (
    <DiagnosticsSheet
      readout={readout}
      peers={peers}
      device={device}
      open={open}
      say={say}
      onRefreshPeers={() => readPeers(true)}
      onClose={() => setOpen(false)}
    />
  );
  return { sheet, show, read, colleagues, fault: fault && fault.fault ? fault : null };
}
