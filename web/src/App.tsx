import { useEffect, useState } from "react";
import { deviceNoun } from "./ipc/bindings";

type Reading = { state: "asking" } | { state: "answered"; text: string } | { state: "refused"; text: string };

// The window's root until the screens arrive: it asks the back end one
// question and shows what came back.
export function App() {
  const [reading, setReading] = useState<Reading>({ state: "asking" });
  useEffect(() => {
    let current = true;
    deviceNoun().then(
      (noun) => current && setReading({ state: "answered", text: noun }),
      (refusal: unknown) => current && setReading({ state: "refused", text: String(refusal) }),
    );
    return () => {
      current = false;
    };
  }, []);
  return (
    <main className="window">
      <h1>Zev</h1>
      <p className={`reading ${reading.state}`} aria-live="polite">
        {reading.state === "asking" ? "Asking the back end…" : reading.text}
      </p>
    </main>
  );
}
