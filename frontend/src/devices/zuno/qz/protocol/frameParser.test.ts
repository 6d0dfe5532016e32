import { describe, expect, it, vi } from 'vitest';
import { buildFrame, type Packet } from './frame';
import { FrameParser } from './frameParser';
import { shortDlcFrame } from '@/devices/zuno/qz/testing/frames';

function setup() {
  let now = 1000;
  const frames: Packet[] = [];
  const warnings: string[] = [];
  const parser = new FrameParser((p) => frames.push(p), { now: () => now, warn: (m) => warnings.push(m) });
  return {
    parser,
    frames,
    warnings,
    advance: (ms: number) => {
      now += ms;
    },
  };
}

const frameA = buildFrame({ cmdHi: 0, cmdLo: 0x21, nodeId: 1, seqId: 7, payload: [0, 120, 120, 118] });
const frameB = buildFrame({ cmdHi: 0xf0, cmdLo: 35, nodeId: 1, seqId: 0, payload: [80] });
const frameEmpty = buildFrame({ cmdHi: 0, cmdLo: 0xfe, nodeId: 0, seqId: 300, payload: [] });
const seqs = (frames: Packet[]) => frames.map((f) => f.seqId);

describe('FrameParser', () => {
  it('delivers a frame split at every position exactly once, when its last byte arrives', () => {
    const stream = Uint8Array.from([...frameA, ...frameB, ...frameEmpty]);
    for (let cut = 1; cut < stream.length; cut++) {
      const { parser, frames } = setup();
      parser.feed(stream.subarray(0, cut));
      parser.feed(stream.subarray(cut));
      expect(seqs(frames)).toEqual([7, 0, 300]);
      expect(Array.from(frames[0].payload)).toEqual([0, 120, 120, 118]);
    }
  });

  it('delivers a frame fed one byte per chunk once, on its final CRC byte', () => {
    const { parser, frames } = setup();
    frameA.forEach((b, i) => {
      parser.feed([b]);
      expect(frames.length).toBe(i === frameA.length - 1 ? 1 : 0);
    });
  });

  it('delivers two frames of one chunk in order and keeps half of a third', () => {
    const { parser, frames } = setup();
    parser.feed([...frameA, ...frameB, ...frameEmpty.subarray(0, 5)]);
    expect(seqs(frames)).toEqual([7, 0]);
    expect(parser.buffered).toBe(5);
    parser.feed(frameEmpty.subarray(5));
    expect(seqs(frames)).toEqual([7, 0, 300]);
  });

  it('keeps only the last byte of garbage without a sync pair', () => {
    const { parser, frames } = setup();
    parser.feed([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xaa]);
    expect(parser.buffered).toBe(1);
    expect(frames).toEqual([]);
  });

  it('joins a sync pair split between garbage and the next chunk', () => {
    const { parser, frames, warnings } = setup();
    parser.feed([9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0xaa]);
    parser.feed(frameB.subarray(1));
    expect(seqs(frames)).toEqual([0]);
    expect(frames[0].cmdLo).toBe(35);
    expect(warnings).toEqual([]);
  });

  it('skips leading garbage with a warning', () => {
    const { parser, frames, warnings } = setup();
    parser.feed([1, 2, 3, ...frameA]);
    expect(seqs(frames)).toEqual([7]);
    expect(warnings).toEqual(['[FrameParser] Skipping 3B to find sync']);
  });

  it('drops a frame with a flipped payload bit and still delivers the next one', () => {
    const { parser, frames, warnings } = setup();
    const bad = Uint8Array.from(frameA);
    bad[9] ^= 0x10;
    parser.feed([...bad, ...frameB]);
    expect(seqs(frames)).toEqual([0]);
    expect(warnings[0]).toMatch(/^\[FrameParser\] CRC FAIL: expected=0x[0-9a-f]+ got=0x[0-9a-f]+$/);
    const got = (bad[12] << 8) | bad[13];
    expect(warnings[0]).toContain(`got=0x${got.toString(16)}`);
  });

  it('treats a DLC below 5 with enough bytes as a corrupt frame, even when the CRC of its short span matches', () => {
    const { parser, frames, warnings } = setup();
    parser.feed([...shortDlcFrame(3, [0x12, 0x34]), ...frameB]);
    expect(seqs(frames)).toEqual([0]);
    expect(warnings[0]).toMatch(/got=0x1234$/);
  });

  it.each([
    {
      name: 'garbage that ends exactly in the sync pair at a chunk edge',
      chunks: [[9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0xaa, 0x55], [...frameB.subarray(2)]],
    },
    {
      name: 'a sync pair split by the chunk edge after ten bytes of garbage',
      chunks: [[9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0xaa], [...frameB.subarray(1)]],
    },
    {
      name: 'a real frame inside the announced span of a corrupt one',
      chunks: [[0xaa, 0x55, 0, 0, 20, 0, 0, 0, ...frameB, 1, 2, 3, 4, 5, 6]],
    },
    {
      name: 'a real frame inside the span of a corrupt one, cut at the corrupt header',
      chunks: [
        [0xaa, 0x55, 0, 0, 20, 0, 0, 0],
        [...frameB, 1, 2, 3, 4, 5, 6],
      ],
    },
  ])('delivers the frame after $name', ({ chunks }) => {
    const { parser, frames } = setup();
    for (const c of chunks) parser.feed(c);
    expect(seqs(frames)).toEqual([0]);
    expect(frames[0].cmdLo).toBe(35);
  });

  it('drops a false sync announcing a long DLC only after a chunk more than 500 ms later', () => {
    const { parser, frames, warnings, advance } = setup();
    const falseSync = [0xaa, 0x55, 0, 0, 200, 0, 0, 0, 1, 2];
    parser.feed([...falseSync, ...frameA]);
    expect(frames).toEqual([]);
    advance(500);
    parser.feed([0]);
    expect(frames).toEqual([]);
    advance(1);
    parser.feed([]);
    expect(seqs(frames)).toEqual([7]);
    expect(warnings).toContain(
      '[FrameParser] Incomplete frame stalled >500ms (dlc=200, have=25B) — dropping false sync',
    );
  });

  it('never examines fewer than 10 buffered bytes', () => {
    const { parser, frames, warnings } = setup();
    parser.feed([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(parser.buffered).toBe(9);
    expect(frames).toEqual([]);
    expect(warnings).toEqual([]);
  });

  it('discards a partial frame on reset and parses the next frame normally', () => {
    const { parser, frames } = setup();
    parser.feed(frameA.subarray(0, 12));
    parser.reset();
    expect(parser.buffered).toBe(0);
    parser.feed(frameB);
    expect(seqs(frames)).toEqual([0]);
  });

  it('recovers every valid frame from random garbage and random chunking', () => {
    // Deterministic pseudo-random source so a failure can be replayed.
    let seed = 12345;
    const rnd = (n: number) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed % n;
    };
    for (let round = 0; round < 40; round++) {
      const sent: number[] = [];
      const stream: number[] = [];
      for (let k = 0; k < 12; k++) {
        // Garbage without 0xAA so that it cannot start a false sync.
        const garbage = Array.from({ length: rnd(6) }, () => rnd(0xaa));
        stream.push(...garbage);
        const payload = Array.from({ length: rnd(40) }, () => rnd(256));
        const seqId = round * 100 + k;
        stream.push(...buildFrame({ cmdHi: rnd(3), cmdLo: rnd(256), nodeId: rnd(6), seqId, payload }));
        sent.push(seqId);
      }
      const { parser, frames } = setup();
      let at = 0;
      while (at < stream.length) {
        const n = 1 + rnd(30);
        parser.feed(stream.slice(at, at + n));
        at += n;
      }
      expect(seqs(frames)).toEqual(sent);
    }
  });

  it('lets onFrame reset the parser without delivering stale bytes', () => {
    const frames: Packet[] = [];
    const parser: FrameParser = new FrameParser(
      (p) => {
        frames.push(p);
        parser.reset();
      },
      { warn: vi.fn() },
    );
    parser.feed([...frameA, ...frameB]);
    expect(seqs(frames)).toEqual([7]);
  });
});
