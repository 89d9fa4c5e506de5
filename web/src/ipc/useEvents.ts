// The events a drawn part of a screen hears: each listened to when the part
// is first drawn and unlistened when it goes, including one whose listen
// call answers after it went. Handlers are read at delivery, so a handler
// that closes over the latest render needs no new listen.

import { useEffect, useRef } from "react";
import type { EventEntry, EventRecord, Unlisten } from "./shell";

export type Heard = {
  listen: (handler: (record: EventRecord<unknown>) => void) => Promise<Unlisten>;
  handle: (record: EventRecord<unknown>) => void;
};

// One event heard: every time, or only the first (`once`), from any window
// or from the one named (`window`), with the once and window rules of the
// event entry itself.
export function hear<T>(
  entry: EventEntry<T>,
  handle: (record: EventRecord<T>) => void,
  how: { once?: boolean; window?: string } = {},
): Heard {
  const from = how.window === undefined ? entry : entry.on(how.window);
  const listen = how.once ? from.once : from.listen;
  return {
    listen,
    handle: handle as Heard["handle"],
  };
}

// Starts listening to each of `heard`; the answer stops them all, at once
// for those already listening and as the listen call answers for the rest.
// `latest(i)` is the i-th handler at the time an event comes (its own
// unless told). An effect that hears only in some states returns it.
export function listenAll(
  heard: readonly Heard[],
  latest: (i: number) => Heard["handle"] = (i) => heard[i].handle,
): () => void {
  const gone: Unlisten[] = [];
  let current = true;
  heard.forEach((h, i) =>
    h
      .listen((record) => latest(i)(record))
      .then(
        (stop) => (current ? gone.push(stop) : stop()),
        () => {},
      ),
  );
  return () => {
    current = false;
    gone.splice(0).forEach((stop) => stop());
  };
}

// The list's events and order are those of the first draw, as with hooks.
export function useEvents(heard: readonly Heard[]): void {
  const handlers = useRef(heard);
  handlers.current = heard;
  useEffect(() => {
    const first = handlers.current;
    return listenAll(first, (i) => handlers.current[i]?.handle ?? first[i].handle);
  }, []);
}
