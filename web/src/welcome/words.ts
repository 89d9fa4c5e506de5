// The words of the application's own life: the update offer and its
// progress, the settings window's choices, the welcome, the tips and the
// practice photo day. Every sentence is made here from the back end's words
// (kebab-case tags and values); a tag this page does not know is refused by
// its table at the type level and falls back to a fault sentence at run time.

import { megabytesWords, platformWords, practiceCouldNotOpenWords, type Said } from "../words";
import { subjectsLabels } from "../job/words";
import { moveLabels, nearbyWords } from "../ops/words";
import { uploadToWords } from "../uploadsheet/words";
import type * as wire from "../ipc/bindings";

export { practiceCouldNotOpenWords };

// The menu that holds Check for Updates…: the application menu on macOS,
// Help elsewhere.
export function updateMenuName(): string {
  return platformWords().platform === "mac" ? "Zev" : "Help";
}

// ---------------------------------------------------------------- updates

export const updateLabels = Object.freeze({
  install: "Install",
  notNow: "Not Now",
  heading: "This build",
  version: "Version",
  updates: "Updates",
});

export type CheckOutcome = wire.CheckOutcome;
export type InstallRefusal = wire.InstallRefusal;
export type UpdateStep = wire.UpdateStep;
export type UpdateChecking = wire.UpdateChecking;

export const checkOutcomes = [
  "available",
  "up-to-date",
  "could-not-check",
] as const satisfies readonly wire.CheckOutcome["outcome"][];
export const installRefusals: readonly InstallRefusal[] = [
  "nothing-to-install",
  "a-scan-is-running",
  "could-not-download",
  "could-not-install",
];

export function updateOutcomeWords(outcome: CheckOutcome): Said {
  switch (outcome.outcome) {
    case "available":
      return {
        text: `Zev ${outcome.version} is available. Installing it downloads the new version, then quits and reopens Zev.`,
        fault: false,
      };
    case "up-to-date":
      return { text: "Zev is up to date.", fault: false };
    default:
      return {
        text: `Could not check for a newer version of Zev. Try again from the ${updateMenuName()} menu once you are online.`,
        fault: false,
      };
  }
}

const refusalTable: Record<InstallRefusal, (menu: () => string) => Said> = {
  "nothing-to-install": (menu) => ({
    text: `There is nothing to install. Check for a newer version again from the ${menu()} menu.`,
    fault: true,
  }),
  "a-scan-is-running": () => ({
    text: "Zev is busy with photos: scanning, writing codes, uploading, or finishing a job. Install once that is done.",
    fault: false,
  }),
  "could-not-download": () => ({
    text: "The new version could not be downloaded, so nothing has changed. Check your connection and try again.",
    fault: true,
  }),
  "could-not-install": () => ({
    text: "The new version was downloaded but could not be put in place. Try again; if it keeps failing, drag Zev into your Applications folder and open it from there.",
    fault: true,
  }),
};

export function updateRefusalWords(refusal: InstallRefusal): Said {
  return (refusalTable[refusal] ?? refusalTable["could-not-install"])(updateMenuName);
}

export function updateStepWords(step: UpdateStep | null, version: string): string {
  const lead = `Downloading Zev ${version}…`;
  if (step === null) return lead;
  if (step.step === "installing") return `Installing Zev ${version}… Zev will quit and reopen in a moment.`;
  if (step.total === null) return `${lead} ${megabytesWords(step.downloaded)} so far`;
  return `${lead} ${megabytesWords(step.downloaded)} of ${megabytesWords(step.total)}`;
}

export const updateWaitsForDownloadWords = "It can be installed once the job being downloaded has finished.";

export function updateCheckingWords(checking: UpdateChecking): { value: string; detail: string } {
  switch (checking.state) {
    case "checks":
      return {
        value: checking.endpoint,
        detail: `checked at launch, and from Check for Updates… in the ${updateMenuName()} menu`,
      };
    case "dev-pinned":
      return {
        value: "not checked",
        detail: "this build points at development services, and an update would move it to the production ones",
      };
    case "debug-build":
      return { value: "not checked", detail: "this is a debug build, which is never one somebody was handed" };
    default:
      return {
        value: "not checked",
        detail: "this build carries no key to verify a download against, so it was not made by the release script",
      };
  }
}

// ---------------------------------------------------------------- settings

export type AppIconRefusal = wire.AppIconRefusal;
export const appIconRefusals: readonly AppIconRefusal[] = ["not-shipped", "could-not-draw", "could-not-keep"];

// The app icon section's lede; only the platforms whose words let the icon
// change have one.
export function appIconLede(device: string): string {
  const { platform, dock, fileManager } = platformWords();
  if (platform === "mac") {
    return `The app icon Zev uses in the ${dock} while it is open. Everywhere else, such as ${fileManager} and the app switcher, keeps the default. Kept on this ${device} only.`;
  }
  return `The app icon Zev uses in the ${dock} and in its window while it is open. ${fileManager}, the Start menu and your shortcuts keep the default. Kept on this ${device} only.`;
}

export function appIconRefusalWords(refusal: AppIconRefusal): Said {
  const { dock, appDataFolder } = platformWords();
  switch (refusal) {
    case "not-shipped":
      return {
        text: `This copy of Zev does not carry that icon, so the ${dock} was left as it was. Reinstalling Zev brings it back.`,
        fault: true,
      };
    case "could-not-draw":
      return { text: `The ${dock} could not be asked to change, so it was left as it was. Try again.`, fault: true };
    default:
      return {
        text: `Your choice could not be saved, so the ${dock} was left as it was. Check that Zev can write to its own folder in ${appDataFolder} and try again.`,
        fault: true,
      };
  }
}

export function keepAwakeLabel(device: string): string {
  return `Keep this ${device} awake while uploading`;
}

export function keepAwakeNotKept(): Said {
  return {
    text: `Your choice could not be saved, so this setting was left as it was. Check that Zev can write to its own folder in ${platformWords().appDataFolder} and try again.`,
    fault: true,
  };
}

// What sleep does to uploads, as the keep-awake choice and the machine's lid
// make it.
export function sleepWords(keptAwake: boolean, hasLid: boolean, device: string): string {
  if (!keptAwake) return `Uploads stop if the ${device} goes to sleep.`;
  return hasLid
    ? "Uploads continue even if the screen turns off. Closing the lid stops it."
    : "Uploads continue even if the screen turns off.";
}

// ---------------------------------------------------------------- welcome and tips

export const welcomeLabels = Object.freeze({
  headline: "Less juggling names. More enjoying photo day.",
  replay: "Drop the teddy bear again",
  continue: "Continue",
});

export function welcomeWords(provider: string): string {
  return `Zev matches your photos to names, and shows you anything worth a second look, then uploads to ${provider}.`;
}

export const tipsLabels = Object.freeze({
  tip: "Tip",
  dismiss: "Dismiss Tip",
  openPractice: "Open Practice Photo Day",
});

export type Tip = wire.Tip;
export const tipNames: readonly Tip[] = ["folder", "attention", "correction", "matched", "finish"];

// The labels of other screens that the tips and lessons name, so that the
// sentences say what the screens show.
export const screenLabels = Object.freeze({
  notMatched: subjectsLabels.notMatched,
  nearbyTaps: nearbyWords.heading,
  removeName: moveLabels.removeName,
  moveTo: moveLabels.moveTo,
  uploadTo: uploadToWords,
});

// The text of a tip, or of the practice offer ("practice", which is no tip
// and cannot be retired). `waiting` is the number of photos needing judgment.
export function tipsWords(tip: Tip | "practice", provider: string, waiting: number): string {
  const { moveTo, removeName, notMatched, uploadTo } = screenLabels;
  switch (tip) {
    case "folder":
      return "Your original photos stay as they are while you review. Zev does not move them.";
    case "attention":
      return waiting === 1
        ? `This photo needs your judgment. Double-click it to see why, then give it a name with ${moveTo}, or drag it onto a name.`
        : `These photos need your judgment. Double-click one to see why, then give it a name with ${moveTo}, or drag it onto a name.`;
    case "correction":
      return `Gave a photo the wrong name? ${moveTo} moves it again, and ${removeName} puts it back under ${notMatched}.`;
    case "matched":
      return "Each name holds the photos taken after its tap on the phone. Pick a name to see its photos and taps.";
    case "finish":
      return `When every photo has a name, ${uploadTo(provider)} puts each one in its person's gallery.`;
    case "practice":
      return "Try a practice photo day with made-up names. It takes a few minutes.";
  }
}

// ---------------------------------------------------------------- practice

export const practiceLabels = Object.freeze({
  continue: "Continue",
  resume: "Resume",
  startOver: "Start Over",
  exit: "Exit Practice",
  lesson: "Lesson",
  close: "Close",
});

// The practice window's texts. The names are made up, and are the names the
// practice day's data uses.
export function practiceWords(provider: string, device: string) {
  const { notMatched, nearbyTaps, removeName, uploadTo } = screenLabels;
  return Object.freeze({
    title: "Practice photo day",
    standing: `Made-up names. Nothing you do in practice reaches your studio, your photos or ${provider}.`,
    step: (step: number, steps: number) => `Practice · Step ${step} of ${steps}`,
    intro: `On picture day at Willow Creek Elementary, Jordan Lee tapped each name on a phone just before taking that person's photos. On this ${device}, Zev reads those taps beside the photos in your folder, and puts each photo under the name tapped before it.`,
    match: "Pick Noah Williams in the list. Noah was tapped twice, so the photos from both times are under that name.",
    attention: `One photo is under ${notMatched}, at the top of the list. It was taken a moment before the next tap, too close to tell whose it is. Double-click that photo, or press Return on it, to see the details on the right.`,
    move: `Compare it with the other photos. It looks like Zara Ahmed's. Under ${nearbyTaps}, press Zara Ahmed.`,
    wrong: (name: string) => `That put it under ${name}, but it looks like Zara Ahmed's. Move it again, to Zara Ahmed.`,
    undo: `A photo can always be moved again. To take Zara Ahmed's name off, choose ${removeName}, which puts the photo back under ${notMatched}. Try it now.`,
    undoElsewhere: (name: string) => `That moved it to ${name}. To take the name off instead, choose ${removeName}.`,
    again: "Now give the photo Zara Ahmed's name again.",
    keys: "You can also work from the keyboard. The arrow keys move between names, Return goes into a name's photos, and Escape comes back out. Space shows a photo larger, and Space again puts it away.",
    finish: `When every photo has a name, the job is ready. Press ${uploadTo(provider)} at the top, and confirm. That puts each photo in its person's gallery. Nothing in practice is uploaded.`,
    done: "That is the practice photo day. Open it again any time from Learn Zev in the Help menu.",
    resume: "Pick up where you left off?",
    notInPractice: "This screen is not part of practice.",
    labels: practiceLabels,
  });
}

export const appWords = Object.freeze({
  updateLabels,
  updateOutcomeWords,
  updateRefusalWords,
  updateStepWords,
  updateWaitsForDownloadWords,
  updateCheckingWords,
  appIconLede,
  appIconRefusalWords,
  keepAwakeLabel,
  keepAwakeNotKept,
  sleepWords,
  welcomeLabels,
  welcomeWords,
  tipsLabels,
  tipsWords,
  practiceWords,
  practiceCouldNotOpenWords,
});
