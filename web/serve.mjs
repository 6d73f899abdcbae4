// node web/serve.mjs [--port N] [DIR]: serves the built site (default
// build/web/site) on 127.0.0.1 only, gzip-compressed where the browser takes
// it, and prints the address. Only files below DIR are served: a request path
// is decoded, normalised and checked to stay inside before any file is
// opened. The page is cross-origin isolated, which gives performance.now()
// its fine resolution for the page's frame costs. Used by ./play.sh --web and
// the browser tests; any static web host serves the same folder as it is.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".wasm": "application/wasm",
};

export function start_server(root, port = 0) {
  const base = fs.realpathSync(root);
  const server = http.createServer((request, response) => {
    const reply = (status, text) => {
      response.writeHead(status, { "Content-Type": "text/plain; charset=utf-8" });
      response.end(text);
    };
    if (request.method !== "GET" && request.method !== "HEAD") return reply(405, "only GET and HEAD\n");
    let wanted;
    try {
      wanted = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    } catch {
      return reply(400, "bad path\n");
    }
    if (wanted.includes("\0")) return reply(400, "bad path\n");
    if (wanted.endsWith("/")) wanted += "velmora.html";
    const file = path.resolve(base, "." + path.posix.normalize(wanted));
    if (file !== base && !file.startsWith(base + path.sep)) return reply(404, "not found\n");
    fs.realpath(file, (error, real) => {
      if (error || !(real === base || real.startsWith(base + path.sep))) return reply(404, "not found\n");
      fs.stat(real, (error, stat) => {
        if (error || !stat.isFile()) return reply(404, "not found\n");
        const headers = {
          "Content-Type": TYPES[path.extname(real)] || "application/octet-stream",
          "Cache-Control": "no-cache",
          "Cross-Origin-Opener-Policy": "same-origin",
          "Cross-Origin-Embedder-Policy": "require-corp",
        };
        const gzip = /\bgzip\b/.test(request.headers["accept-encoding"] || "");
        if (gzip) headers["Content-Encoding"] = "gzip";
        else headers["Content-Length"] = stat.size;
        response.writeHead(200, headers);
        if (request.method === "HEAD") return response.end();
        const stream = fs.createReadStream(real);
        (gzip ? stream.pipe(zlib.createGzip({ level: 6 })) : stream).pipe(response);
      });
    });
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  let port = 8000;
  let root = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "build", "web", "site");
  for (let i = 0; i < args.length; i++) {
    if (args[i] === "--port" && i + 1 < args.length && /^[0-9]{1,5}$/.test(args[i + 1])) port = Number(args[++i]);
    else if (!args[i].startsWith("-")) root = args[i];
    else {
      console.error("usage: node web/serve.mjs [--port N] [DIR]");
      process.exit(2);
    }
  }
  const server = await start_server(root, port);
  console.log(`The show is at http://127.0.0.1:${server.address().port}/velmora.html (Ctrl-C stops the server)`);
}
