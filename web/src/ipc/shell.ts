// The page's side of the webview shell: calls, callbacks, progress channels
// and event listening, over the bridge the shell installs as
// `window.__ZEV_IPC__` before the page's script runs.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

export interface Bridge {
  invoke(command: string, args: unknown): Promise<unknown>;
  transformCallback(callback: (value: unknown) => void, once: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __ZEV_IPC__?: Bridge;
  }
}

let installed: Bridge | undefined;

// Tests hand in a bridge of their own.
export function installBridge(bridge: Bridge | undefined): void {
  installed = bridge;
}

function bridge(): Bridge {
  const found = installed ?? (typeof window === "undefined" ? undefined : window.__ZEV_IPC__);
  if (!found) throw new Error("the back end's bridge is not installed in this window");
  return found;
}

// Sends one call; resolves with the answer's JSON value, of the reply type
// the caller names (the generated bindings name the command's own), or
// rejects with the error value (a refusal's text, or a command's own error).
export function invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
  return bridge().invoke(command, args) as Promise<T>;
}

// The five commands that answer a value or an error resolve to a record
// instead; a script error (a fault of the page or the shell) propagates.
export async function wrapResult<T, E>(call: Promise<T>): Promise<Result<T, E>> {
  try {
    return { status: "ok", data: await call };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: "error", error: error as E };
  }
}

type Delivery<T> = { index: number; message: T } | { index: number; end: true };

// A progress channel for one long call: the back end numbers its messages
// from 0 and ends with a marker; the handler gets them in that order, each
// once, however they arrive, and nothing after the end.
export class Channel<T = JsonValue> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  #next = 0;
  #early = new Map<number, T>();
  #end: number | undefined;
  #bridge: Bridge;

  constructor(onmessage?: (message: T) => void, using: Bridge = bridge()) {
    if (onmessage) this.onmessage = onmessage;
    this.#bridge = using;
    this.id = using.transformCallback((value) => this.#deliver(value as Delivery<T>), false);
  }

  #deliver(delivery: Delivery<T>): void {
    if ("end" in delivery) {
      this.#end = delivery.index;
    } else if (delivery.index === this.#next) {
      this.onmessage(delivery.message);
      this.#next += 1;
      while (this.#early.has(this.#next)) {
        const message = this.#early.get(this.#next) as T;
        this.#early.delete(this.#next);
        this.onmessage(message);
        this.#next += 1;
      }
    } else {
      this.#early.set(delivery.index, delivery.message);
    }
    if (this.#end !== undefined && this.#next >= this.#end) {
      this.#bridge.unregisterCallback(this.id);
    }
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

export type EventRecord<T> = { event: string; id: number; payload: T };
export type EventTarget = { kind: "Any" } | { kind: "AnyLabel"; label: string };
export type Unlisten = () => void;

// The page's table of listeners, so that unlistening stops delivery at once
// whatever the back end says to the unlisten call.
const listening = new Map<number, number>();

export async function listen<T>(
  event: string,
  handler: (record: EventRecord<T>) => void,
  options?: { target?: string | EventTarget },
): Promise<Unlisten> {
  const target: EventTarget =
    typeof options?.target === "string"
      ? { kind: "AnyLabel", label: options.target }
      : (options?.target ?? { kind: "Any" });
  const b = bridge();
  const callback = b.transformCallback((value) => handler(value as EventRecord<T>), false);
  const id = (await b.invoke("plugin:event|listen", { event, target, handler: callback })) as number;
  listening.set(id, callback);
  return () => {
    const registered = listening.get(id);
    if (registered === undefined) return;
    listening.delete(id);
    b.unregisterCallback(registered);
    b.invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
  };
}

// The first event is handled once, whenever it comes: one that arrives
// before the listen call has answered unlistens the listener as the answer
// comes, so none stays registered.
export async function once<T>(
  event: string,
  handler: (record: EventRecord<T>) => void,
  options?: { target?: string | EventTarget },
): Promise<Unlisten> {
  let stop: Unlisten | undefined;
  let fired = false;
  // Not one const: the handler can run before `listen` answers, and reads it then.
  // eslint-disable-next-line prefer-const
  stop = await listen<T>(
    event,
    (record) => {
      if (fired) return;
      fired = true;
      stop?.();
      handler(record);
    },
    options,
  );
  if (fired) stop();
  return stop;
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload: payload ?? null });
}

export function emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void> {
  const to: EventTarget = typeof target === "string" ? { kind: "AnyLabel", label: target } : target;
  return invoke<void>("plugin:event|emit_to", { target: to, event, payload: payload ?? null });
}

export interface EventEntry<T> {
  readonly name: string;
  listen(handler: (record: EventRecord<T>) => void): Promise<Unlisten>;
  once(handler: (record: EventRecord<T>) => void): Promise<Unlisten>;
  emit(payload: T): Promise<void>;
  on(window: string): {
    listen(handler: (record: EventRecord<T>) => void): Promise<Unlisten>;
    once(handler: (record: EventRecord<T>) => void): Promise<Unlisten>;
    emit(payload: T): Promise<void>;
  };
}

export function eventEntry<T>(name: string): EventEntry<T> {
  const copy = (handler: (record: EventRecord<T>) => void) => (record: EventRecord<T>) =>
    handler({ ...record, payload: record.payload });
  return {
    name,
    listen: (handler) => listen<T>(name, copy(handler)),
    once: (handler) => once<T>(name, copy(handler)),
    emit: (payload) => emit(name, payload),
    on: (window) => ({
      listen: (handler) => listen<T>(name, copy(handler), { target: window }),
      once: (handler) => once<T>(name, copy(handler), { target: window }),
      emit: (payload) => emitTo(window, name, payload),
    }),
  };
}
