/* eslint-disable zuno/no-literal-text -- a benchmark checks its own results; nothing here reaches a user */
import { bench, describe } from 'vitest';
import { buildFrame } from './frame';
import { FrameParser } from './frameParser';

// A realistic receive stream: replies of every size and meter notifications,
// delivered in chunks of 64 bytes as a serial read loop would.
const frames: Uint8Array[] = [];
for (let i = 0; i < 1000; i++) {
  const size = [0, 1, 13, 48, 93, 145, 250][i % 7];
  frames.push(
    buildFrame({
      cmdHi: i % 5 === 0 ? 0xf0 : 0,
      cmdLo: i & 0xff,
      nodeId: 1,
      seqId: i,
      payload: new Uint8Array(size).fill(i & 0x7f),
    }),
  );
}
const stream = new Uint8Array(frames.reduce((n, f) => n + f.length, 0));
let at = 0;
for (const f of frames) {
  stream.set(f, at);
  at += f.length;
}
const chunks: Uint8Array[] = [];
for (let i = 0; i < stream.length; i += 64) chunks.push(stream.subarray(i, i + 64));

describe(`FrameParser: 1000 frames, ${stream.length} bytes`, () => {
  bench('64-byte chunks', () => {
    let n = 0;
    const parser = new FrameParser(() => n++);
    for (const c of chunks) parser.feed(c);
    if (n !== 1000) throw new Error(`parsed ${n}`);
  });

  bench('one chunk', () => {
    let n = 0;
    const parser = new FrameParser(() => n++);
    parser.feed(stream);
    if (n !== 1000) throw new Error(`parsed ${n}`);
  });
});
