// The sign-in door: nothing while the application starts, the sign-in form
// while signed out, the renewing face while an expired session is renewed,
// and the signed-in content once signed in. Beside it, the account lines of
// a signed-in session and the sign-out question.

import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { normalizeLogin } from "../ipc/bindings";
import type * as wire from "../ipc/bindings";
import { MessageLine } from "../elements/elements";
import { SystemSymbol } from "../elements/SystemSymbol";
import { ConfirmSheet } from "../elements/sheets";
import { sessionStanding, signInUnbuiltWords, uploadsPausedUntilSignIn } from "../words";
import { useVoice } from "../voice";

export type SessionView = wire.SessionView;

type DoorProps = {
  view: SessionView;
  signIn: (login: string, password: string) => void;
  notices?: ReactNode;
  uploadsWait?: boolean;
  signedIn: ReactNode;
  normalize?: (raw: string) => Promise<string>;
};

export function SignInDoor(props: DoorProps) {
  const { view } = props;
  switch (view.phase.state) {
    case "starting":
      return null;
    case "signed-out":
      return <SignInForm {...props} />;
    case "renewing":
      return <RenewingDoor label={view.phase.detail.label} />;
    case "signed-in":
      return <>{props.signedIn}</>;
  }
}

export function RenewingDoor({ label }: { label: string }) {
  const { device } = useVoice();
  return (
    <div className="door waiting">
      <h1>Signing back in</h1>
      <p className="lede">{`Renewing this ${device}'s access as ${label}. Your password is not needed.`}</p>
      <span className="spinner" aria-hidden="true" />
    </div>
  );
}

// Right after a redraw in the window; a plain effect where nothing draws.
const useAfterDraw = typeof window === "undefined" ? useEffect : useLayoutEffect;

type Selection = { start: number; end: number; direction: "forward" | "backward" | "none" };

function SignInForm({ view, signIn, notices, uploadsWait = false, normalize = normalizeLogin }: DoorProps) {
  const { device, provider } = useVoice();
  const [login, setLogin] = useState("");
  const [password, setPassword] = useState("");
  const [normalized, setNormalized] = useState("");
  const [shown, setShown] = useState(false);
  const typed = useRef("");
  const passwordInput = useRef<HTMLInputElement>(null);
  const loginInput = useRef<HTMLInputElement>(null);
  const kept = useRef<Selection | null>(null);
  const restore = useRef<Selection | null>(null);
  const busy = view.busy;
  const unbuilt = view.canSignIn === false;
  // A copy that cannot sign in offers nothing to type into either.
  const fieldsOff = busy || unbuilt;
  // The last attempt's words stand until the next one is sent.
  const said = busy ? null : sessionStanding(view.standing, device, provider);
  const ids = useId();

  // The normalized login follows the typed one; a reply for older text is dropped.
  useEffect(() => {
    typed.current = login;
    normalize(login).then(
      (reply) => {
        if (typed.current === login) setNormalized(reply);
      },
      () => {},
    );
  }, [login, normalize]);

  useEffect(() => loginInput.current?.focus(), []);
  useEffect(() => {
    const hide = () => setShown(false);
    window.addEventListener("blur", hide);
    const forget = () => setTimeout(() => (kept.current = null), 0);
    window.addEventListener("mouseup", forget);
    return () => {
      window.removeEventListener("blur", hide);
      window.removeEventListener("mouseup", forget);
    };
  }, []);
  useAfterDraw(() => {
    const s = restore.current;
    if (!s || !passwordInput.current) return;
    restore.current = null;
    passwordInput.current.focus();
    passwordInput.current.setSelectionRange(s.start, s.end, s.direction);
  });

  const enabled = normalized !== "" && password !== "" && !busy && !unbuilt;
  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    if (!enabled) return;
    const given = password;
    setPassword("");
    setShown(false);
    signIn(normalized, given);
  };

  return (
    <form className="door" onSubmit={submit} aria-labelledby={`${ids}-heading`}>
      <header>
        <h1 id={`${ids}-heading`}>Sign in</h1>
        <p className="lede">{`Use the ${provider} login you use on the web.`}</p>
      </header>
      {notices}
      {said && <MessageLine id="signin-said" said={said} />}
      {unbuilt && <MessageLine id="signin-unbuilt" said={{ text: signInUnbuiltWords(provider), fault: true }} />}
      <label htmlFor="login">{`Your ${provider} login`}</label>
      <input
        id="login"
        name="username"
        ref={loginInput}
        type="text"
        autoComplete="username"
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        disabled={fieldsOff}
        aria-describedby="login-hint"
        value={login}
        onChange={(e) => setLogin(e.target.value)}
      />
      <p className="hint" id="login-hint">
        The same one you sign in to the website with.
      </p>
      <label htmlFor="password">{`Your ${provider} password`}</label>
      <input
        id="password"
        name="password"
        ref={passwordInput}
        type={shown ? "text" : "password"}
        autoComplete="current-password"
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        disabled={fieldsOff}
        aria-describedby="password-hint"
        value={password}
        onChange={(e) => setPassword(e.target.value)}
      />
      <p className="hint" id="password-hint">
        The same one you sign in to the website with.
      </p>
      <label
        className="reveal"
        onMouseDown={(e) => {
          const input = passwordInput.current;
          if (e.button !== 0 || !input || document.activeElement !== input) return;
          if (e.ctrlKey && document.documentElement.dataset.platform === "mac") return;
          e.preventDefault();
          const end = input.value.length;
          kept.current = {
            start: input.selectionStart ?? end,
            end: input.selectionEnd ?? end,
            direction: (input.selectionDirection as Selection["direction"]) ?? "none",
          };
        }}
      >
        <input
          type="checkbox"
          checked={shown}
          disabled={fieldsOff}
          onChange={(e) => {
            setShown(e.target.checked);
            if (kept.current) {
              restore.current = kept.current;
              kept.current = null;
            }
          }}
        />
        Show password
      </label>
      <button
        type="submit"
        className="primary"
        disabled={!enabled}
        aria-describedby={unbuilt ? "signin-unbuilt" : undefined}
      >
        {busy ? "Signing in…" : "Sign in"}
      </button>
      {uploadsWait && (
        <p className="message notice uploads-wait">
          <SystemSymbol name="pause.circle" className="sigil" />
          {uploadsPausedUntilSignIn}
        </p>
      )}
    </form>
  );
}

// The account lines of a signed-in session, with the sign-out question.
export function AccountLines({
  view,
  signingOut,
  onSignOut,
}: {
  view: SessionView;
  signingOut: boolean;
  onSignOut: () => void;
}) {
  const { device, provider } = useVoice();
  const [asking, setAsking] = useState(false);
  if (view.phase.state !== "signed-in") return null;
  const said = sessionStanding(view.standing, device, provider);
  const blocked = view.busy || signingOut;
  // "Signing out…" only while a sign-out runs: the session is busy for other
  // requests too (a renewal, a job being let go).
  return (
    <div className="account">
      <p className="lede">{`Signed in to ${provider} as ${view.phase.detail.label}, on this ${device}.`}</p>
      {said && <MessageLine said={said} />}
      {!view.phase.detail.renewable && (
        <dl>
          <div className="service-row">
            <dt>Renewing</dt>
            <dd>This sign-in cannot renew itself. Your password is wanted again when it ends.</dd>
          </div>
        </dl>
      )}
      <button type="button" className="secondary" disabled={blocked} onClick={() => setAsking(true)}>
        {signingOut ? "Signing out…" : `Sign out of ${provider}`}
      </button>
      <SignOutQuestion
        open={asking}
        onConfirm={() => {
          setAsking(false);
          onSignOut();
        }}
        onCancel={() => setAsking(false)}
      />
    </div>
  );
}

export function SignOutQuestion({
  open,
  onConfirm,
  onCancel,
}: {
  open: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const { device, provider } = useVoice();
  return (
    <ConfirmSheet
      id="signout-heading"
      open={open}
      question="Sign out?"
      answer={`Sign out of ${provider}`}
      onConfirm={onConfirm}
      onCancel={onCancel}
    >
      <p>{`Only your ${provider} sign-in leaves this ${device}. The job list comes back when you sign in again.`}</p>
    </ConfirmSheet>
  );
}
