import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { createControllerState, type MorvikControllerState } from '../engine/state';
import { buildDeviceFrame } from '../protocol/frame';
import { DEFAULT_SHARE_CIPHER } from '../settings';
import { buildPresetBlocks, ShareBlock, validateBean, validateMorvikPreset } from './blocks';
import { buildFactoryBaselinePlan, buildReplayPlan } from './plans';
import {
  decryptMorvikShareFile,
  encodeShareData,
  MorvikPresetFormatError,
  readMorvikShareFile,
  writeMorvikShareFile,
  type ShareFileBean,
} from './shareFile';

// The independent AES-256-CBC: OpenSSL on the command line, key and IV as the hex of their ASCII texts.
const KEY_HEX = Buffer.from(DEFAULT_SHARE_CIPHER.key, 'utf8').toString('hex');
const IV_HEX = Buffer.from(DEFAULT_SHARE_CIPHER.iv, 'utf8').toString('hex');
const openssl = (args: string[], input: string): string =>
  execFileSync('openssl', ['enc', '-aes-256-cbc', '-K', KEY_HEX, '-iv', IV_HEX, '-base64', ...args], {
    input,
  }).toString('utf8');
const opensslEncrypt = (plain: string): string => openssl([], plain); // Base64 with a line break every 64 characters
const opensslDecrypt = (b64: string): string => openssl(['-d', '-A'], b64);

function fullState(): MorvikControllerState {
  const s = createControllerState();
  s.eqOut = s.eqOut.map((bands, c) =>
    bands.map((_, b) => ({
      index: b + 1,
      freqHz: 100 + 10 * b,
      gainDb: (c - 3) / 2,
      q: 1.4,
      type: b === 0 ? 3 : 1,
      data8: 1,
      shelfQRaw: 7,
      peakQRaw: 14,
    })),
  );
  s.eqIn = s.eqIn.map((bands) =>
    bands.map((_, b) => ({
      index: b + 1,
      freqHz: 31 + b,
      gainDb: 0,
      q: 2,
      type: 1,
      data8: 1,
      shelfQRaw: 7,
      peakQRaw: 20,
    })),
  );
  s.levels = s.levels.map((_, c) => 100 + c);
  s.speakerAssign = s.speakerAssign.map((_, c) => [c % 7, (c % 8) + 1] as [number, number]);
  s.delays[2] = 500;
  s.xover[0] = { mode: 3, hiSlope: 24, hiFreq: 80, loSlope: 12, loFreq: 2500 };
  s.xover[1] = { ...s.xover[0] };
  s.led1 = { mainLevel: [0, 0, 255], subLevel: [0, 0, 255], memoryA: [0, 255, 0], memoryB: [255, 50, 0] };
  return s;
}

const bean = (data: Uint8Array | string, over: Partial<ShareFileBean> = {}): ShareFileBean => ({
  dateStr: '2026-01-02-03-04-05',
  type: 0,
  typeStr: 'DEVICEPRESET',
  name: 'A',
  data: typeof data === 'string' ? data : encodeShareData(data),
  ...over,
});

describe('Morvik share file against OpenSSL', () => {
  it('writes a file that OpenSSL decrypts to the bean JSON, keys in the maker order', async () => {
    const text = await writeMorvikShareFile(bean(Uint8Array.of(0x5a, 0xa5, 3, 0, 0xa0, 0xa0)));
    expect(text).toMatch(/^[A-Za-z0-9+/]+=*$/);
    expect(opensslDecrypt(text)).toBe(
      '{"data":"5aa5030' + '0a0a0","dateStr":"2026-01-02-03-04-05","name":"A","type":0,"typeStr":"DEVICEPRESET"}',
    );
  });

  it('reads a file that OpenSSL encrypted, with its line breaks', async () => {
    const json = JSON.stringify(bean(Uint8Array.of(1, 2, 3)));
    const file = opensslEncrypt(json);
    expect(file).toContain('\n');
    expect(await decryptMorvikShareFile(file)).toBe(json);
    expect((await readMorvikShareFile(file)).data).toBe('010203');
  });

  it('round-trips an exported state into a complete report with no defects', async () => {
    const state = fullState();
    const text = await writeMorvikShareFile(bean(buildPresetBlocks(state)));
    // 76-column line breaks read the same as none
    const wrapped = text.replace(/(.{76})/g, '$1\r\n');
    const report = await validateMorvikPreset(wrapped);
    expect(report.defects).toEqual([]);
    expect(report.complete).toBe(true);
    expect(report.stream.frameCount).toBe(168 + 80 + 7);
    expect(report.blocks.outputEq[0]).toEqual({
      channelIndex: 0,
      bandIndex: 0,
      freqRaw: 100,
      gainRaw: 105,
      tailRaw: [7, 14, 15],
    });
    expect(report.blocks.crossover?.byteGroups[0][0]).toBe(4);
    expect(report.blocks.delayDistance?.groups[1][2]).toBe(500);
    expect(report.blocks.speakerAssign?.pairs[1]).toEqual([2, 1]);
  });
});

describe('bad share files', () => {
  const sealed = async (over: Record<string, unknown>): Promise<string> =>
    opensslEncrypt(JSON.stringify({ ...bean('00'), ...over }));

  it.each<[string, () => Promise<string>, string]>([
    ['empty', async () => ' \n ', 'Preset file is empty'],
    ['larger than 1 MB', async () => 'A'.repeat(1024 * 1024 + 1), 'Preset file is larger than 1 MB'],
    [
      'URL-safe alphabet',
      async () => (await writeMorvikShareFile(bean('00'))).slice(0, -4) + 'ab-_',
      'Preset file is not standard Base64 (URL-safe Base64 is not accepted)',
    ],
    [
      'not whole AES blocks',
      async () => Buffer.alloc(20).toString('base64'),
      'Ciphertext is 20 B, not a whole number of AES blocks',
    ],
    [
      'wrong key',
      async () => Buffer.alloc(32, 7).toString('base64'),
      'AES-256-CBC decrypt failed — wrong key/IV, or the file is not a Morvik preset',
    ],
    ['not JSON', async () => opensslEncrypt('hello'), 'Decrypted payload is not JSON'],
    ['JSON array', async () => opensslEncrypt('[1]'), 'Decrypted JSON is not a ShareFileBean object'],
    ['type given as a text', () => sealed({ type: '0' }), 'ShareFileBean.type is missing or not a number'],
    ['name missing', () => sealed({ name: undefined }), 'ShareFileBean.name is missing or not a string'],
    ['non-hex data', () => sealed({ data: 'zz' }), 'ShareFileBean.data contains non-hex characters'],
    ['odd data', () => sealed({ data: 'abc' }), 'ShareFileBean.data has an odd length (3 chars) — a nibble is missing'],
  ])('refuses %s', async (_name, make, message) => {
    const error = await readMorvikShareFile(await make()).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(MorvikPresetFormatError);
    expect((error as Error).message).toBe(message);
    expect((error as Error).message).not.toMatch(/§|\.md\b/);
  });

  it('counts the frames of one block id repeated 60,000 times', () => {
    // Once, every repeated id copied its list: a 650 KB file took many seconds (a speed figure, not asserted here).
    const frame = buildDeviceFrame(0, 0x7e, [1, 2, 3]);
    const repeated = new Uint8Array(frame.length * 60000);
    for (let i = 0; i < 60000; i++) repeated.set(frame, i * frame.length);
    const report = validateBean(bean(repeated));
    expect(report.unknownFrames).toEqual([
      { id: 0x7e, count: 60000, payloadLengths: new Array<number>(60000).fill(3) },
    ]);
  });

  it('reports content problems as defects', () => {
    const good = buildPresetBlocks(fullState());
    const report = (bytes: Uint8Array, over: Partial<ShareFileBean> = {}) => validateBean(bean(bytes, over));
    // a 0xB4 block of 15 bytes instead of 16
    const levelsAt = Array.from(good).findIndex(
      (_, i) => good[i] === 0x5a && good[i + 1] === 0xa5 && good[i + 4] === ShareBlock.Levels,
    );
    const shortLevels = new Uint8Array([
      ...good.subarray(0, levelsAt),
      ...buildDeviceFrame(0, ShareBlock.Levels, new Array(15).fill(1)),
      ...good.subarray(levelsAt + 22),
    ]);
    expect(report(shortLevels).issues).toContain('Block 0xB4 needs a 16 B payload, got 15 B');
    // 167 input bands
    const oneLess = good.subarray(15);
    expect(report(oneLess).issues).toContain('input EQ (0xB9) has 167 of 168 bands');
    // unknown ids, stray bytes, another kind of preset
    const extra = new Uint8Array([...good, ...buildDeviceFrame(0, 0x99, [1]), 0x5a, 0xa5, 0x09, 1]);
    const r = report(extra, { typeStr: 'CHEQ' });
    expect(r.complete).toBe(false);
    expect(r.issues).toContain('1 frame(s) carry ID 0x99, which the Morvik preset format does not list');
    expect(r.issues).toContain(
      '4 byte(s) in 1 run(s) belong to no valid frame; 257 frame headers are present but only 256 frames check out, so frames lost payload bytes',
    );
    expect(r.issues[0]).toMatch(/^typeStr is "CHEQ", not DEVICEPRESET/);
    expect(report(new Uint8Array(0)).defects.filter((d) => d.kind === 'block-missing')).toHaveLength(7);
    for (const text of r.issues) expect(text).not.toMatch(/§/);
  });
});

describe('replay and factory baseline plans', () => {
  it('merges equal crossover values of CH1 and CH2 into one pair write and splits different ones with a note', () => {
    const state = fullState();
    const blocks = validateBean(bean(buildPresetBlocks(state))).blocks;
    const plan = buildReplayPlan(blocks);
    const hiFreq = plan.commands.filter((c) => c.label.startsWith('hiFreq CH1'));
    expect(hiFreq).toEqual([{ id: 21, label: 'hiFreq CH1+CH2', payload: [0x03, 0, 80] }]);
    state.xover[1].hiFreq = 90;
    const split = buildReplayPlan(validateBean(bean(buildPresetBlocks(state))).blocks);
    expect(split.commands.filter((c) => c.id === 21 && c.payload[0] & 3).map((c) => c.label)).toEqual([
      'hiFreq CH1',
      'hiFreq CH2',
    ]);
    expect(split.skipped.some((s) => s.startsWith('hiFreq CH1/CH2 differ'))).toBe(true);
  });

  it('replays only known blocks, never the status lamps, input source or a factory reset', () => {
    const plan = buildReplayPlan(validateBean(bean(buildPresetBlocks(fullState()))).blocks);
    const ids = new Set(plan.commands.map((c) => c.id));
    for (const never of [64, 65, 66, 3, 70, 73]) expect(ids.has(never)).toBe(false);
    expect(plan.commands.filter((c) => c.id === 16)).toHaveLength(80);
    expect(plan.commands.filter((c) => c.id === 17)).toHaveLength(168);
    const shelf = plan.commands.find((c) => c.label === 'out EQ CH1 b1');
    expect(shelf?.payload.at(-1)).toBe(3); // file code 15 → low shelf on the wire
    expect(plan.commands.find((c) => c.id === 56)).toMatchObject({ matchOn: 'value' });
  });

  it('flattens reported bands, counts unreported ones and keeps what the user set up', () => {
    const state = fullState();
    state.eqIn[7][20] = null;
    const plan = buildFactoryBaselinePlan(state);
    expect(plan.eqBands).toBe(80 + 167);
    expect(plan.skipped[0]).toMatch(/^1 EQ band\(s\) were not flattened/);
    const eq = plan.commands.filter((c) => c.id === 16 || c.id === 17);
    expect(eq.every((c) => c.payload[4] === 0 && c.payload[5] === 120)).toBe(true);
    expect(plan.commands[0]).toEqual({ id: 89, label: 'distances', payload: [1, 255, ...new Array(16).fill(0)] });
    expect(plan.commands.filter((c) => c.id === 25).map((c) => c.payload[0])).toEqual([0x03, 0x0c, 0x30, 0x40, 0x80]);
    expect(plan.preserved).toContain('both memory banks, A and B');
  });
});
