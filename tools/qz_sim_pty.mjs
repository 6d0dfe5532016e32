#!/usr/bin/env node
/**
 * The front end's simulated QZ amplifier on USB as a serial device behind a
 * pseudo-terminal, for tests of the firmware update with a real port. The
 * amplifier re-enumerates as the real one does: its port vanishes when it
 * restarts and comes back under the firmware identity (0x1D50/0x0094, link
 * <dir>/ttyQZ-app) or the bootloader identity (0x1FC9/0x0094, link
 * <dir>/ttyQZ-bl). The host lists it through the extra-ports file
 * <dir>/ports.json (point ZUNO_EXTRA_SERIAL_PORTS at it), which this tool
 * rewrites at every change.
 *
 *   node tools/qz_sim_pty.mjs <dir> [--reboot-ms 300] [--faults '{"silentOnBlock":2}']
 *                                   [--next-version 26.10.0] [--start-in-bootloader]
 *
 * Faults are those of the simulated amplifier (SimUsbFaults): nakBlock,
 * silentOnBlock, cancelOnBlock, hangUpBeforeFirstAck, hangUpAfterBlocks,
 * stayInBootloader, ignoreMagic, neverAckEot. Lines on standard output:
 *   QZ_SIM_READY <ports file>
 *   QZ_SIM_ENUMERATED app|bootloader <link>
 *   QZ_SIM_GONE
 *   QZ_SIM_FLASHED <bytes>
 * SIGUSR1 clears the faults. SIGINT or SIGTERM stops it and removes the links and the file. The
 * simulator's TypeScript is bundled on start with the front end's esbuild.
 */
import { spawn } from "node:child_process";
import {
  closeSync,
  existsSync,
  mkdirSync,
  openSync,
  renameSync,
  rmSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { ReadStream } from "node:tty";
import { fileURLToPath, pathToFileURL } from "node:url";
import { format } from "node:util";

const FRONTEND = resolve(
  dirname(fileURLToPath(import.meta.url)),
  "..",
  "frontend",
);
/** socat gives ',', ':' and '!' meanings of their own: paths keep to these characters. */
const SAFE_PATH = /^[A-Za-z0-9_./-]+$/;

const fail = (message) => {
  process.stderr.write(`qz_sim_pty: ${message}\n`);
  process.exit(2);
};

function parseArgs(argv) {
  const out = {
    dir: null,
    rebootMs: 300,
    faults: {},
    nextVersion: "26.10.0",
    startInBootloader: false,
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--reboot-ms") out.rebootMs = Number(argv[++i]);
    else if (a === "--faults") {
      try {
        out.faults = JSON.parse(argv[++i] ?? "");
      } catch {
        fail("--faults needs a JSON object");
      }
    } else if (a === "--next-version")
      out.nextVersion = argv[++i] ?? fail("--next-version needs a value");
    else if (a === "--start-in-bootloader") out.startInBootloader = true;
    else if (!a.startsWith("-") && out.dir === null) out.dir = a;
    else fail(`unknown argument ${a}`);
  }
  if (!out.dir) fail("give the folder for the links and the ports file");
  if (!SAFE_PATH.test(out.dir))
    fail(`refusing folder ${JSON.stringify(out.dir)}`);
  if (!Number.isFinite(out.rebootMs) || out.rebootMs < 0)
    fail("--reboot-ms needs a number");
  return out;
}

async function loadSimulator() {
  const require = createRequire(join(FRONTEND, "package.json"));
  const esbuild = require("esbuild");
  // Front-end modules import their texts as virtual modules of the page build.
  const { esbuildTextAreas } = await import(
    pathToFileURL(join(FRONTEND, "build-support/textAreas.mjs")).href
  );
  const result = await esbuild.build({
    plugins: [esbuildTextAreas()],
    entryPoints: [join(FRONTEND, "src/devices/zuno/qz/sim/simUsb.ts")],
    bundle: true,
    format: "esm",
    platform: "node",
    write: false,
    logLevel: "error",
    alias: { "@": join(FRONTEND, "src") },
    define: { __APP_VERSION__: '"0.0.0"' },
  });
  return import(
    `data:text/javascript;base64,${Buffer.from(result.outputFiles[0].text).toString("base64")}`
  );
}

const args = parseArgs(process.argv.slice(2));
for (const level of ["log", "info", "debug", "warn"])
  console[level] = (...a) => process.stderr.write(`${format(...a)}\n`);
mkdirSync(args.dir, { recursive: true });
const portsFile = join(args.dir, "ports.json");
const { SimulatedQzUsb, SIM_APP_PORT, SIM_BOOTLOADER_PORT } =
  await loadSimulator();
const usb = new SimulatedQzUsb({
  rebootMs: args.rebootMs,
  startInBootloader: args.startInBootloader,
});
usb.faults = args.faults;
usb.nextFirmwareVersion = args.nextVersion;

const IDENTITY = {
  app: {
    vid: 0x1d50,
    pid: 0x0094,
    product: "ZUNO QZ",
    link: "ttyQZ-app",
    port: SIM_APP_PORT,
  },
  bootloader: {
    vid: 0x1fc9,
    pid: 0x0094,
    product: "ZUNO QZ Bootloader",
    link: "ttyQZ-bl",
    port: SIM_BOOTLOADER_PORT,
  },
};

function writePorts(list) {
  const tmp = `${portsFile}.tmp`;
  writeFileSync(tmp, JSON.stringify(list), { mode: 0o600 });
  renameSync(tmp, portsFile);
}

/** The port as the host sees it now, or null while the amplifier is off the bus. */
let current = null;
let changing = false;
let stopping = false;
/** Every socat started and not yet ended, so that stopping ends all of them. */
const bridges = new Set();
let flashedSeen = 0;

async function waitFor(paths) {
  const end = Date.now() + 5000;
  while (!paths.every((p) => existsSync(p))) {
    if (Date.now() > end) throw new Error(`socat made no ${paths.join(", ")}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

async function appear(mode) {
  const id = IDENTITY[mode];
  const link = join(args.dir, id.link);
  const device = join(args.dir, `.${id.link}-device`);
  const socat = spawn(
    "socat",
    [`PTY,link=${link},raw,echo=0`, `PTY,link=${device},raw,echo=0`],
    { stdio: "ignore" },
  );
  bridges.add(socat);
  socat.once("exit", () => bridges.delete(socat));
  socat.on("error", (e) => fail(`socat could not start (${e.message})`));
  await waitFor([link, device]);
  const fd = openSync(device, "r+");
  const stream = new ReadStream(fd);
  let queue = Promise.resolve();
  stream.on("data", (chunk) => {
    const bytes = new Uint8Array(chunk);
    queue = queue.then(() => usb.write(bytes)).catch(() => undefined);
  });
  stream.on("error", () => undefined);
  current = { mode, socat, fd, stream, link };
  await usb.connectSerial({ portName: id.port, baudRate: 0 });
  writePorts([
    {
      path: link,
      vid: id.vid,
      pid: id.pid,
      product: id.product,
      manufacturer: "ZUNO",
      serial_number: "1",
    },
  ]);
  process.stdout.write(`QZ_SIM_ENUMERATED ${mode} ${link}\n`);
}

async function vanish() {
  const port = current;
  if (!port) return;
  current = null;
  writePorts([]);
  port.stream.destroy();
  try {
    closeSync(port.fd);
  } catch {
    // closed with the stream
  }
  const exited = new Promise((r) => port.socat.once("exit", r));
  port.socat.kill("SIGTERM");
  await exited;
  process.stdout.write("QZ_SIM_GONE\n");
}

usb.on("connection:data", (payload) => {
  if (!current) return;
  try {
    writeSync(current.fd, Buffer.from(payload.data));
  } catch {
    // the port is going away
  }
});

// Follows the amplifier: off the bus while it restarts, back under its new identity.
const follower = setInterval(async () => {
  if (changing || stopping) return;
  changing = true;
  try {
    while (usb.flashed.length > flashedSeen)
      process.stdout.write(
        `QZ_SIM_FLASHED ${usb.flashed[flashedSeen++].length}\n`,
      );
    const want = usb.mode === "rebooting" ? null : usb.mode;
    const open = await usb.isConnected();
    if (current && (want !== current.mode || !open)) await vanish();
    if (!current && want) await appear(want);
  } catch (error) {
    process.stderr.write(`qz_sim_pty: ${error?.stack ?? error}\n`);
  } finally {
    changing = false;
  }
}, 20);

const endBridges = () => {
  for (const socat of bridges) socat.kill("SIGTERM");
};
// However this process ends, no pseudo-terminal bridge outlives it.
process.on("exit", endBridges);

const stop = async () => {
  if (stopping) return;
  stopping = true;
  clearInterval(follower);
  // A port change under way finishes first, so it cannot start a bridge after this.
  const end = Date.now() + 5000;
  while (changing && Date.now() < end)
    await new Promise((r) => setTimeout(r, 10));
  await vanish().catch(() => undefined);
  endBridges();
  usb.dispose();
  rmSync(portsFile, { force: true });
  process.exit(0);
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
// SIGUSR1 clears the faults: the amplifier behaves from then on.
process.on("SIGUSR1", () => {
  usb.clearFaults();
  process.stdout.write("QZ_SIM_FAULTS_CLEARED\n");
});
writePorts([]);
process.stdout.write(`QZ_SIM_READY ${portsFile}\n`);
