#!/usr/bin/env node
/**
 * The front end's simulated Dravo processor as a serial device, for tests of
 * the host and the application with a real port.
 *
 *   node tools/dravo_sim_pty.mjs /tmp/zuno-lab-dsp [--type VOLAK6]
 *       makes a pseudo-terminal whose other end is reachable at that path
 *       (socat creates the pair) and runs the simulator behind it until
 *       stopped (SIGINT/SIGTERM); the path disappears on exit.
 *
 *   node tools/dravo_sim_pty.mjs --stdio [--type VOLAK6]
 *       speaks the Dravo line protocol over standard input and output.
 *
 * Diagnostics go to standard error; standard output carries only device bytes.
 */
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { format } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, '../frontend');
const SIM_MODULE = '/src/devices/dravo/sim/demoDravoConnection.ts';
/** A device type as the device names itself ("VOLAK6", "K4TXE3", …). */
const TYPE = /^[A-Z0-9_]{1,16}$/;
/** Characters a link path may hold: socat's address syntax gives ',', ':' and '!' other meanings. */
const SAFE_PATH = /^[A-Za-z0-9_./-]+$/;

const fail = (message) => {
  process.stderr.write(`dravo_sim_pty: ${message}\n`);
  process.exit(2);
};

function parseArgs(argv) {
  const out = { stdio: false, type: 'VOLAK6', path: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--stdio') out.stdio = true;
    else if (a === '--type') out.type = argv[++i] ?? fail('--type needs a value');
    else if (a === '-h' || a === '--help') {
      process.stdout.write('usage: dravo_sim_pty.mjs <pty-link-path> [--type T] | --stdio [--type T]\n');
      process.exit(0);
    } else if (!a.startsWith('-') && out.path === null) out.path = a;
    else fail(`unknown argument ${a}`);
  }
  if (!TYPE.test(out.type)) fail(`not a device type: ${JSON.stringify(out.type)} (e.g. VOLAK6, K4TXE3)`);
  if (!out.stdio) {
    if (!out.path) fail('give the pseudo-terminal path, or --stdio');
    if (!SAFE_PATH.test(out.path)) fail(`refusing path ${JSON.stringify(out.path)}: only letters, digits, '_', '.', '/' and '-'`);
  }
  return out;
}

/** Loads the simulator module through Vite, so the front end's sources and aliases are used as they are. */
async function loadSimulator() {
  const { createServer } = await import(resolve(frontend, 'node_modules/vite/dist/node/index.js'));
  const server = await createServer({
    root: frontend,
    configFile: resolve(frontend, 'vite.config.ts'),
    logLevel: 'error',
    server: { middlewareMode: true, hmr: false, watch: null },
    appType: 'custom',
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  try {
    return { module: await server.ssrLoadModule(SIM_MODULE), server };
  } catch (error) {
    await server.close();
    throw error;
  }
}

async function runStdio(type) {
  // Everything the simulator or Vite prints goes to standard error.
  for (const level of ['log', 'info', 'debug', 'warn']) console[level] = (...args) => process.stderr.write(`${format(...args)}\n`);
  const { module, server } = await loadSimulator();
  const link = module.createDemoDravoConnection(type);
  await link.connectSerial({ portName: 'pty', baudRate: 38400 });
  link.on('connection:data', (payload) => process.stdout.write(Buffer.from(payload.data)));
  let queue = Promise.resolve();
  process.stdin.on('data', (chunk) => {
    const bytes = new Uint8Array(chunk);
    queue = queue.then(() => link.write(bytes)).catch((error) => process.stderr.write(`dravo_sim_pty: write failed: ${error}\n`));
  });
  const stop = async () => {
    await link.disconnect().catch(() => undefined);
    await server.close();
    process.exit(0);
  };
  process.stdin.on('end', stop);
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.stderr.write(`dravo_sim_pty: simulated ${type} ready\n`);
}

function runPty(path, type) {
  if (existsSync(path)) fail(`${path} exists already; remove it or choose another path`);
  const self = fileURLToPath(import.meta.url);
  for (const part of [process.execPath, self]) if (!SAFE_PATH.test(part)) fail(`cannot pass ${part} to socat`);
  const socat = spawn('socat', [`PTY,link=${path},raw,echo=0,b38400`, `EXEC:${process.execPath} ${self} --stdio --type ${type}`], {
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  socat.on('error', (error) => fail(`socat could not start (${error.message}); install the Debian package socat`));
  const forward = (signal) => () => socat.kill(signal);
  process.on('SIGTERM', forward('SIGTERM'));
  process.on('SIGINT', forward('SIGINT'));
  socat.on('exit', (code, signal) => process.exit(signal ? 0 : (code ?? 1)));
  process.stderr.write(`dravo_sim_pty: ${path} → simulated ${type}\n`);
}

const args = parseArgs(process.argv.slice(2));
if (args.stdio) runStdio(args.type).catch((error) => fail(error?.stack ?? String(error)));
else runPty(args.path, args.type);
