// The scan's part of a job's page: where the job's scan stands (from the
// page's photo sheet, or this page's running scan), the drop well or scan band
// with their acts, the runner's last sentence for this job, the cancel
// question, the Photo Folders sheet and the folders dropped on the window.

import { useCallback, useEffect, useRef, useState } from "react";
import { ConfirmSheet } from "../elements/sheets";
import { MessageLine } from "../elements/elements";
import { bandOf, type Band, type ScanRunner, type ScanState } from "./runner";
import { DropOverlay, ScanBand, useFolderDrop } from "./ScanBand";
import { FoldersButton, FoldersSheet } from "./FoldersSheet";
import { cancelScanWords, scanLabels } from "./words";

// `sheet` is where the job's scan stands as the page's own read of the photo
// sheet gives it (null before the first answer), `reading` whether a read of
// it is under way and `reread` asks the page to read it again. `cancelAsked`
// counts the asks to cancel from elsewhere on the page (the inspector's
// Cancel); each new count opens the cancel question.
export function JobScan({
  job,
  runner,
  sheet,
  reading,
  reread,
  cancelAsked = 0,
}: {
  job: number;
  runner: ScanRunner;
  sheet: ScanState | null;
  reading: boolean;
  reread: () => void;
  cancelAsked?: number;
}) {
  const [asking, setAsking] = useState(false);
  useEffect(() => {
    if (cancelAsked > 0) setAsking(true);
  }, [cancelAsked]);
  const [folders, setFolders] = useState(false);
  const drawn = useRef<Band>({ kind: "no-folder" });
  const runsHere = runner.running !== null && runner.running.job === job;

  // While the sheet is read again after a scan the band last drawn stays,
  // so it does not flicker.
  const band =
    !runsHere && reading && drawn.current.kind !== "no-folder" ? drawn.current : bandOf(job, runner.running, sheet);
  drawn.current = band;

  const bind = useCallback((paths: string[]) => runner.bind(job, paths), [runner, job]);
  const drop = useFolderDrop(bind);
  const last = runner.last !== null && runner.last.job === job ? runner.last.said : null;
  const cancelBand = band.kind === "scanning" || band.kind === "paused" ? band : null;

  return (
    <div className="job-scan">
      <ScanBand
        band={band}
        acts={{
          choose: () => runner.choose(job),
          resume: () => runner.resume(job),
          pause: () => runner.pause(job),
          cancel: () => setAsking(true),
        }}
      />
      {last && <MessageLine said={last} onDismiss={runner.dismiss} />}
      {sheet !== null && sheet.folder !== null && (
        <div className="folder-row">
          <FoldersButton onOpen={() => setFolders(true)} />
        </div>
      )}
      <FoldersSheet job={job} open={folders} onClose={() => setFolders(false)} onAdd={() => runner.change(job)} />
      <ConfirmSheet
        id="cancel-scan"
        open={asking}
        question={scanLabels.cancelQuestion}
        answer={scanLabels.cancelScan}
        cancel={scanLabels.keepScanning}
        onConfirm={() => {
          setAsking(false);
          void runner.cancel(job).then((reply) => {
            if (reply && (reply.outcome === "canceled" || reply.outcome === "canceled-and-kept")) reread();
          });
        }}
        onCancel={() => setAsking(false)}
      >
        {cancelBand && <p>{cancelScanWords(cancelBand.done, cancelBand.kept, cancelBand.cancelTakesOff)}</p>}
      </ConfirmSheet>
      {drop.hovering && <DropOverlay paths={drop.paths} />}
    </div>
  );
}
