// What the upload sheet reads off a survey: the scheme to show, the act it
// offers, the album tree's rows and how the keyboard walks them, and the
// storage bar's segments.

import type * as wire from "../ipc/bindings";
import type { Storage } from "./words";

export type FrameShown = wire.FrameShown;
export type Person = wire.PersonShown;
export type GroupPhotos = wire.GroupPhotosShown;
export type Album = wire.AlbumShown;
export type Scheme = wire.SchemeShown;
export type Ahead = wire.Ahead;
export type Survey = wire.UploadSheet;

export type Surveying = wire.Surveying;
export type UploadPressed = wire.UploadPressed;

// The uploads board's row of a job.
export type BoardRow = wire.UploadRow;

// Whether the last upload left photos behind: photos to fix, not uploaded
// or unconfirmed after it ended; to fix or failed after it was discarded.
export function leftSomething(row: BoardRow | null | undefined): boolean {
  if (!row) return false;
  const s = row.standing;
  if (s.standing === "ended") return s.toFix.length > 0 || s.notUploaded.length > 0 || s.unconfirmed.length > 0;
  if (s.standing === "discarded") return s.toFix.length > 0 || s.failed.length > 0;
  return false;
}

// The scheme whose fields are exactly `fields`, else the one the survey opens on.
export function schemeFor(survey: Survey, fields: readonly string[] | null): number {
  if (fields) {
    const at = survey.schemes.findIndex(
      (s) => s.fields.length === fields.length && s.fields.every((f, i) => f === fields[i]),
    );
    if (at >= 0) return at;
  }
  return Math.min(Math.max(0, survey.opensOn), Math.max(0, survey.schemes.length - 1));
}

export type ActLabel = "Upload" | "Upload…" | "Add to Queue" | "Add to Queue…";

// None when there is nothing to send, when it would not fit or would put
// photos into an album for everyone.
export function actLabel(survey: Survey, scheme: Scheme | undefined, left: boolean): ActLabel | null {
  if (!scheme) return null;
  if (survey.photos === 0) return null;
  if (scheme.changes === 0 && !left) return null;
  if (!scheme.fits) return null;
  if (scheme.intoEveryone.length > 0) return null;
  const ahead = (survey.ahead?.jobs ?? 0) > 0;
  const label = ahead ? "Add to Queue" : "Upload";
  return survey.selling ? `${label}…` : label;
}

export function overAlbumLimit(scheme: Scheme): boolean {
  return scheme.albums.some((a) => a.individual > 300);
}

// ---- Storage bar ----

export type Capacity = { used: string; ahead: string | null; upload: string; over: boolean };

const percent = (bytes: number, allowed: number) =>
  allowed <= 0 ? "0.00%" : `${Math.min(100, Math.max(0, (bytes / allowed) * 100)).toFixed(2)}%`;

export function capacity(storage: Storage, toSend: number, ahead: number, fits: boolean): Capacity {
  const after = Math.max(0, storage.free - ahead);
  const over = !fits || toSend > after;
  let upload = Math.min(toSend, after);
  if (over) upload = Math.max(upload, storage.allowed * 0.012);
  return {
    used: percent(storage.used, storage.allowed),
    ahead: ahead > 0 ? percent(Math.min(ahead, storage.free), storage.allowed) : null,
    upload: percent(upload, storage.allowed),
    over,
  };
}

// ---- Album tree ----

export function splitAlbums(albums: readonly Album[]): { fresh: Album[]; existing: Album[] } {
  const wholly = (a: Album) => a.photos > 0 && a.elsewhere >= a.photos;
  return {
    fresh: albums.filter((a) => !a.existing && !wholly(a)),
    existing: albums.filter((a) => a.existing || wholly(a)),
  };
}

export const GROUP_KEY = "\u0000group";
export const groupPhotosName = "Group Photos";

export type TreeRow =
  | {
      kind: "album";
      key: string;
      level: 1;
      parent: null;
      label: string;
      album: Album;
      pos: number;
      size: number;
      table: number;
    }
  | {
      kind: "person";
      key: string;
      level: 2;
      parent: string;
      label: string;
      person: Person | GroupPhotos;
      pos: number;
      size: number;
      table: number;
    }
  | {
      kind: "photos";
      key: string;
      level: 3;
      parent: string;
      label: string;
      frames: FrameShown[];
      pos: number;
      size: number;
      table: number;
    };

export const albumKey = (album: Album) => `album:${album.name.toLowerCase()}`;

const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export function peopleOf(album: Album): { key: string; name: string; person: Person | GroupPhotos }[] {
  const people = [...album.people].sort(
    (a, b) => byName.compare(a.name, b.name) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0),
  );
  const out: { key: string; name: string; person: Person | GroupPhotos }[] = [];
  if (album.groupPhotos && album.groupPhotos.frames.length > 0)
    out.push({ key: GROUP_KEY, name: groupPhotosName, person: album.groupPhotos });
  for (const p of people) out.push({ key: p.key, name: p.name, person: p });
  return out;
}

// The rows drawn, in order, across the sheet's tables.
export function treeRows(tables: readonly (readonly Album[])[], open: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  tables.forEach((albums, table) => {
    albums.forEach((album, i) => {
      const key = albumKey(album);
      rows.push({
        kind: "album",
        key,
        level: 1,
        parent: null,
        label: album.name,
        album,
        pos: i + 1,
        size: albums.length,
        table,
      });
      if (!open.has(key)) return;
      const people = peopleOf(album);
      people.forEach((p, j) => {
        const pkey = `${key}\u0000${p.key}`;
        rows.push({
          kind: "person",
          key: pkey,
          level: 2,
          parent: key,
          label: p.name,
          person: p.person,
          pos: j + 1,
          size: people.length,
          table,
        });
        if (!open.has(pkey)) return;
        rows.push({
          kind: "photos",
          key: `${pkey}\u0000photos`,
          level: 3,
          parent: pkey,
          label: "",
          frames: p.person.frames,
          pos: 1,
          size: 1,
          table,
        });
      });
    });
  });
  return rows;
}

export type TreeStanding = { open: ReadonlySet<string>; active: string | null };
export type TypeAhead = { text: string; at: number };

const toggle = (set: ReadonlySet<string>, key: string, on: boolean) => {
  const next = new Set(set);
  if (on) next.add(key);
  else next.delete(key);
  return next;
};

const startsWith = (label: string, text: string) =>
  label.length >= text.length && byName.compare(label.slice(0, text.length), text) === 0;

// A key pressed on the tree: the standing after it (the active row moved or
// a row opened or closed), the typed text, and whether the key was used.
export function treeKey(
  rows: readonly TreeRow[],
  standing: TreeStanding,
  key: string,
  typed: TypeAhead,
  now: number,
): { standing: TreeStanding; typed: TypeAhead; used: boolean } {
  const at = rows.findIndex((r) => r.key === standing.active);
  const row = at >= 0 ? rows[at] : null;
  const move = (i: number) => ({
    standing: { ...standing, active: rows[Math.max(0, Math.min(rows.length - 1, i))]?.key ?? null },
    typed,
    used: true,
  });
  if (rows.length === 0) return { standing, typed, used: false };
  switch (key) {
    case "ArrowDown":
      return move(at < 0 ? 0 : at + 1);
    case "ArrowUp":
      return move(at < 0 ? 0 : at - 1);
    case "Home":
      return move(0);
    case "End":
      return move(rows.length - 1);
    case "ArrowRight":
      if (!row || row.kind === "photos") return { standing, typed, used: true };
      if (!standing.open.has(row.key))
        return { standing: { ...standing, open: toggle(standing.open, row.key, true) }, typed, used: true };
      return rows[at + 1]?.parent === row.key ? move(at + 1) : { standing, typed, used: true };
    case "ArrowLeft":
      if (!row) return { standing, typed, used: true };
      if (row.kind !== "photos" && standing.open.has(row.key))
        return { standing: { ...standing, open: toggle(standing.open, row.key, false) }, typed, used: true };
      return row.parent
        ? { standing: { ...standing, active: row.parent }, typed, used: true }
        : { standing, typed, used: true };
  }
  if ([...key].length !== 1) return { standing, typed, used: false };
  const continues = now - typed.at <= 1000 && typed.text.length > 0;
  if (key === " " && !continues) return { standing, typed, used: true };
  const text = continues ? typed.text + key : key;
  const from = text.length === 1 ? at + 1 : Math.max(0, at);
  for (let n = 0; n < rows.length; n++) {
    const candidate = rows[(from + n) % rows.length];
    if (candidate.kind !== "photos" && startsWith(candidate.label, text))
      return { standing: { ...standing, active: candidate.key }, typed: { text, at: now }, used: true };
  }
  return { standing, typed: { text, at: now }, used: true };
}
