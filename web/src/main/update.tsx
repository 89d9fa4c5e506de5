// The update offer the main window holds: what the last check told, an
// install under way with its step, or an install refused; and the lines it
// draws in the three places the window puts it.

import { useCallback, useRef, useState } from "react";
import { events, installUpdate } from "../ipc/bindings";
import { hear, useEvents } from "../ipc/useEvents";
import { SystemSymbol } from "../elements/SystemSymbol";
import { MessageLine } from "../elements/elements";
import { updateMenu } from "../diagnostics/words";
import { megabytesWords, type Said } from "../words";
import type * as wire from "../ipc/bindings";

export type CheckOutcome = wire.CheckOutcome;
export type UpdateStep = wire.UpdateStep;
export type InstallRefusal = wire.InstallRefusal;
export type Installed = wire.Installed;

export type Offer =
  | { state: "told"; outcome: CheckOutcome }
  | { state: "installing"; version: string; step: UpdateStep | null }
  | { state: "refused"; version: string; refusal: InstallRefusal };

export const updateLabels = Object.freeze({
  install: "Install",
  notNow: "Not Now",
  heading: "This build",
  version: "Version",
  updates: "Updates",
});

export function updateOutcomeWords(outcome: CheckOutcome): Said {
  switch (outcome.outcome) {
    case "available":
      return {
        text: `Zev ${outcome.version} is available. Installing it downloads the new version, then quits and reopens Zev.`,
        fault: false,
      };
    case "up-to-date":
      return { text: "Zev is up to date.", fault: false };
    case "could-not-check":
      return {
        text: `Could not check for a newer version of Zev. Try again from the ${updateMenu()} menu once you are online.`,
        fault: false,
      };
  }
}

export function updateRefusalWords(refusal: InstallRefusal): Said {
  switch (refusal) {
    case "nothing-to-install":
      return {
        text: `There is nothing to install. Check for a newer version again from the ${updateMenu()} menu.`,
        fault: true,
      };
    case "a-scan-is-running":
      return {
        text: "Zev is busy with photos: scanning, writing codes, uploading, or finishing a job. Install once that is done.",
        fault: false,
      };
    case "could-not-download":
      return {
        text: "The new version could not be downloaded, so nothing has changed. Check your connection and try again.",
        fault: true,
      };
    case "could-not-install":
      return {
        text:
          "The new version was downloaded but could not be put in place. Try again; if it keeps failing, drag Zev " +
          "into your Applications folder and open it from there.",
        fault: true,
      };
  }
}

export function updateStepWords(step: UpdateStep | null, version: string): string {
  if (step === null) return `Downloading Zev ${version}…`;
  if (step.step === "installing") return `Installing Zev ${version}… Zev will quit and reopen in a moment.`;
  if (step.total === null) return `Downloading Zev ${version}… ${megabytesWords(step.downloaded)} so far`;
  return `Downloading Zev ${version}… ${megabytesWords(step.downloaded)} of ${megabytesWords(step.total)}`;
}

export const updateWaitsForDownloadWords = "It can be installed once the job being downloaded has finished.";

// What an "update-checked" does to the offer: an install under way keeps it.
export function toldOffer(offer: Offer | null, outcome: CheckOutcome): Offer | null {
  return offer?.state === "installing" ? offer : { state: "told", outcome };
}

// What an install's answer does to the offer: a refusal or a failed call
// lands only while the offer is still that version's install.
export function installedOffer(offer: Offer | null, version: string, reply: Installed | "failed"): Offer | null {
  if (offer?.state !== "installing" || offer.version !== version) return offer;
  if (reply === "failed") return { state: "told", outcome: { outcome: "available", version } };
  if (reply.outcome === "refused") return { state: "refused", version, refusal: reply.detail.refusal };
  return offer;
}

export type UpdateOffer = {
  offer: Offer | null;
  install: (version: string) => void;
  notNow: () => void;
};

export function useUpdateOffer(say: (said: Said) => void): UpdateOffer {
  const [offer, setOffer] = useState<Offer | null>(null);
  const held = useRef<Offer | null>(null);
  held.current = offer;
  useEvents([
    hear(events.updateChecked, (e) => {
      const outcome: CheckOutcome = e.payload.outcome;
      say(updateOutcomeWords(outcome));
      setOffer((o) => toldOffer(o, outcome));
    }),
    hear(events.updateProgress, (e) => {
      const step: UpdateStep = e.payload.step;
      setOffer((o) => (o?.state === "installing" ? { ...o, step } : o));
    }),
  ]);
  const install = useCallback(
    (version: string) => {
      setOffer({ state: "installing", version, step: null });
      installUpdate().then(
        (reply) => {
          const installed = reply;
          if (installed.outcome === "refused") say(updateRefusalWords(installed.detail.refusal));
          setOffer((o) => installedOffer(o, version, installed));
        },
        () => setOffer((o) => installedOffer(o, version, "failed")),
      );
    },
    [say],
  );
  const notNow = useCallback(() => setOffer(null), []);
  return { offer, install, notNow };
}

// The offer line: the sentence, the wait for a running download, Install
// (held back while a roster download runs) and Not Now.
function OfferLine({
  said,
  version,
  update,
  downloading,
}: {
  said: Said;
  version: string;
  update: UpdateOffer;
  downloading: boolean;
}) {
  return (
    <p className={said.fault ? "message fault update-offer" : "message notice update-offer"}>
      <SystemSymbol name={said.fault ? "exclamationmark.triangle.fill" : "info.circle"} className="sigil" />
      {said.text}
      {downloading && ` ${updateWaitsForDownloadWords}`}
      <button type="button" className="act" disabled={downloading} onClick={() => update.install(version)}>
        {updateLabels.install}
      </button>
      <button type="button" className="act" onClick={update.notNow}>
        {updateLabels.notNow}
      </button>
    </p>
  );
}

export type OfferPlace = "offering" | "window" | "waiting";

// The one renderer, placed three times.
export function UpdateOfferLine({
  place,
  update,
  downloading,
}: {
  place: OfferPlace;
  update: UpdateOffer;
  downloading: boolean;
}) {
  const offer = update.offer;
  if (offer === null) return null;
  if (offer.state === "installing") {
    if (place === "offering") return null;
    return (
      <p className="message notice update-offer" aria-live="polite">
        <span className="spinner" />
        {updateStepWords(offer.step, offer.version)}
      </p>
    );
  }
  if (offer.state === "told") {
    if (offer.outcome.outcome === "available") {
      if (place !== "offering") return null;
      return (
        <OfferLine
          said={updateOutcomeWords(offer.outcome)}
          version={offer.outcome.version}
          update={update}
          downloading={downloading}
        />
      );
    }
    if (place === "offering") return null;
    return <MessageLine said={updateOutcomeWords(offer.outcome)} onDismiss={update.notNow} />;
  }
  if (place === "offering") return null;
  if (place === "window")
    return (
      <OfferLine
        said={updateRefusalWords(offer.refusal)}
        version={offer.version}
        update={update}
        downloading={downloading}
      />
    );
  return <MessageLine said={updateRefusalWords(offer.refusal)} />;
}
