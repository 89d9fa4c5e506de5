// What the checks of the page's stylesheets read: which CSS classes the
// components name, which classes the stylesheets define (so a check can say
// which named class has no rule), and which rules move something.
// Read by the tests only: it uses the TypeScript compiler to follow a class
// list through ternaries, template literals, literal-typed values, helper
// functions and arrays that are pushed onto.

import ts from "typescript";

// Every class a stylesheet's selectors name (comments and declarations
// skipped; at-rule preludes such as @media and @container are not selectors).
export function stylesheetClasses(css: string): Set<string> {
  const found = new Set<string>();
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "{") {
      const prelude = text.slice(start, i).trim();
      if (!prelude.startsWith("@")) {
        // Attribute selectors may hold dots in their values.
        const bare = prelude.replace(/\[[^\]]*\]/g, "");
        for (const m of bare.matchAll(/\.(-?[A-Za-z_][\w-]*)/g)) found.add(m[1]);
      }
      start = i + 1;
    } else if (c === "}" || c === ";") {
      start = i + 1;
    }
  }
  return found;
}

// Every declaration of a stylesheet with the rule it sits in and the blocks
// (media, supports, container) around that rule.
export type Declaration = { rule: string; within: string[]; property: string; value: string };

export function declarations(css: string): Declaration[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  const found: Declaration[] = [];
  const stack: string[] = [];
  let start = 0;
  const declaration = (body: string) => {
    const colon = body.indexOf(":");
    if (colon < 0 || stack.length === 0) return;
    const rule = stack[stack.length - 1];
    if (rule.startsWith("@")) return;
    found.push({
      rule,
      within: stack.slice(0, -1),
      property: body.slice(0, colon).trim(),
      value: body.slice(colon + 1).trim(),
    });
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "{") {
      stack.push(text.slice(start, i).trim());
      start = i + 1;
    } else if (c === ";" || c === "}") {
      declaration(text.slice(start, i));
      if (c === "}") stack.pop();
      start = i + 1;
    }
  }
  return found;
}

// The rules that move something (an animation or a transition other than
// none) outside a block that asks for motion (prefers-reduced-motion:
// no-preference), as their selectors.
export function motionOutsideNoPreference(css: string): string[] {
  return declarations(css)
    .filter(
      (d) =>
        /^(animation|animation-name|transition|transition-property)$/.test(d.property) &&
        !/^(none|0s?)$/.test(d.value) &&
        !d.within.some((w) => /prefers-reduced-motion\s*:\s*no-preference/.test(w)),
    )
    .map((d) => d.rule);
}

// The selectors of rules that give an element with one of `classes` a
// display of its own while it is closed: a selector whose last part names
// such a class without asking for [open] or :modal.
export function displayedWhileClosed(css: string, classes: ReadonlySet<string>): string[] {
  const out: string[] = [];
  for (const d of declarations(css)) {
    if (d.property !== "display" || d.value === "none") continue;
    for (const selector of d.rule.split(",")) {
      const last =
        selector
          .trim()
          .split(/[\s>+~]+/)
          .pop() ?? "";
      if (/\[open\]|:modal|::/.test(last)) continue;
      const named = [...last.replace(/\[[^\]]*\]/g, "").matchAll(/\.(-?[A-Za-z_][\w-]*)/g)].map((m) => m[1]);
      const negated = [...last.matchAll(/:not\(([^)]*)\)/g)].map((m) => m[1]);
      if (negated.some((n) => /dialog/.test(n))) continue;
      if (named.some((c) => classes.has(c))) out.push(selector.trim());
    }
  }
  return out;
}

// A class list's words: each whitespace-separated part that is a class name
// (a part of a template literal next to a substitution is a fragment and is
// kept only when whole).
function words(text: string, into: Set<string>) {
  for (const w of text.split(/\s+/)) if (/^-?[A-Za-z_][\w-]*$/.test(w)) into.add(w);
}

function literalTypes(type: ts.Type, into: Set<string>) {
  if (type.isUnion()) for (const t of type.types) literalTypes(t, into);
  else if (type.isStringLiteral()) words(type.value, into);
}

function stringLike(type: ts.Type, checker: ts.TypeChecker): boolean {
  if (type.isUnion()) return type.types.some((t) => stringLike(t, checker));
  if (type.flags & ts.TypeFlags.StringLike) return true;
  if (checker.isArrayType(type)) {
    const [element] = checker.getTypeArguments(type as ts.TypeReference);
    return !!element && stringLike(element, checker);
  }
  return false;
}

// The classes an expression can produce: both arms of a condition, both
// sides of a concatenation or a fallback, the pieces of a template, what a
// named value or a helper's result can hold, the items of an array.
function expressionClasses(
  node: ts.Expression,
  checker: ts.TypeChecker,
  into: Set<string>,
  seen: Set<ts.Node> = new Set(),
): void {
  if (seen.has(node)) return;
  seen.add(node);
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) {
    words(node.text, into);
    return;
  }
  if (ts.isTemplateExpression(node)) {
    const parts = [node.head.text, ...node.templateSpans.map((s) => s.literal.text)];
    for (let i = 0; i < parts.length; i++) {
      const split = parts[i].split(/\s+/);
      // The first word touches the substitution before it, the last the one after.
      const first = i > 0 ? 1 : 0;
      const last = i < parts.length - 1 ? split.length - 1 : split.length;
      words(split.slice(first, last).join(" "), into);
    }
    for (const span of node.templateSpans) expressionClasses(span.expression, checker, into, seen);
    return;
  }
  if (ts.isParenthesizedExpression(node) || ts.isAsExpression(node) || ts.isNonNullExpression(node)) {
    expressionClasses(node.expression, checker, into, seen);
    return;
  }
  if (ts.isConditionalExpression(node)) {
    expressionClasses(node.whenTrue, checker, into, seen);
    expressionClasses(node.whenFalse, checker, into, seen);
    return;
  }
  if (ts.isBinaryExpression(node)) {
    const op = node.operatorToken.kind;
    if (
      op === ts.SyntaxKind.PlusToken ||
      op === ts.SyntaxKind.BarBarToken ||
      op === ts.SyntaxKind.QuestionQuestionToken
    )
      expressionClasses(node.left, checker, into, seen);
    if (
      op === ts.SyntaxKind.PlusToken ||
      op === ts.SyntaxKind.BarBarToken ||
      op === ts.SyntaxKind.QuestionQuestionToken ||
      op === ts.SyntaxKind.AmpersandAmpersandToken
    )
      expressionClasses(node.right, checker, into, seen);
    return;
  }
  if (ts.isArrayLiteralExpression(node)) {
    for (const e of node.elements) if (ts.isExpression(e)) expressionClasses(e, checker, into, seen);
    return;
  }
  const type = checker.getTypeAtLocation(node);
  if (!stringLike(type, checker)) return;
  literalTypes(type, into);
  if (ts.isCallExpression(node)) {
    const callee = node.expression;
    // `classes.join(" ")`, `parts.filter(Boolean).join(" ")`: the array's classes.
    if (ts.isPropertyAccessExpression(callee) && stringLike(checker.getTypeAtLocation(callee.expression), checker)) {
      expressionClasses(callee.expression, checker, into, seen);
      return;
    }
    resolve(callee, checker, into, seen);
    return;
  }
  if (ts.isIdentifier(node) || ts.isPropertyAccessExpression(node)) resolve(node, checker, into, seen);
}

function resolve(node: ts.Expression, checker: ts.TypeChecker, into: Set<string>, seen: Set<ts.Node>) {
  const symbol = checker.getSymbolAtLocation(node);
  const resolved = symbol && symbol.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(symbol) : symbol;
  for (const decl of resolved?.declarations ?? []) declarationClasses(decl, checker, into, seen);
}

// What a helper function returns, or what a local variable holds and is
// pushed onto it.
function declarationClasses(decl: ts.Declaration, checker: ts.TypeChecker, into: Set<string>, seen: Set<ts.Node>) {
  if (decl.getSourceFile().isDeclarationFile) return;
  if (ts.isFunctionDeclaration(decl) || ts.isArrowFunction(decl) || ts.isFunctionExpression(decl)) {
    const visit = (n: ts.Node) => {
      if (ts.isReturnStatement(n) && n.expression) expressionClasses(n.expression, checker, into, seen);
      if (ts.isFunctionLike(n) && n !== decl) return;
      ts.forEachChild(n, visit);
    };
    if (decl.body && ts.isExpression(decl.body)) expressionClasses(decl.body, checker, into, seen);
    else if (decl.body) visit(decl.body);
    return;
  }
  if (ts.isVariableDeclaration(decl) && decl.initializer) {
    if (ts.isArrowFunction(decl.initializer) || ts.isFunctionExpression(decl.initializer)) {
      declarationClasses(decl.initializer, checker, into, seen);
      return;
    }
    expressionClasses(decl.initializer, checker, into, seen);
    const name = decl.name.getText();
    const scope = decl.parent.parent.parent;
    const visit = (n: ts.Node) => {
      if (
        ts.isCallExpression(n) &&
        ts.isPropertyAccessExpression(n.expression) &&
        n.expression.name.text === "push" &&
        n.expression.expression.getText() === name
      ) {
        for (const arg of n.arguments) expressionClasses(arg, checker, into, seen);
      }
      ts.forEachChild(n, visit);
    };
    visit(scope);
  }
}

// Every class named by a `className` attribute in the given files (on
// elements of `tag` only, when given), with the files that name it.
export function namedClasses(program: ts.Program, files: readonly string[], tag?: string): Map<string, Set<string>> {
  const checker = program.getTypeChecker();
  const named = new Map<string, Set<string>>();
  for (const file of files) {
    const source = program.getSourceFile(file);
    if (!source) continue;
    const visit = (n: ts.Node) => {
      if (
        ts.isJsxAttribute(n) &&
        n.name.getText() === "className" &&
        n.initializer &&
        (tag === undefined || n.parent.parent.tagName.getText() === tag)
      ) {
        const found = new Set<string>();
        const init = ts.isJsxExpression(n.initializer) ? n.initializer.expression : n.initializer;
        if (init && ts.isExpression(init)) expressionClasses(init, checker, found);
        for (const c of found) {
          if (!named.has(c)) named.set(c, new Set());
          named.get(c)!.add(file);
        }
      }
      ts.forEachChild(n, visit);
    };
    visit(source);
  }
  return named;
}
