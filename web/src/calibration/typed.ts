// A time read off a phone's screen by eye and typed: whether it can be
// placed on the camera's clock, where, and how it is sent.

const DAY_MS = 86_400_000;
const HALF_DAY_MS = DAY_MS / 2;

// Milliseconds into the day of "HH:MM" or "HH:MM:SS" (two digits each, a
// real time of day), or null. The back end refuses any other form, so the
// page does not offer to send one.
export function timeOfDayMs(text: string): number | null {
  const m = /^(\d\d):(\d\d)(?::(\d\d))?$/.exec(text);
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  const s = m[3] === undefined ? 0 : Number(m[3]);
  if (h > 23 || min > 59 || s > 59) return null;
  return ((h * 60 + min) * 60 + s) * 1000;
}

// The typed time on the calendar day (UTC, the camera's clock) of the shot,
// moved a day back or on when that puts it more than 12 hours away.
export function placeTypedTime(text: string, shotAtMs: number): number | null {
  const ofDay = timeOfDayMs(text);
  if (ofDay === null) return null;
  let placed = Math.floor(shotAtMs / DAY_MS) * DAY_MS + ofDay;
  if (placed - shotAtMs > HALF_DAY_MS) placed -= DAY_MS;
  else if (shotAtMs - placed > HALF_DAY_MS) placed += DAY_MS;
  return placed;
}

// The offset the typed time gives the camera, or null where it cannot be placed.
export function typedOffsetMs(text: string, shotAtMs: number): number | null {
  const placed = placeTypedTime(text, shotAtMs);
  return placed === null ? null : placed - shotAtMs;
}

// The time as the back end takes it: seconds added where only hours and
// minutes were typed.
export function sentTime(text: string): string {
  return /^\d\d:\d\d$/.test(text) ? `${text}:00` : text;
}

// The shot instant's time of day on the camera's clock, "HH:MM:SS".
export function shotTimeText(shotAtMs: number): string {
  const ms = ((shotAtMs % DAY_MS) + DAY_MS) % DAY_MS;
  const s = Math.floor(ms / 1000);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(s / 3600))}:${pad(Math.floor(s / 60) % 60)}:${pad(s % 60)}`;
}
