// Tables that hold one sample of every word of a back-end enumeration or
// every case of a tagged union. Their keys are the generated types' words, so
// a table stops compiling when a word is added, renamed or removed on either
// side: the words a test walks are exactly the ones the back end writes.

// One sample of each case of `U`, keyed by the word under its tag `K`.
export type EveryCase<U, K extends keyof U> = { [W in U[K] & string]: Extract<U, Record<K, W>> };

// The words of a table, in the order it lists them.
export const wordsOf = <W extends string>(table: Record<W, unknown>): W[] => Object.keys(table) as W[];
