// The clock of a screen that shows times: the machine's hour cycle, read
// once when the screen is first drawn ("by-region" until the reply), and
// the four formats built from it. Every time the screen draws goes through
// these formats, so a forced 24-hour or 12-hour clock reaches all of them.

import { createContext, useContext, useEffect, useMemo, useState } from "react";
import { hourCycle } from "./ipc/bindings";
import { clockFormats, type ClockFormats, type HourCycle } from "./words";

export type Clock = { cycle: HourCycle; formats: ClockFormats };

const cycles: readonly HourCycle[] = ["by-region", "twenty-four-hour", "twelve-hour"];

export function clockOf(cycle: HourCycle, locales?: string | string[]): Clock {
  return { cycle, formats: clockFormats(cycle, locales) };
}

const byRegion = clockOf("by-region");

// What a part of a screen drawn outside one (a test, a lone sheet) shows.
const ClockContext = createContext<Clock>(byRegion);

export const ClockProvider = ClockContext.Provider;

// The clock of the screen this part is drawn in.
export function useClock(): Clock {
  return useContext(ClockContext);
}

// Reads the hour cycle for a screen, once. A reply that is not one of the
// three words, or a failed read, leaves the locale's.
export function useScreenClock(read: () => Promise<unknown> = hourCycle): Clock {
  const [cycle, setCycle] = useState<HourCycle>("by-region");
  useEffect(() => {
    let current = true;
    read().then(
      (c) => {
        const known = cycles.find((word) => word === c);
        if (current && known) setCycle(known);
      },
      () => {},
    );
    return () => {
      current = false;
    };
    // Read once, when the screen is first drawn.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return useMemo(() => (cycle === "by-region" ? byRegion : clockOf(cycle)), [cycle]);
}

// A local instant as the commit sentences give it: "1:05:09 PM on Mar 4, 2026".
export function timeOnDay(formats: ClockFormats, ms: number): string {
  return `${formats.clock.format(ms)} on ${formats.day.format(ms)}`;
}
