/**
 * The sender against an independent receiver: lrzsz's `rx -c` on the far end
 * of a pseudo-terminal pair.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { closeSync, openSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { openPtyPair, PtyLink, until, type PtyPair } from '@/firmware/testing/ptyLink';
import { XmodemPortAdapter } from './portAdapter';
import { XMODEM, XmodemAbortedError, xmodemSend } from './sender';

let pair: PtyPair | null = null;
let link: PtyLink | null = null;
let rx: ChildProcess | null = null;

afterEach(async () => {
  link?.close();
  link = null;
  if (rx && rx.exitCode === null && rx.signalCode === null) {
    const exited = new Promise((r) => rx!.once('exit', r));
    rx.kill('SIGKILL');
    await exited;
  }
  rx = null;
  await pair?.close();
  pair = null;
});

/**
 * Starts `rx -c` on end b and waits for its first 'C' on end a; rx writes
 * only relative names, so the file lands in the pair's folder.
 */
async function startReceiver(): Promise<{ exit: Promise<number | null>; out: string }> {
  pair = await openPtyPair('zuno-xmodem-');
  link = new PtyLink(pair.a);
  const fd = openSync(pair.b, 'r+');
  rx = spawn('rx', ['-c', '-b', '-q', 'image.bin'], { stdio: [fd, fd, 'ignore'], cwd: pair.dir });
  closeSync(fd);
  const exit = new Promise<number | null>((resolve) => rx!.once('exit', (code) => resolve(code)));
  await until(() => link!.received.includes(XMODEM.C), "rx's start character", 15000);
  return { exit, out: join(pair.dir, 'image.bin') };
}

const image = (length: number): Uint8Array => Uint8Array.from({ length }, (_, i) => (i * 31 + (i >> 8)) & 0xff);

// rx may miss a block while it is still between its start characters; a
// retry after the response deadline must fit in the test's budget under load.
describe('XMODEM-1K sender against lrzsz rx -c', { timeout: 60000 }, () => {
  it.each([1024, 5000, 70 * 1024 + 3])('delivers a %i-byte image intact', async (length) => {
    const data = image(length);
    const { exit, out } = await startReceiver();
    const port = new XmodemPortAdapter(link!);
    const blocks: number[] = [];
    // rx may drop an EOT that follows its last ACK too closely and then waits
    // 10 s for a header; a shorter response deadline resends the EOT sooner.
    await xmodemSend(port, data, (_f, block) => blocks.push(block), undefined, { responseDeadlineMs: 3000 });
    port.destroy();
    expect(await exit).toBe(0);
    const received = new Uint8Array(readFileSync(out));
    const padded = Math.ceil(length / 1024) * 1024;
    expect(received.length).toBe(padded);
    expect(received.subarray(0, length)).toEqual(data);
    expect(received.subarray(length).every((b) => b === XMODEM.PAD)).toBe(true);
    expect(blocks).toHaveLength(padded / 1024);
  });

  it('a cancel makes rx give up', async () => {
    const { exit } = await startReceiver();
    const port = new XmodemPortAdapter(link!);
    let blocks = 0;
    await expect(
      xmodemSend(
        port,
        image(8 * 1024),
        () => blocks++,
        () => blocks >= 2,
        { responseDeadlineMs: 3000 },
      ),
    ).rejects.toBeInstanceOf(XmodemAbortedError);
    expect(await exit).not.toBe(0);
  });
});
