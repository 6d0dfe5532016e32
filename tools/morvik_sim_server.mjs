#!/usr/bin/env node
/**
 * Serves the front end's simulated Morvik amplifier on a loopback TCP port,
 * as the amplifier's control port would be served on its own access point.
 * Every connection gets a fresh amplifier.
 *
 *   node tools/morvik_sim_server.mjs <port> [--variant <n>]
 *
 * Port 0 picks a free port. Once listening, one line goes to standard output:
 *   MORVIK_SIM_LISTENING 127.0.0.1:<port>
 * SIGINT or SIGTERM stops the server. It binds 127.0.0.1 only.
 *
 * The simulator's TypeScript is bundled on start with the front end's own
 * esbuild (run `npm ci` in frontend/ first).
 */
import { createServer } from "node:net";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const HOST = "127.0.0.1";
const FRONTEND = resolve(
  dirname(fileURLToPath(import.meta.url)),
  "..",
  "frontend",
);

function usage(message) {
  process.stderr.write(
    `${message}\nusage: node tools/morvik_sim_server.mjs <port> [--variant <n>]\n`,
  );
  process.exit(2);
}

function parseArgs(argv) {
  let port = null;
  let variant = 0;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "--variant") {
      variant = Number(argv[++i]);
      if (!Number.isInteger(variant) || variant < 0 || variant > 255)
        usage("the variant is a whole number 0..255");
    } else if (arg === "--port") {
      port = argv[++i];
    } else if (port === null) {
      port = arg;
    } else {
      usage(`unexpected argument: ${arg}`);
    }
  }
  if (port === null || !/^\d{1,5}$/.test(String(port)) || Number(port) > 65535)
    usage("give the TCP port (0..65535)");
  return { port: Number(port), variant };
}

/** The simulator module, bundled from the front end's sources. */
async function loadSimulator() {
  const require = createRequire(join(FRONTEND, "package.json"));
  const esbuild = require("esbuild");
  // Front-end modules import their texts as virtual modules of the page build.
  const { esbuildTextAreas } = await import(
    pathToFileURL(join(FRONTEND, "build-support/textAreas.mjs")).href
  );
  const result = await esbuild.build({
    plugins: [esbuildTextAreas()],
    entryPoints: [join(FRONTEND, "src/devices/morvik/sim/morvikSimDevice.ts")],
    bundle: true,
    format: "esm",
    platform: "node",
    write: false,
    logLevel: "error",
    alias: { "@": join(FRONTEND, "src") },
  });
  const code = result.outputFiles[0].text;
  return import(
    `data:text/javascript;base64,${Buffer.from(code).toString("base64")}`
  );
}

const { port, variant } = parseArgs(process.argv.slice(2));
const { MorvikDemoDevice } = await loadSimulator();

const sockets = new Set();
const server = createServer((socket) => {
  sockets.add(socket);
  socket.setNoDelay(true);
  const device = new MorvikDemoDevice(
    (bytes) => {
      if (!socket.destroyed) socket.write(Buffer.from(bytes));
    },
    { variant },
  );
  socket.on("data", (chunk) => device.feed(chunk));
  socket.on("error", () => socket.destroy());
  socket.on("close", () => {
    device.stopRta();
    sockets.delete(socket);
  });
});

server.on("error", (error) => {
  process.stderr.write(`morvik sim: ${error.message}\n`);
  process.exit(1);
});

server.listen(port, HOST, () => {
  const address = server.address();
  process.stdout.write(`MORVIK_SIM_LISTENING ${HOST}:${address.port}\n`);
});

const stop = () => {
  for (const socket of sockets) socket.destroy();
  server.close(() => process.exit(0));
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
