/**
 * The simulated Dravo processor behind a real pseudo-terminal (tools/dravo_sim_pty.mjs,
 * with socat making the pair): opened at 38,400 baud like a USB serial port.
 */
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { ReadStream } from 'node:tty';
import { afterEach, describe, expect, it } from 'vitest';
import { dravoChecksum } from '../protocol/line';

const BRIDGE = resolve(__dirname, '../../../../../tools/dravo_sim_pty.mjs');

let bridge: ChildProcess | null = null;
let dir: string | null = null;
let fd: number | null = null;
let reader: ReadStream | null = null;

afterEach(async () => {
  reader?.destroy();
  reader = null;
  if (fd !== null) closeSync(fd);
  fd = null;
  if (bridge && bridge.exitCode === null) {
    const exited = new Promise((r) => bridge!.once('exit', r));
    bridge.kill('SIGTERM');
    await exited;
  }
  bridge = null;
  if (dir) rmSync(dir, { recursive: true, force: true });
  dir = null;
});

async function until(check: () => boolean, what: string, limitMs = 15000): Promise<void> {
  const end = Date.now() + limitMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Lines from the port, one at a time, each bounded in time. */
function lineReader(stream: ReadStream) {
  let buffer = '';
  const waiting: Array<() => void> = [];
  stream.setEncoding('latin1');
  stream.on('data', (chunk: string) => {
    buffer += chunk;
    waiting.splice(0).forEach((wake) => wake());
  });
  return async (limitMs = 20000): Promise<string> => {
    const end = Date.now() + limitMs;
    for (;;) {
      const nl = buffer.indexOf('\r\n');
      if (nl >= 0) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 2);
        return line;
      }
      const left = end - Date.now();
      if (left <= 0) throw new Error(`no line from the port (have ${JSON.stringify(buffer)})`);
      await new Promise<void>((wake) => {
        waiting.push(wake);
        setTimeout(wake, left);
      });
    }
  };
}

describe('Dravo simulator behind a pseudo-terminal', () => {
  it('answers register lines at 38,400 baud and keeps what was set', async () => {
    expect(spawnSync('socat', ['-V']).status, 'socat is needed (scripts/install-deps.sh installs it)').toBe(0);
    dir = mkdtempSync(join(tmpdir(), 'zuno-dravo-pty-'));
    const path = join(dir, 'dsp');
    bridge = spawn(process.execPath, [BRIDGE, path, '--type', 'VOLAK6'], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    bridge.stderr!.on('data', (c) => (stderr += c));
    await until(() => existsSync(path) || bridge!.exitCode !== null, 'the pseudo-terminal');
    expect(bridge.exitCode, stderr).toBeNull();

    const stty = spawnSync('stty', ['-F', path, '38400', 'raw', '-echo']);
    expect(stty.status, String(stty.stderr)).toBe(0);
    expect(String(spawnSync('stty', ['-F', path, 'speed']).stdout).trim()).toBe('38400');

    fd = openSync(path, 'r+');
    reader = new ReadStream(fd);
    const next = lineReader(reader);
    const send = (line: string) => writeSync(fd!, `${line}\r\n`);

    send('get system.ping');
    expect(await next()).toBe(`< system.ping;${dravoChecksum('< system.ping')}`);
    send('get system.firmware');
    expect(await next()).toMatch(/^< system\.firmware="0\.99\.\d+";[0-9a-f]{2}$/);

    send('set.1 delay.out.2=96');
    expect(await next()).toMatch(/^\* delay\.out\.2;[0-9a-f]{2}$/);
    send('get.1 delay.out.2');
    expect(await next()).toBe(`< delay.out.2=96;${dravoChecksum('< delay.out.2=96')}`);

    send('get no.such.register');
    expect(await next()).toMatch(/^! /);
  }, 60000);

  it.each([
    ['a path that socat would read as options', ['/tmp/x,fork']],
    ['a device type that is not one', ['--stdio', '--type', 'K6 ; rm']],
    ['no path at all', []],
  ])('refuses %s', (_what, args) => {
    const run = spawnSync(process.execPath, [BRIDGE, ...args], { encoding: 'utf8', timeout: 20000 });
    expect(run.status).toBe(2);
    expect(run.stderr).toMatch(/^dravo_sim_pty: /);
  });
});
