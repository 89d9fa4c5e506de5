import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { AccountLines, SignInDoor, type SessionView } from "./Door";
import { withLinuxWords } from "../testing/platformWords";
import { voiced } from "../testing/voice";

withLinuxWords();

// A view as the back end answers it; a build that can sign in unless the
// case says otherwise.
type Asked = Omit<SessionView, "canSignIn"> & Partial<Pick<SessionView, "canSignIn">>;
const signedIn = (label: string, renewable: boolean) => ({ label, renewable, studios: [1], accessExpiresAtMs: 0 });
const door = (view: Asked) =>
  renderToStaticMarkup(
    voiced(
      <SignInDoor
        view={{ canSignIn: true, ...view }}
        signIn={() => {}}
        signedIn={<p>jobs here</p>}
        uploadsWait
        normalize={async (raw) => raw.trim()}
      />,
    ),
  );

describe("the sign-in door", () => {
  it("draws nothing while starting and the signed-in content once signed in", () => {
    expect(door({ phase: { state: "starting" }, busy: false, standing: { said: "nothing" } })).toBe("");
    expect(
      door({
        phase: { state: "signed-in", detail: signedIn("ann", true) },
        busy: false,
        standing: { said: "nothing" },
      }),
    ).toBe("<p>jobs here</p>");
  });

  it("draws the form with the standing's fault line, and no line for nothing", () => {
    const refused = door({
      phase: { state: "signed-out" },
      busy: false,
      standing: { said: "failed", detail: { fault: "refused", detail: { code: "credentials-refused" } } },
    });
    expect(refused).toContain('<p id="signin-said" class="message fault">');
    expect(refused).toContain("That username or password was not accepted.");
    expect(refused).toContain("Use the GotPhoto login you use on the web.");
    expect(refused).toContain('class="message notice uploads-wait"');
    expect(refused).toContain("Uploads are paused until you sign in.");
    // The normalized login starts empty: the button waits.
    expect(refused).toMatch(/<button type="submit" class="primary" disabled="">Sign in<\/button>/);
    const quiet = door({ phase: { state: "signed-out" }, busy: false, standing: { said: "nothing" } });
    expect(quiet).not.toContain("signin-said");
    const ended = door({ phase: { state: "signed-out" }, busy: false, standing: { said: "ended" } });
    expect(ended).toContain('<p id="signin-said" class="message notice">');
  });

  it("disables every field while busy and says it is signing in", () => {
    const busy = door({ phase: { state: "signed-out" }, busy: true, standing: { said: "nothing" } });
    expect(busy).toContain("Signing in…");
    expect(busy.match(/disabled=""/g)?.length).toBe(4);
  });

  it("hides the last attempt's refusal while the next one is in the air", () => {
    const refused = { said: "failed", detail: { fault: "refused", detail: { code: "credentials-refused" } } } as const;
    const trying = door({ phase: { state: "signed-out" }, busy: true, standing: refused });
    expect(trying).not.toContain("signin-said");
    expect(trying).not.toContain("That username or password was not accepted.");
  });

  it("says why a build without the platform's client pair cannot sign in, and offers no sign-in", () => {
    const unbuilt = door({
      phase: { state: "signed-out" },
      busy: false,
      standing: { said: "nothing" },
      canSignIn: false,
    });
    expect(unbuilt).toContain('<p id="signin-unbuilt" class="message fault">');
    expect(unbuilt).toContain(
      "This copy of Zev cannot sign in: it was built without the key GotPhoto asks every app to sign in with. Install Zev from zev.app, or ask whoever built this copy.",
    );
    expect(unbuilt).toMatch(
      /<button type="submit" class="primary" disabled="" aria-describedby="signin-unbuilt">Sign in<\/button>/,
    );
    // Nothing to type into either: the login, the password and its reveal.
    const fields = (markup: string) => Array.from(markup.matchAll(/<input [^>]*>/g), (m) => / disabled=""/.test(m[0]));
    expect(fields(unbuilt)).toEqual([true, true, true]);
    const built = door({ phase: { state: "signed-out" }, busy: false, standing: { said: "nothing" }, canSignIn: true });
    expect(built).not.toContain("signin-unbuilt");
    expect(fields(built)).toEqual([false, false, false]);
  });

  it("the renewing door has nothing to press", () => {
    const renewing = door({
      phase: { state: "renewing", detail: { label: "ann" } },
      busy: false,
      standing: { said: "nothing" },
    });
    expect(renewing).toContain("Signing back in");
    expect(renewing).toContain("Renewing this computer&#x27;s access as ann. Your password is not needed.");
    expect(renewing).not.toMatch(/<button|<input/);
  });
});

describe("account lines", () => {
  const lines = (renewable: boolean, busy = false, signingOut = false) =>
    renderToStaticMarkup(
      voiced(
        <AccountLines
          view={{
            phase: { state: "signed-in", detail: signedIn("ann", renewable) },
            busy,
            standing: { said: "nothing" },
            canSignIn: true,
          }}
          signingOut={signingOut}
          onSignOut={() => {}}
        />,
      ),
    );

  it("shows the Renewing row only for a session that cannot renew itself", () => {
    expect(lines(true)).not.toContain("service-row");
    expect(lines(false)).toContain(
      '<div class="service-row"><dt>Renewing</dt><dd>This sign-in cannot renew itself. Your password is wanted again when it ends.</dd></div>',
    );
    expect(lines(true)).toContain("Signed in to GotPhoto as ann, on this computer.");
  });

  it("the sign-out button reads what it does and waits while busy", () => {
    expect(lines(true)).toContain('<button type="button" class="secondary">Sign out of GotPhoto</button>');
    expect(lines(true, false, true)).toContain(
      '<button type="button" class="secondary" disabled="">Signing out…</button>',
    );
    // Busy with something else (a renewal, a job let go): waiting, but not signing out.
    expect(lines(true, true)).toContain(
      '<button type="button" class="secondary" disabled="">Sign out of GotPhoto</button>',
    );
    expect(lines(true)).toContain('aria-labelledby="signout-heading"');
    expect(lines(true)).toContain("The job list comes back when you sign in again.");
  });
});
