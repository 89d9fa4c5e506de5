// Fails when the page's modules import each other in a loop, directly or
// through others. Every relative import counts, type-only ones included:
// a loop of types still ties the modules into one.
//   node scripts/cycles.mjs [ROOT]     ROOT defaults to src
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import ts from "typescript";

const root = resolve(process.argv[2] ?? "src");
const sourceEnds = [".ts", ".tsx"];

function sources(dir) {
  const found = [];
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) found.push(...sources(path));
    else if (sourceEnds.some((end) => name.endsWith(end))) found.push(path);
  }
  return found;
}

function isFile(path) {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

// The file a relative import names, as the bundler resolves it.
function resolveImport(from, imported) {
  const base = resolve(dirname(from), imported);
  const tries = [base, ...sourceEnds.map((end) => base + end), ...sourceEnds.map((end) => join(base, "index" + end))];
  return tries.find((path) => sourceEnds.some((end) => path.endsWith(end)) && isFile(path));
}

const files = sources(root);
const edges = new Map();
for (const file of files) {
  const info = ts.preProcessFile(readFileSync(file, "utf8"), true, true);
  const to = new Set();
  for (const { fileName } of info.importedFiles) {
    if (!fileName.startsWith(".")) continue;
    const target = resolveImport(file, fileName);
    if (target !== undefined) to.add(target);
  }
  edges.set(file, [...to].sort());
}

// Tarjan's strongly connected components; each component of more than one
// file (or a file importing itself) is a loop.
let counter = 0;
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const loops = [];
function visit(file) {
  index.set(file, counter);
  low.set(file, counter);
  counter++;
  stack.push(file);
  onStack.add(file);
  for (const next of edges.get(file) ?? []) {
    if (!index.has(next)) {
      visit(next);
      low.set(file, Math.min(low.get(file), low.get(next)));
    } else if (onStack.has(next)) {
      low.set(file, Math.min(low.get(file), index.get(next)));
    }
  }
  if (low.get(file) !== index.get(file)) return;
  const component = [];
  let member;
  do {
    member = stack.pop();
    onStack.delete(member);
    component.push(member);
  } while (member !== file);
  if (component.length > 1 || (edges.get(file) ?? []).includes(file)) loops.push(component);
}
for (const file of files) if (!index.has(file)) visit(file);

// One concrete path around each loop, so the message shows where to cut.
function pathAround(component) {
  const inside = new Set(component);
  const start = [...component].sort()[0];
  const previous = new Map([[start, null]]);
  const queue = [start];
  while (queue.length > 0) {
    const file = queue.shift();
    for (const next of edges.get(file) ?? []) {
      if (!inside.has(next)) continue;
      if (next === start) {
        const path = [start];
        for (let at = file; at !== start; at = previous.get(at)) path.splice(1, 0, at);
        return [...path, start];
      }
      if (!previous.has(next)) {
        previous.set(next, file);
        queue.push(next);
      }
    }
  }
  return [start, start];
}

for (const component of loops) {
  const shown = pathAround(component).map((file) => relative(process.cwd(), file));
  console.error(`import cycle: ${shown.join(" -> ")}`);
}
if (loops.length > 0) {
  console.error(`${loops.length} import cycle(s) in ${relative(process.cwd(), root) || "."}`);
  process.exit(1);
}
