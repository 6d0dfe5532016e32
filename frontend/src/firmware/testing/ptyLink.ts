/**
 * Node-only test helpers: a pseudo-terminal pair made by socat, and a link
 * over one end of it that delivers received bytes as `connection:data`.
 */
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ReadStream } from 'node:tty';

export function hasTool(command: string, args: string[] = ['-V']): boolean {
  return spawnSync(command, args, { stdio: 'ignore' }).status !== null;
}

export async function until(check: () => boolean, what: string, limitMs = 10000): Promise<void> {
  const end = Date.now() + limitMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

export interface PtyPair {
  dir: string;
  a: string;
  b: string;
  close(): Promise<void>;
}

/** Two linked pseudo-terminals in raw mode, as `<dir>/a` and `<dir>/b`. */
export async function openPtyPair(prefix = 'zuno-pty-'): Promise<PtyPair> {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  const a = join(dir, 'a');
  const b = join(dir, 'b');
  const socat: ChildProcess = spawn('socat', [`PTY,link=${a},raw,echo=0`, `PTY,link=${b},raw,echo=0`], {
    stdio: 'ignore',
  });
  await until(() => (existsSync(a) && existsSync(b)) || socat.exitCode !== null, 'the pseudo-terminals');
  if (socat.exitCode !== null) throw new Error('socat exited early');
  return {
    dir,
    a,
    b,
    async close() {
      if (socat.exitCode === null) {
        const exited = new Promise((r) => socat.once('exit', r));
        socat.kill('SIGTERM');
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** A link over a pseudo-terminal path: writes go to it, reads come back as data events. */
export class PtyLink {
  private readonly fd: number;
  private readonly stream: ReadStream;
  private readonly handlers = new Set<(payload: unknown) => void>();
  readonly received: number[] = [];

  /** `onGone` runs once when the other end goes away (the read fails or ends). */
  constructor(path: string, onGone?: () => void) {
    this.fd = openSync(path, 'r+');
    this.stream = new ReadStream(this.fd);
    this.stream.on('data', (chunk: Buffer) => {
      for (const b of chunk) this.received.push(b);
      const payload = { data: new Uint8Array(chunk) };
      for (const handler of [...this.handlers]) handler(payload);
    });
    let gone = false;
    const end = () => {
      if (gone) return;
      gone = true;
      onGone?.();
    };
    this.stream.on('error', end);
    this.stream.on('end', end);
  }

  on(_event: string, handler: (payload: unknown) => void): void {
    this.handlers.add(handler);
  }

  off(_event: string, handler: (payload: unknown) => void): void {
    this.handlers.delete(handler);
  }

  write(bytes: Uint8Array): Promise<void> {
    let offset = 0;
    while (offset < bytes.length) offset += writeSync(this.fd, bytes, offset);
    return Promise.resolve();
  }

  close(): void {
    this.handlers.clear();
    this.stream.destroy();
    try {
      closeSync(this.fd);
    } catch {
      // already closed with the stream
    }
  }
}
