/**
 * The Morvik MCU update against the simulated amplifier served on a loopback
 * TCP port (tools/morvik_sim_server.mjs): a whole transfer, and an abort in
 * the middle of one; a critical operation is held exactly while it runs.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { connect, type Socket } from 'node:net';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { CONNECTION_EVENTS, isCriticalOperationActive } from '@/platform';
import { MorvikController } from '@/devices/morvik/engine/controller';
import { morvikChunkCount, runMorvikMcuFlash } from './mcuFlash';

const SCRIPT = resolve(dirname(fileURLToPath(import.meta.url)), '../../../../../tools/morvik_sim_server.mjs');

let server: ChildProcess;
let port = 0;
let socket: Socket | null = null;

beforeAll(async () => {
  server = spawn(process.execPath, [SCRIPT, '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  port = await new Promise<number>((done, fail) => {
    let out = '';
    server.stdout!.on('data', (c: Buffer) => {
      out += c.toString();
      const m = /MORVIK_SIM_LISTENING 127\.0\.0\.1:(\d+)/.exec(out);
      if (m) done(Number(m[1]));
    });
    server.on('exit', (code) => fail(new Error(`sim server ended (${code})`)));
  });
}, 60000);

afterAll(() => {
  server?.kill('SIGTERM');
});

afterEach(() => {
  socket?.destroy();
  socket = null;
  vi.restoreAllMocks();
});

/** A link over a loopback socket, as the connection service gives it. */
async function tcpLink() {
  socket = connect({ host: '127.0.0.1', port });
  await new Promise<void>((done, fail) => socket!.once('connect', done).once('error', fail));
  const handlers = new Set<(payload: unknown) => void>();
  socket.on('data', (chunk: Buffer) => {
    for (const h of [...handlers]) h({ data: new Uint8Array(chunk) });
  });
  return {
    on: (event: string, handler: (payload: unknown) => void) => {
      if (event === CONNECTION_EVENTS.DATA) handlers.add(handler);
    },
    off: (_event: string, handler: (payload: unknown) => void) => handlers.delete(handler),
    write: (bytes: Uint8Array) =>
      new Promise<void>((done, fail) => socket!.write(bytes, (error) => (error ? fail(error) : done()))),
  };
}

const quiet = { debug: () => undefined, info: () => undefined, warn: () => undefined, error: () => undefined };
const image = (chunks: number) => Uint8Array.from({ length: chunks * 128 }, (_, i) => (i * 3) & 0xff);

describe('Morvik MCU update over loopback TCP', () => {
  it('sends a 384-byte image as three chunks and holds a critical operation meanwhile', async () => {
    const controller = new MorvikController(await tcpLink(), { console: quiet });
    expect(morvikChunkCount(384)).toBe(3);
    const progress: number[] = [];
    let criticalDuring = false;
    await runMorvikMcuFlash(
      controller,
      image(3),
      (f) => {
        progress.push(f);
        if (f < 1) void isCriticalOperationActive().then((a) => (criticalDuring ||= a));
      },
      { settleMs: 10 },
    );
    expect(progress).toEqual([1 / 3, 2 / 3, 1]);
    expect(criticalDuring).toBe(true);
    expect(await isCriticalOperationActive()).toBe(false);
  }, 30000);

  it('an abort during the transfer ends it with the engine’s abort error', async () => {
    const controller = new MorvikController(await tcpLink(), { console: quiet });
    const progress: number[] = [];
    const run = runMorvikMcuFlash(
      controller,
      image(12),
      (f) => {
        progress.push(f);
        if (progress.length === 4) controller.abortBootloaderUpdate();
      },
      { settleMs: 10 },
    );
    await expect(run).rejects.toThrow('Morvik firmware: aborted by the operator.');
    expect(progress.length).toBeLessThan(12);
    expect(await isCriticalOperationActive()).toBe(false);
  }, 30000);
});
