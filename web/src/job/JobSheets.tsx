// The job page's sheets over the grid: the question before a clock screen is
// dismissed, and the photo operations' Move, the question before hiding and
// the hidden photos.

import { ConfirmSheet } from "../elements/sheets";
import { dismissLabels, dismissQuestionWords } from "../calibration/words";
import type { ClockFormats } from "../words";
import type { GroupDestination } from "../ops/entries";
import { HiddenSheet, HideQuestionSheet, MoveSheet } from "../ops/Sheets";
import type { useOps } from "../ops/useOps";
import type { useDismiss } from "./useDismiss";
import type { Photo, SubjectRow, SubjectsView } from "./view";

const noDestinations: SubjectRow[] = [];
const noGroups: GroupDestination[] = [];

export function DismissQuestion({
  dismiss,
  formats,
}: {
  dismiss: ReturnType<typeof useDismiss>;
  formats: ClockFormats;
}) {
  const asking = dismiss.asking;
  return (
    <ConfirmSheet
      id="dismiss-screen-question"
      open={asking !== null}
      question={
        asking
          ? dismissQuestionWords(
              asking.camera,
              asking.shotAtMs === null ? null : formats.scanClock.format(new Date(asking.shotAtMs)),
            )
          : ""
      }
      answer={dismissLabels.answer}
      onConfirm={dismiss.confirm}
      onCancel={dismiss.cancel}
    >
      <p>{dismissLabels.body}</p>
    </ConfirmSheet>
  );
}

export function PhotoOpSheets({
  ops,
  sheetPhotos,
  view,
}: {
  ops: ReturnType<typeof useOps>;
  sheetPhotos: Photo[];
  view: SubjectsView | null;
}) {
  return (
    <>
      <MoveSheet
        photos={ops.moveSheet ? sheetPhotos.filter((p) => ops.moveSheet!.includes(p.id)) : null}
        destinations={view?.destinations ?? noDestinations}
        groups={view?.groups ?? noGroups}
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
    </>
  );
}
