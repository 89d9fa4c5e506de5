// A loopback platform over TLS that offers HTTP/2 and HTTP/1.1 by ALPN, as the
// platform's servers do: the token endpoint (password and refresh grants)
// and GET /v4/accounts, refusing what the platform would.
//
//   node h2_platform.mjs [--echo|--echo-text] DIR LOGIN PASSWORD REFRESH...
//
// Makes a key and a self-signed certificate for 127.0.0.1 in DIR (cert.pem,
// key.pem) with openssl, listens on 127.0.0.1, and writes its port as the
// first line of its output. Each grant hands out the next REFRESH token in
// turn (each good for one refresh grant) and the access token "access-N".
// Every request then writes one line: "METHOD PATH HTTP-VERSION STATUS".
// With --echo, each refusal of the token endpoint repeats the form it was
// sent, as a platform or a proxy in front of it may: {"error":...,
// "request":{<each field as received>}}; with --echo-text, its body is the
// form itself, as it came. The line "revoke" on its input
// revokes every refresh token handed out (as a password changed on the
// platform's site does), answered by the line "revoked". It ends when its
// input closes.

import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createSecureServer } from "node:http2";
import { join } from "node:path";

const echo = ["--echo", "--echo-text"].includes(process.argv[2]) ? process.argv[2] : undefined;
const [dir, login, password, ...refreshes] = process.argv.slice(echo ? 3 : 2);
const scope = "core.jobs.read core.jobs.write";
const client = { id: "desk", secret: "s" };

execFileSync(
  "openssl",
  [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem"), "-days", "2",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
  ],
  { stdio: "ignore" },
);

const live = new Set(); // refresh tokens not yet spent
const access = new Set();
let minted = 0;

function grant() {
  minted += 1;
  const token = `access-${minted}`;
  access.add(token);
  const body = { access_token: token, token_type: "bearer", expires_in: 3600, scope };
  const refresh = refreshes[minted - 1];
  if (refresh !== undefined) {
    live.add(refresh);
    body.refresh_token = refresh;
  }
  return [200, body];
}

// What the token endpoint answers a form, with the fields in the order the
// platform takes them.
function token(headers, form) {
  if (headers["content-type"] !== "application/x-www-form-urlencoded") return [400, { error: "invalid_request" }];
  if (headers["accept"] !== "application/json" || headers["authorization"] !== undefined)
    return [400, { error: "invalid_request" }];
  const pairs = [...new URLSearchParams(form)];
  const names = pairs.map(([name]) => name).join(",");
  const field = Object.fromEntries(pairs);
  const wanted = {
    password: "grant_type,username,password,scope,client_id,client_secret",
    refresh_token: "grant_type,refresh_token,scope,client_id,client_secret",
  }[field.grant_type];
  if (wanted === undefined) return [400, { error: "unsupported_grant_type" }];
  if (names !== wanted) return [400, { error: "invalid_request" }];
  if (field.scope !== scope) return [400, { error: "invalid_scope" }];
  if (field.client_id !== client.id || field.client_secret !== client.secret) return [401, { error: "invalid_client" }];
  if (field.grant_type === "password") {
    if (field.username !== login || field.password !== password) return [400, { error: "invalid_grant" }];
    return grant();
  }
  if (!live.delete(field.refresh_token)) return [400, { error: "invalid_grant" }];
  return grant();
}

// The token endpoint's answer, a refusal repeating the form when echoing.
function answered(headers, form) {
  const [status, body] = token(headers, form);
  if (!echo || status === 200) return [status, body];
  if (echo === "--echo-text") return [status, form, "application/x-www-form-urlencoded"];
  return [status, { ...body, request: Object.fromEntries(new URLSearchParams(form)) }];
}

function answer(request, form) {
  const headers = request.headers;
  if (!(headers["user-agent"] ?? "").startsWith("Zev-Desktop/")) return [400, { message: "no user agent" }];
  if (request.url === "/oauth/access_token") {
    if (request.method !== "POST") return [400, { error: "invalid_request" }];
    return answered(headers, form);
  }
  if (request.url === "/v4/accounts" && request.method === "GET") {
    if (headers["accept"] !== "application/json") return [400, { message: "not json" }];
    const bearer = /^Bearer (.+)$/.exec(headers["authorization"] ?? "");
    if (!bearer || !access.has(bearer[1])) return [401, { message: "unauthorized" }];
    return [200, [{ id: 5 }]];
  }
  return [404, { message: "not found" }];
}

const server = createSecureServer({
  key: readFileSync(join(dir, "key.pem")),
  cert: readFileSync(join(dir, "cert.pem")),
  allowHTTP1: true,
});
server.on("request", (request, response) => {
  const chunks = [];
  request.on("data", (chunk) => chunks.push(chunk));
  request.on("end", () => {
    const [status, body, type] = answer(request, Buffer.concat(chunks).toString("utf8"));
    // Written before the answer, so a client that has its answer finds the line.
    process.stdout.write(`${request.method} ${request.url} ${request.httpVersion} ${status}\n`);
    response.writeHead(status, { "content-type": type ?? "application/json" });
    const text = type === undefined ? JSON.stringify(body) : body;
    // A repeated form comes in two pieces, parted before its scope (after
    // the secret), as a proxy passing it on as it reads it would send it.
    const parted = echo && status !== 200 ? text.search(/"scope"|&scope=/) : -1;
    if (parted > 0) response.write(text.slice(0, parted));
    response.end(parted > 0 ? text.slice(parted) : text);
  });
});
server.listen(0, "127.0.0.1", () => process.stdout.write(`${server.address().port}\n`));
let input = "";
process.stdin.on("data", (chunk) => {
  input += chunk.toString("utf8");
  for (let end = input.indexOf("\n"); end >= 0; end = input.indexOf("\n")) {
    const command = input.slice(0, end);
    input = input.slice(end + 1);
    if (command === "revoke") {
      live.clear();
      process.stdout.write("revoked\n");
    }
  }
});
process.stdin.on("end", () => process.exit(0));
