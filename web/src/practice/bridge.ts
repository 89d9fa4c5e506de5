// Puts the practice back end in front of the page's command interface.
// Inside the application's webview the shell's script interface stays and
// its calls, which travel as fetches on the ipc scheme, are answered here;
// in a plain browser the page gets a script interface of its own.

import { installBridge, type Bridge } from "../ipc/shell";
import type { PracticeBackEnd } from "./answerer";

const IPC_PREFIXES = ["ipc://localhost/", "http://ipc.localhost/"];

type ShellBridge = Bridge & { runCallback?: (id: number, value: unknown) => void };

// The command a fetch address names, or null for any other address.
export function commandOf(url: string): string | null {
  const prefix = IPC_PREFIXES.find((p) => url.startsWith(p));
  if (!prefix) return null;
  try {
    return decodeURIComponent(url.slice(prefix.length));
  } catch {
    return null;
  }
}

// A request body as the command's arguments: empty or missing is none.
export function argsOf(body: string): Record<string, unknown> {
  if (body.trim() === "") return {};
  const parsed: unknown = JSON.parse(body);
  return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)
    ? (parsed as Record<string, unknown>)
    : {};
}

function reply(value: unknown, ok: boolean): Response {
  return new Response(JSON.stringify(value ?? null), {
    status: ok ? 200 : 400,
    headers: { "Content-Type": "application/json", "Zev-Ipc-Status": ok ? "ok" : "error" },
  });
}

// A fetch that answers command calls from `back` and passes the rest on.
// A symbol the window was not handed drawn (the practice view shown in the
// main window rather than its own) is drawn by the shell as the job page's are.
export function answeringFetch(back: () => PracticeBackEnd, passOn: typeof fetch): typeof fetch {
  return async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const command = commandOf(url);
    if (command === null || (command === "system_symbol" && !back().symbolsDrawn())) return passOn(input, init);
    let body = "";
    if (init?.body !== undefined && init.body !== null)
      body = typeof init.body === "string" ? init.body : await new Response(init.body).text();
    else if (typeof input === "object" && !(input instanceof URL)) body = await input.text();
    try {
      return reply(await back().call(command, argsOf(body)), true);
    } catch (e) {
      return reply(e instanceof Error ? e.message : String(e), false);
    }
  };
}

// The callbacks the page's own script interface holds, by the number it
// handed out for each.
const pageCallbacks = new Map<number, (value: unknown) => void>();
let nextCallback = 1;

// The page's own script interface where there is no shell: calls answered
// in the page, callbacks kept in the page and run by their numbers.
export function pageBridge(back: () => PracticeBackEnd): Bridge & { label: string } {
  return {
    label: "practice",
    invoke: async (command, args) => back().call(command, (args ?? {}) as Record<string, unknown>),
    transformCallback: (callback) => {
      const id = nextCallback++;
      pageCallbacks.set(id, callback);
      return id;
    },
    unregisterCallback: (id) => void pageCallbacks.delete(id),
  };
}

type Host = { fetch: typeof fetch; __ZEV_IPC__?: Bridge };

// Installs the answerer in `host`; answers the callback runner the back end
// delivers events and progress through.
export function installAnswerer(host: Host, back: () => PracticeBackEnd): (id: number, value: unknown) => void {
  const shell: ShellBridge | undefined = host.__ZEV_IPC__;
  if (shell) {
    host.fetch = answeringFetch(back, host.fetch.bind(host));
    return (id, value) => shell.runCallback?.(id, value);
  }
  installBridge(pageBridge(back));
  return (id, value) => pageCallbacks.get(id)?.(value);
}
