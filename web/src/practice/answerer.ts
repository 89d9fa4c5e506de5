// The practice window's in-page back end: it answers the job page's
// commands over the made-up photo day kept in memory, keeps the events the
// page listens to, and reports what the person does so the lessons can
// follow. The shell answers no command from the practice window.

import {
  ACTOR,
  ARRANGEMENT,
  BODY,
  FOLDER,
  GROUPS,
  JOB_ID,
  JOB_NAME,
  MODEL,
  ROSTER,
  TAPS,
  clockAt,
  fullName,
  keyOf,
  phoneInstant,
  practiceDay,
  refOf,
  subjectByKey,
  type Clock,
  type Day,
  type Subject,
} from "./day";
import { emptyDone, type Done, type Seen } from "./lessons";
import type * as b from "../ipc/bindings";
import { clampTileSize } from "../job/rows";

// Each command this back end answers, by name, with the arguments it is sent
// and the reply its call resolves to, as the generated bindings declare them.
type Reply<C extends b.CommandName> = b.ReplyOf<C>;
export type Answer<C extends b.CommandName> = (args: b.ArgsOf<C>) => Reply<C> | Promise<Reply<C>>;
export type Answers = { [C in b.CommandName]?: Answer<C> };

type Args = Record<string, unknown>;
export type RunCallback = (id: number, value: unknown) => void;

// The symbols the shell drew for the window, at one point size.
export type DrawnSymbols = { pointSize: number; drawn: Record<string, b.Symbol> };

// What the page lends the back end: the practice menu, the look panel, its
// callback runner, the drawn symbols and colours, and a clock.
export type Surface = {
  menu?: (entries: b.MenuEntry[], x: number, y: number) => Promise<string | null>;
  lookAt?: (photo: string | null) => void;
  runCallback?: RunCallback;
  symbols?: () => DrawnSymbols | undefined;
  colours?: () => b.SystemColors | null;
  now?: () => number;
  later?: (run: () => void, ms: number) => void;
  warn?: (text: string) => void;
  // Whether the page's window is the one in front (it has the focus).
  inFront?: () => boolean;
  // Says that what was asked reaches outside practice.
  outside?: () => void;
};

export const JOB_ROW = Object.freeze({
  id: JOB_ID,
  lead: JOB_NAME,
  detail: "Picture day",
  band: "active",
  day: null,
  expected: 16,
} satisfies b.JobRowDto);

const nothing = () => null;

// What a call that names no question asks: everyone, by given name.
const FIRST_ASKED: b.Asked = Object.freeze({ query: "", within: [], order: "given-name" });

type Handler = number | ((record: unknown) => void);

export class PracticeBackEnd {
  startedAtMs: number;
  done: Done;
  revision = 0;
  #day: Day;
  #surface: Surface;
  #handlers = new Map<string, Map<number, Handler>>();
  #nextHandler = 1;
  #seen = new Set<(s: Seen) => void>();
  #changed = new Set<() => void>();
  #looking: string | null = null;
  // The press whose ended row the uploads list was cleared of; kept for the
  // window's life only.
  #clearedPress = 0;

  constructor(startedAtMs: number, done: Done = emptyDone(), surface: Surface = {}, clock?: Clock) {
    this.startedAtMs = startedAtMs;
    this.done = done;
    this.#surface = surface;
    this.#day = practiceDay(clock ?? clockAt(startedAtMs));
  }

  get day(): Day {
    return this.#day;
  }

  onSeen(f: (s: Seen) => void): () => void {
    this.#seen.add(f);
    return () => this.#seen.delete(f);
  }

  onChange(f: () => void): () => void {
    this.#changed.add(f);
    return () => this.#changed.delete(f);
  }

  #report(s: Seen) {
    for (const f of [...this.#seen]) f(s);
  }

  #bump() {
    this.revision += 1;
    for (const f of [...this.#changed]) f();
  }

  #now() {
    return this.#surface.now?.() ?? Date.now();
  }

  // ---- events

  emit(event: string, payload: unknown): void {
    const record = { event, id: 0, payload };
    for (const handler of [...(this.#handlers.get(event)?.values() ?? [])]) {
      if (typeof handler === "function") handler(record);
      else this.#surface.runCallback?.(handler, record);
    }
  }

  // ---- the filed photos

  // Every photo not hidden, with its move applied.
  filed(): b.PhotoDto[] {
    const hidden = new Set(this.done.hidden);
    const out: b.PhotoDto[] = [];
    for (const shot of this.#day.photos) {
      if (hidden.has(shot.id)) continue;
      const row = { ...this.#day.rows.get(shot.id)! };
      if (Object.prototype.hasOwnProperty.call(this.done.moves, shot.id)) {
        const to = this.done.moves[shot.id];
        const confirmed = this.done.confirmed[shot.id] === true;
        const toId = to === null ? null : (subjectByKey(to)?.id ?? null);
        const among = toId !== null && shot.matched.includes(toId);
        if (to === null || !among || confirmed) {
          row.subjects = toId === null ? [] : [refOf(toId)];
          row.moved = {
            from: shot.matched.map(refOf),
            atMs: this.done.movedAt[shot.id] ?? this.startedAtMs,
            changedSince: false,
            fromGroup: null,
            confirmed,
          };
        }
      }
      out.push(row);
    }
    return out;
  }

  #named(): { id: string; key: string }[] {
    return this.filed().flatMap((p) => {
      const key = p.subjects[0]?.key;
      return key ? [{ id: p.id, key }] : [];
    });
  }

  #sending(photo: { id: string; key: string }): "new" | "here" | "updated" {
    const sent = this.done.sent[photo.id];
    if (sent === undefined) return "new";
    return sent === photo.key ? "here" : "updated";
  }

  // ---- answers

  // The answer to one command of the table, of the reply type its call
  // resolves to; none for a command practice does not answer.
  readonly #answers: Answers = {
    group_by: nothing,
    choose_group_by: nothing,
    choose_tile_size: ({ percent }) => clampTileSize(percent),
    offer_search: nothing,
    offer_group_by: nothing,
    offer_flags: nothing,
    offer_open_job: nothing,
    offer_tile_zoom: nothing,
    offer_quick_look: nothing,
    offer_photos: nothing,
    close_subjects: nothing,
    manual_upload_tool: () => "",
    stop_upload_survey: nothing,
    drag_window: nothing,
    zoom_window: nothing,
    subjects: ({ asked }) => this.subjects(asked ?? FIRST_ASKED),
    reread_subjects: ({ asked }) => this.subjects(asked ?? FIRST_ASKED),
    photo_sheet: () => this.photoSheet(),
    commit_plan: () => this.commitPlan(),
    move_photos: ({ photos, to }) => this.#move(strings(photos), to?.key ?? null, false),
    confirm_photo: ({ photo, to }) => this.#move([photo], to, true),
    undo_move: ({ press }) => this.#undo(press),
    photos_on_provider: () => 0,
    hide_photos: ({ photos }) => this.#hide(strings(photos), true),
    unhide_photos: ({ photos }) => this.#hide(strings(photos), false),
    hidden_photos: () => {
      const hidden = new Set(this.done.hidden);
      const photos = [...this.#day.rows.values()]
        .filter((r) => hidden.has(r.id))
        .map((r) => ({
          id: r.id,
          tile: r.tile,
          thumbnail: r.thumbnail,
          body: r.body,
          model: r.model,
          shotAtMs: r.shotAtMs,
        }));
      return { photos, unreadable: [] };
    },
    survey_upload: ({ progress }) => {
      this.#send(progress, { done: 1, of: 1 });
      return { outcome: "surveyed", detail: this.survey() };
    },
    upload_job: () => ({ outcome: "queued", detail: { press: this.#upload() } }),
    uploads: () => this.uploads(),
    clear_uploads: () => {
      const cleared = this.done.pressed > this.#clearedPress ? 1 : 0;
      this.#clearedPress = this.done.pressed;
      if (cleared > 0) this.emit("uploads-changed", null);
      return cleared;
    },
    keep_awake: () => false,
    has_lid: () => false,
    show_job_in_provider: () => this.#outside(),
    show_help_article: () => this.#outside(),
    popup_menu: ({ entries, x, y }) =>
      this.#surface.menu ? this.#surface.menu(entries ?? [], Number(x), Number(y)) : null,
    commit_job: () => {
      this.done.written = true;
      this.#bump();
      const n = this.#named().length;
      return {
        outcome: "written",
        detail: { written: n, putBack: 0, refused: [], codesAsOfMs: null, overCodeLimit: null },
      };
    },
    restore_job: () => {
      this.done.written = false;
      this.#bump();
      return { outcome: "restored", detail: { restored: this.#named().length, refused: [] } };
    },
    jobs: () => ({ rows: [JOB_ROW], held: 0, pulledAtMs: null, refusal: null, query: "" }),
    tips: () => ({ hidden: true, retired: [] }),
    retire_tip: () => ({ hidden: true, retired: [] }),
    system_colors: () => this.#surface.colours?.() ?? null,
    // The page's own focus stands for the shell's answer, which practice
    // cannot ask for; a window drawn without a page to ask is taken as in front.
    window_in_front: () => this.#surface.inFront?.() ?? true,
    hour_cycle: () => "by-region",
    tile_size: () => 100,
    system_symbol: ({ name, pointSize }) => this.#symbol(name, pointSize),
    subject_timeline: ({ subject }) => this.#timeline(String(subject)),
    quick_look: ({ at, how }) => {
      this.#quickLook(at ?? null, how);
      return null;
    },
  };

  // One command of the table, answered as its call resolves; undefined
  // where practice has no answer for it.
  answer<C extends b.CommandName>(command: C, args: b.ArgsOf<C>): Reply<C> | Promise<Reply<C>> | undefined {
    const answer: Answers[C] = this.#answers[command];
    return answer?.(args);
  }

  // A call as the page's command interface sends it: the event plugin's
  // listen, unlisten and emit, then the table's commands; any other is
  // answered with null and a warning.
  call(command: string, args: Args): unknown {
    switch (command) {
      case "plugin:event|listen": {
        const event = String(args.event);
        const id = this.#nextHandler++;
        if (!this.#handlers.has(event)) this.#handlers.set(event, new Map());
        this.#handlers.get(event)!.set(id, args.handler as Handler);
        return id;
      }
      case "plugin:event|unlisten":
        this.#handlers.get(String(args.event))?.delete(Number(args.eventId));
        return null;
      case "plugin:event|emit":
      case "plugin:event|emit_to":
        this.emit(String(args.event), args.payload ?? null);
        return null;
    }
    // The arguments are the page's own, sent by the generated bindings under
    // the command's keys; a key left out reads as absent.
    const answered = this.#answerable(command) ? this.answer(command, args as b.ArgsOf<typeof command>) : undefined;
    if (answered !== undefined) return answered;
    this.#surface.warn?.(`practice: no answer for ${command}`);
    return null;
  }

  #answerable(command: string): command is b.CommandName {
    return Object.prototype.hasOwnProperty.call(this.#answers, command);
  }

  #outside(): false {
    this.#surface.outside?.();
    return false;
  }

  #hide(ids: string[], hide: boolean): Reply<"hide_photos"> {
    const hidden = new Set(this.done.hidden);
    for (const id of ids)
      if (hide) hidden.add(id);
      else hidden.delete(id);
    this.done.hidden = [...hidden];
    this.#bump();
    return { outcome: "done", detail: { count: ids.length } };
  }

  #move(photos: string[], to: string | null, confirmed: boolean): Reply<"move_photos"> {
    const atMs = this.#now();
    for (const id of photos) {
      this.done.moves[id] = to;
      this.done.movedAt[id] = atMs;
      if (confirmed) this.done.confirmed[id] = true;
      else delete this.done.confirmed[id];
    }
    this.#bump();
    this.#report({ seen: "moved", photos, to });
    return { outcome: "moved", detail: { count: photos.length, atMs } };
  }

  #undo(press: b.PressDto): Reply<"undo_move"> {
    const photo = String(press.photo);
    const kept = this.done.movedAt[photo];
    if (!Object.prototype.hasOwnProperty.call(this.done.moves, photo) || kept === undefined || kept !== press.atMs)
      return { outcome: "refused", detail: { refusal: "superseded" } };
    delete this.done.moves[photo];
    delete this.done.movedAt[photo];
    delete this.done.confirmed[photo];
    this.#bump();
    this.#report({ seen: "undone", photos: [photo] });
    return { outcome: "undone" };
  }

  #upload(): number {
    for (const p of this.#named()) this.done.sent[p.id] = p.key;
    this.done.pressed += 1;
    const press = this.done.pressed;
    const later = this.#surface.later ?? ((run, ms) => setTimeout(run, ms));
    later(() => {
      this.emit("uploads-changed", null);
      this.#bump();
      this.#report({ seen: "uploaded" });
    }, 600);
    return press;
  }

  #send(channel: unknown, message: unknown) {
    const deliver = (value: unknown) => {
      if (typeof channel === "string" && channel.startsWith("__CHANNEL__:"))
        this.#surface.runCallback?.(Number(channel.slice("__CHANNEL__:".length)), value);
      else if (typeof channel === "object" && channel !== null) {
        const id = (channel as { id?: unknown }).id;
        if (typeof id === "function") id(value);
        else if (typeof id === "number") this.#surface.runCallback?.(id, value);
      }
    };
    deliver({ index: 0, message });
    deliver({ index: 1, end: true });
  }

  // Whether the window was handed the symbols drawn.
  symbolsDrawn(): boolean {
    return this.#surface.symbols?.() !== undefined;
  }

  #symbol(name: string, pointSize: number): b.Symbol | null {
    const drawn = this.#surface.symbols?.();
    const asked = Number(pointSize);
    if (!drawn || !(asked > 0)) return null;
    const image = drawn.drawn[String(name)];
    if (!image) return null;
    return { ...image, pixelScale: (image.pixelScale * drawn.pointSize) / asked };
  }

  #timeline(subject: string): Reply<"subject_timeline"> {
    return TAPS.filter((t) => keyOf(t.subject) === subject).map((t) => ({
      atMs: phoneInstant(this.#day.clock, t.minutes),
      kind: { entry: "sat-down", shared: false, added: false },
      mine: false,
      actor: ACTOR,
      undone: false,
    }));
  }

  #quickLook(at: string | null, how: string) {
    const before = this.#looking;
    if (how === "close") this.#looking = null;
    else if (how === "toggle") this.#looking = before === null ? at : null;
    else if (how === "follow" && before !== null) this.#looking = at;
    if (this.#looking === before) return;
    this.#surface.lookAt?.(this.#looking);
    if ((before === null) !== (this.#looking === null))
      this.emit("quick-look-shown", { shown: this.#looking !== null });
  }

  // The page's look panel closed by itself (its Close button, Escape).
  closeLook(): void {
    this.#quickLook(null, "close");
  }

  // ---- the views

  subjects(asked: b.Asked): Reply<"subjects"> {
    const query = typeof asked.query === "string" ? asked.query : "";
    const familyOrder = asked.order === "family-name";
    const wanted = query.trim().toLowerCase();
    const matches = (s: Subject) =>
      wanted === "" ||
      `${s.given} ${s.family}`
        .toLowerCase()
        .split(/[\s'-]+/)
        .some((w) => w.startsWith(wanted));
    const tapsOf = (s: Subject) => TAPS.filter((t) => t.subject === s.id);
    const row = (s: Subject, rank: number | null) => {
      const taps = tapsOf(s);
      return {
        key: keyOf(s.id),
        name: familyOrder ? `${s.family}, ${s.given}` : `${s.given} ${s.family}`,
        sortKey: familyOrder ? `${s.family} ${s.given}` : `${s.given} ${s.family}`,
        detail: [JOB_NAME, s.group, s.teacher].join(" · "),
        taps: taps.length,
        latestTapAtMs: taps.length ? phoneInstant(this.#day.clock, taps[taps.length - 1].minutes) : null,
        flags: [],
        rank,
      };
    };
    const sorted = (rows: ReturnType<typeof row>[]) => rows.sort((a, b) => a.sortKey.localeCompare(b.sortKey));
    const institution = { field: ARRANGEMENT[0], value: JOB_NAME };
    return {
      job: JOB_ID,
      query,
      within: [],
      withinLabel: "",
      order: familyOrder ? "family-name" : "given-name",
      arrangement: [...ARRANGEMENT],
      offeredFlags: ["absent", "needs-review", "reshoot-requested"],
      flagsOffer: { offer: "offered" },
      menu: [
        { path: [institution], deeper: GROUPS.map((_, i) => i + 1), subjects: ROSTER.length },
        ...GROUPS.map((g) => ({
          path: [institution, { field: ARRANGEMENT[1], value: g }],
          deeper: [],
          subjects: ROSTER.filter((s) => s.group === g).length,
        })),
      ],
      roots: [0],
      rows: sorted(ROSTER.filter(matches).map((s) => row(s, wanted === "" ? null : 0))),
      groupBy: null,
      groupScope: null,
      groups: [],
      sections: [],
      elsewhere: [],
      destinations: sorted(ROSTER.map((s) => row(s, null))),
      everyone: ROSTER.length,
      pulledAtMs: this.startedAtMs - 20 * 60_000,
      journals: { state: "read", unnamed: 0 },
      refusal: null,
    };
  }

  photoSheet(): Reply<"photo_sheet"> {
    const count = this.#day.photos.length;
    return {
      state: {
        folder: FOLDER,
        state: { phase: "scanned", detail: { photos: count, bodies: 1, finishedAtMs: this.startedAtMs - 60_000 } },
        bodies: [{ body: BODY, model: MODEL, photos: count }],
        kept: true,
        cancelable: true,
        cancelTakesOff: 0,
        unreadable: [],
        skippedBackups: 0,
        skippedOther: 0,
        unreadableDirs: 0,
        tilesFromFullDecode: 0,
      },
      photos: {
        photos: this.filed(),
        journals: { journals: "read" },
        uncalibrated: [],
        heldScreens: [],
        namesPulledAtMs: null,
        checking: 0,
      },
      calibration: { days: [], refused: null, attention: 0 },
    };
  }

  commitPlan(): Reply<"commit_plan"> {
    const n = this.#named().length;
    const w = this.done.written;
    return {
      committed: w ? n : 0,
      reading: {
        status: "read",
        detail: {
          frames: n,
          deliveries: n,
          codeFrames: n,
          subjects: ROSTER.length,
          overCodeLimit: null,
          adjudicated: 0,
          devices: 1,
          blockers: [],
          notJpeg: [],
          informational: 0,
          committed: w ? n : 0,
          toWrite: w ? 0 : n,
          toReset: w ? n : 0,
          codes: { notRead: 0, unresolved: 0, stale: 0, unreadable: 0 },
        },
      },
    };
  }

  survey(): b.UploadSheet {
    const named = this.#named();
    const existing = this.done.pressed > 0;
    const count = { new: 0, updated: 0, here: 0 };
    const albums = GROUPS.flatMap((group) => {
      const inGroup = named.filter((p) => subjectByKey(p.key)?.group === group);
      if (inGroup.length === 0) return [];
      const tally = { new: 0, updated: 0, here: 0 };
      const people = ROSTER.filter((s) => s.group === group).flatMap((s) => {
        const frames = inGroup
          .filter((p) => p.key === keyOf(s.id))
          .map((p) => ({ frame: p.id, state: this.#sending(p) }));
        if (frames.length === 0) return [];
        return [
          {
            key: keyOf(s.id),
            name: fullName(s),
            frames,
            new: frames.filter((f) => f.state === "new").length,
            updated: frames.filter((f) => f.state === "updated").length,
            elsewhere: null,
          },
        ];
      });
      for (const p of inGroup) tally[this.#sending(p)] += 1;
      count.new += tally.new;
      count.updated += tally.updated;
      count.here += tally.here;
      return [
        {
          name: group,
          existing,
          forEveryone: false,
          groupPhotos: null,
          photos: inGroup.length,
          individual: inGroup.length,
          ...tally,
          elsewhere: 0,
          people,
        },
      ];
    });
    const print = `practice:${this.done.pressed}:${named.map((p) => `${p.id}=${p.key}`).join(",")}`;
    const tiles = named.map((p) => ({ frame: p.id, tile: this.#day.rows.get(p.id)!.tile }));
    return {
      photos: named.length,
      names: new Set(named.map((p) => p.key)).size,
      schemes: [
        {
          fields: ["Group"],
          albums,
          toSend: 9_000_000 * (count.new + count.updated),
          toUpload: count.new,
          toUpdate: count.updated,
          toDelete: 0,
          intoEveryone: [],
          already: count.here,
          fits: true,
          changes: count.new + count.updated,
          print,
        },
      ],
      opensOn: 0,
      uploadedUnder: existing ? 0 : null,
      raws: [],
      storage: { used: 2_000_000_000, allowed: 50_000_000_000, free: 48_000_000_000, unlimited: false },
      tiles,
      selling: false,
      ahead: null,
    };
  }

  uploads(): Reply<"uploads"> {
    const sent = Object.keys(this.done.sent).length;
    const rows: b.UploadRow[] =
      this.done.pressed === this.#clearedPress
        ? []
        : [
            {
              job: JOB_ID,
              name: JOB_NAME,
              listed: true,
              press: this.done.pressed,
              stopping: false,
              cleared: false,
              standing: {
                standing: "ended",
                atMs: this.startedAtMs,
                photos: { uploaded: sent, confirmed: sent },
                toFix: [],
                fixed: [],
                notUploaded: [],
                unconfirmed: [],
              },
            },
          ];
    return { queue: { state: "idle" }, rows, elsewhere: null, started: null, rereads: [] };
  }
}

function strings(v: unknown): string[] {
  return Array.isArray(v) ? v.map(String) : [];
}
