#!/usr/bin/env node
/**
 * Serves the front end's simulated Quella processor as a USB-HID device on a
 * Unix socket, for the application's test HID backend (ZUNO_TEST_HID_SOCKET,
 * honoured in test mode only). Every connection gets a fresh processor.
 *
 *   node tools/quella_sim_hid.mjs <socket path> [--model "Quella A5"] [--password <text>]
 *
 * Once listening, one line goes to standard output:
 *   QUELLA_SIM_LISTENING <socket path>
 * SIGINT or SIGTERM stops the server and removes the socket.
 *
 * Messages either way: one type byte, a 16-bit big-endian length, the body.
 *   'E' → 'D' "0525:ffff:<manufacturer>:<product>"   the device's description
 *   'W' <report id, 64-byte frame>                    a report the host wrote
 *   'R' <64-byte frame>                               a report from the device
 *
 * The simulator's TypeScript is bundled on start with the front end's own
 * esbuild (run `npm ci` in frontend/ first).
 */
import { createServer } from 'node:net';
import { createRequire } from 'node:module';
import { existsSync, unlinkSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const FRONTEND = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'frontend');
const FRAME_BYTES = 64;

function usage(message) {
  process.stderr.write(`quella_sim_hid: ${message}\nusage: node tools/quella_sim_hid.mjs <socket path> [--model M] [--password P]\n`);
  process.exit(2);
}

function parseArgs(argv) {
  const out = { path: null, model: 'Quella A5', password: undefined };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--model') out.model = argv[++i] ?? usage('--model needs a value');
    else if (a === '--password') out.password = argv[++i] ?? usage('--password needs a value');
    else if (!a.startsWith('-') && out.path === null) out.path = a;
    else usage(`unexpected argument: ${a}`);
  }
  if (!out.path) usage('give the socket path');
  if (existsSync(out.path)) usage(`${out.path} exists already`);
  return out;
}

/** The simulator modules, bundled from the front end's sources. */
async function loadSimulator() {
  const require = createRequire(join(FRONTEND, 'package.json'));
  const esbuild = require('esbuild');
  // Front-end modules import their texts as virtual modules of the page build.
  const { esbuildTextAreas } = await import(
    pathToFileURL(join(FRONTEND, 'build-support/textAreas.mjs')).href
  );
  const result = await esbuild.build({
    plugins: [esbuildTextAreas()],
    stdin: {
      contents: `export { QuellaSimulator } from '@/devices/quella/sim/simulator';
                 export { SimulatedQuellaHidDevice } from '@/devices/quella/sim/hidDevice';`,
      resolveDir: join(FRONTEND, 'src'),
      loader: 'ts',
    },
    bundle: true,
    format: 'esm',
    platform: 'node',
    write: false,
    logLevel: 'error',
    alias: { '@': join(FRONTEND, 'src') },
  });
  const code = result.outputFiles[0].text;
  return import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
}

function message(type, body) {
  const head = Buffer.from([type.charCodeAt(0), body.length >> 8, body.length & 0xff]);
  return Buffer.concat([head, Buffer.from(body)]);
}

const args = parseArgs(process.argv.slice(2));
const { QuellaSimulator, SimulatedQuellaHidDevice } = await loadSimulator();
// Fails at once on an unknown model.
new QuellaSimulator({ model: args.model });

const sockets = new Set();
const server = createServer((socket) => {
  sockets.add(socket);
  const sim = new QuellaSimulator({ model: args.model, password: args.password });
  const device = new SimulatedQuellaHidDevice((text) => sim.request(text));
  let buffer = Buffer.alloc(0);
  let queue = Promise.resolve();

  const drain = async () => {
    for (;;) {
      let frame;
      try {
        frame = await device.read(0);
      } catch {
        return; // nothing queued
      }
      if (!socket.destroyed) socket.write(message('R', frame));
    }
  };
  const handle = async (type, body) => {
    if (type === 'E') {
      socket.write(message('D', Buffer.from(`0525:ffff:Quella:${args.model}`)));
    } else if (type === 'W') {
      // The host writes the report id first; the device sees the 64-byte frame.
      if (body.length !== FRAME_BYTES + 1) throw new Error(`a report of ${body.length} bytes`);
      await device.write(Uint8Array.from(body.subarray(1)));
      await drain();
    } else {
      throw new Error(`unknown message type ${JSON.stringify(type)}`);
    }
  };

  socket.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    while (buffer.length >= 3) {
      const n = (buffer[1] << 8) | buffer[2];
      if (buffer.length < 3 + n) break;
      const type = String.fromCharCode(buffer[0]);
      const body = buffer.subarray(3, 3 + n);
      buffer = buffer.subarray(3 + n);
      queue = queue
        .then(() => handle(type, body))
        .catch((error) => {
          process.stderr.write(`quella_sim_hid: ${error.message}\n`);
          socket.destroy();
        });
    }
  });
  socket.on('error', () => socket.destroy());
  socket.on('close', () => sockets.delete(socket));
});

server.on('error', (error) => {
  process.stderr.write(`quella_sim_hid: ${error.message}\n`);
  process.exit(1);
});

server.listen(args.path, () => process.stdout.write(`QUELLA_SIM_LISTENING ${args.path}\n`));

const stop = () => {
  for (const socket of sockets) socket.destroy();
  server.close(() => process.exit(0));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
