import ts from "typescript";
import { describe, expect, it } from "vitest";
import { displayedWhileClosed, motionOutsideNoPreference, namedClasses, stylesheetClasses } from "./reader";

// The page's sources, read through the compiler's own file access.
const SRC = decodeURIComponent(new URL("..", import.meta.url).pathname);

function filesUnder(extensions: string[], keep: (name: string) => boolean): string[] {
  return ts.sys
    .readDirectory(SRC, extensions)
    .filter((path) => keep(path.slice(path.lastIndexOf("/") + 1)))
    .sort();
}

const OPTIONS: ts.CompilerOptions = {
  target: ts.ScriptTarget.ES2022,
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
  jsx: ts.JsxEmit.ReactJSX,
  strict: true,
  noEmit: true,
  skipLibCheck: true,
  types: [],
};

// A program over one in-memory file, for the reader's own cases.
function programOf(source: string): { program: ts.Program; file: string } {
  const file = "/fixture/page.tsx";
  const host = ts.createCompilerHost(OPTIONS);
  const read = host.getSourceFile.bind(host);
  host.getSourceFile = (name, version) =>
    name === file ? ts.createSourceFile(name, source, version, true, ts.ScriptKind.TSX) : read(name, version);
  host.fileExists = (
    (exists) => (name: string) =>
      name === file || exists(name)
  )(host.fileExists.bind(host));
  return { program: ts.createProgram([file], OPTIONS, host), file };
}

describe("the class reader", () => {
  it("reads selectors, not declarations, comments or at-rule preludes", () => {
    const css = `
      /* .commented { } */
      :root { --bar: max(3.25rem, 52px); font: .8125rem/1.45 sans-serif; }
      @container jobs (max-width: 58em) { .job > .when, .list .tally:hover { margin: .5rem; } }
      [data-window="background"] .titlebar .combo.accent::after { opacity: .5; }
      a[href$=".png"] { color: red; }
      .practice-says.wrong{color:red}
    `;
    expect([...stylesheetClasses(css)].sort()).toEqual(
      ["accent", "combo", "job", "list", "practice-says", "tally", "titlebar", "when", "wrong"].sort(),
    );
  });

  it("finds motion outside a block that asks for it", () => {
    const css = `
      .spinner { animation: turn 0.9s linear infinite; }
      @media (prefers-reduced-motion: no-preference) { .sheet[open] { animation: drop .18s ease-out; } }
      .track.fill { animation: none; transition: width .3s ease }
      @keyframes turn { to { transform: rotate(360deg); } }
    `;
    expect(motionOutsideNoPreference(css)).toEqual([".spinner", ".track.fill"]);
  });

  it("finds rules that would show a closed dialog", () => {
    const css = `
      .reading { display: flex; }
      .reading:not(dialog), .sheet.viewer[open], .sheet .sheet-body { display: flex; }
      .sheet.viewer:modal { display: grid; }
      .sheet.asking { width: 26rem; }
      .hidden.sheet { display: none; }
    `;
    expect(displayedWhileClosed(css, new Set(["sheet", "reading", "viewer", "asking"]))).toEqual([".reading"]);
  });

  it("follows a class list through conditions, templates, typed values, helpers and pushed arrays", () => {
    const { program, file } = programOf(`
      type Kind = "queued" | "running";
      function listClass(many: boolean): string { return many ? "folders-list scrolls" : "folders-list"; }
      export function Row({ kind, look, on }: { kind: Kind; look: boolean; on: string }) {
        const classes = ["calib-row"];
        if (look) classes.push("look");
        const picked = on === "all" ? "strip all" : "strip";
        return (
          <div className={look ? "subject look" : "subject"}>
            <p className={\`progress up \${kind}\`} />
            <p className={\`x-\${on} tail\`} />
            <p className={listClass(look)} />
            <p className={classes.join(" ")} />
            <p className={picked} />
            <p className="message notice" />
            <p className={look && "faint"} title="not a class" />
          </div>
        );
      }
    `);
    expect([...namedClasses(program, [file]).keys()].sort()).toEqual(
      [
        "subject",
        "look",
        "progress",
        "up",
        "queued",
        "running",
        "tail",
        "folders-list",
        "scrolls",
        "calib-row",
        "strip",
        "all",
        "message",
        "notice",
        "faint",
      ].sort(),
    );
  });
});

describe("the page's stylesheets", () => {
  it("move nothing unless the system allows motion", () => {
    const moving = filesUnder([".css"], () => true).flatMap((css) =>
      motionOutsideNoPreference(ts.sys.readFile(css) ?? "").map((rule) => `${css.slice(SRC.length)}: ${rule}`),
    );
    expect(moving).toEqual([]);
  });

  it("leave a closed sheet hidden", () => {
    const sources = filesUnder([".ts", ".tsx"], (n) => !/\.test\.tsx?$/.test(n) && !n.endsWith(".d.ts"));
    const program = ts.createProgram(sources, OPTIONS);
    const onDialogs = new Set(namedClasses(program, sources, "dialog").keys());
    expect(onDialogs.has("sheet")).toBe(true);
    const shown = filesUnder([".css"], () => true).flatMap((css) =>
      displayedWhileClosed(ts.sys.readFile(css) ?? "", onDialogs).map((rule) => `${css.slice(SRC.length)}: ${rule}`),
    );
    expect(shown).toEqual([]);
  });

  it("define every class a component names", () => {
    const defined = new Set<string>();
    for (const css of filesUnder([".css"], () => true))
      for (const c of stylesheetClasses(ts.sys.readFile(css) ?? "")) defined.add(c);
    const sources = filesUnder([".ts", ".tsx"], (n) => !/\.test\.tsx?$/.test(n) && !n.endsWith(".d.ts"));
    const program = ts.createProgram(sources, OPTIONS);
    const undefinedClasses = [...namedClasses(program, sources)]
      .filter(([c]) => !defined.has(c))
      .map(([c, files]) => `${c} (${[...files].map((f) => f.slice(SRC.length)).join(", ")})`)
      .sort();
    expect(undefinedClasses).toEqual([]);
  });
});
