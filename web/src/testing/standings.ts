import type { Standing } from "../jobs/uploads";

type Uploading = Extract<Standing, { standing: "uploading" }>;

// An upload a quarter through 20 photos at a steady 1 MB/s, for the board's tests.
export const uploading = (o: Partial<Uploading> = {}): Uploading => ({
  standing: "uploading",
  photos: 20,
  finished: 5,
  failed: [],
  flying: [],
  sentBytes: 0,
  photoBytes: 10_000_000,
  filled: 250_000,
  rate: 1_000_000,
  steadiness: "steady",
  toSend: 50_000_000,
  storage: null,
  toFix: [],
  fixed: [],
  ...o,
});
