// The local date as "YYYY-MM-DD", the year padded to four digits.
export function localDate(now: Date): string {
  const pad = (n: number, w: number) => String(n).padStart(w, "0");
  return `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1, 2)}-${pad(now.getDate(), 2)}`;
}
