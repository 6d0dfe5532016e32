import { commandLog } from '@/devices/commandLog';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DravoFilterType as T, type DravoBiquad } from '../controller/registerMap';
import { dravoRig } from '../testing/rig';
import { detectGroups } from './cascades';
import { biquadChannelOf, createEqChain } from './eqChain';
import { chainMagnitudeDb, chainPhaseDeg, RIAA_SECTION } from './eqResponse';
import { dravoEqChain } from './index';

afterEach(() => vi.restoreAllMocks());

const ap = (freq = 1000): DravoBiquad => ({ type: T.AllPass, freq, gainDb: 0, q: 0.707, slope: 0 });
const vq = (type: T, freq: number, q: number): DravoBiquad => ({ type, freq, gainDb: 0, q, slope: 0 });
const layout = [60, 60, 38, 38, 60, 60, 38, 38, ...new Array(26).fill(0), 72, 72];
const out = (channel: number) => ({ kind: 'per-output', channel });

describe('cascade recognition', () => {
  it.each([
    [
      'an LP 24 pair at slot 4',
      [ap(), ap(), ap(), ap(), vq(T.LowPassVariableQ, 2000, 0.54), vq(T.LowPassVariableQ, 2000, 1.31), ap()],
      [4, 2, 'lp-24', 'LP 24 dB/oct'],
    ],
    [
      'frequencies 2 Hz apart',
      [ap(), ap(), ap(), ap(), vq(T.LowPassVariableQ, 2000, 0.54), vq(T.LowPassVariableQ, 2002, 1.31)],
      [4, 1, '7', 'LVRQ'],
    ],
    [
      'Q within 5 thousandths',
      [
        vq(T.HighPassVariableQ, 80, 0.514),
        vq(T.HighPassVariableQ, 80.5, 0.596),
        vq(T.HighPassVariableQ, 80, 0.9),
        vq(T.HighPassVariableQ, 80, 2.556),
      ],
      [0, 4, 'hp-48', 'HP 48 dB/oct'],
    ],
    [
      'a first-order step',
      [{ type: T.HighPassButterworth6, freq: 100, gainDb: 0, q: 0, slope: 0 }, vq(T.HighPassVariableQ, 100, 1)],
      [0, 2, 'hp-18', 'HP 18 dB/oct'],
    ],
  ] as const)('%s', (_name, bands, [start, count, id, label]) => {
    const g = detectGroups(bands as readonly DravoBiquad[]).find((x) => x.startIndex === start)!;
    expect([g.startIndex, g.slotCount, g.variantId, g.label]).toEqual([start, count, id, label]);
  });

  it('maps the masters: left is the second master channel, right the first', () => {
    expect(biquadChannelOf({ kind: 'per-master', channel: 0 }, layout, 8)).toBe(36);
    expect(biquadChannelOf({ kind: 'per-master', channel: 1 }, layout, 8)).toBe(35);
    expect(biquadChannelOf({ kind: 'per-master', channel: 0 }, [30, 30], 8)).toBeNull();
    expect(biquadChannelOf(out(8), layout, 8)).toBeNull();
    expect(biquadChannelOf({ kind: 'per-input', channel: 0 }, layout, 8)).toBeNull();
  });
});

describe('magnitude response', () => {
  it.each([
    ['RIAA is 0 dB at 1 kHz', [{ type: T.RIAA, freq: 1000, gainDb: 0, q: 0, slope: 0 }], 1000, 0],
    ['a +6 dB peak at its centre', [{ type: T.Equalizer, freq: 1000, gainDb: 6, q: 2, slope: 0 }], 1000, 6],
    [
      'two stacked peaks add',
      [
        { type: T.Equalizer, freq: 1000, gainDb: 3, q: 2, slope: 0 },
        { type: T.Equalizer, freq: 1000, gainDb: -5, q: 2, slope: 0 },
      ],
      1000,
      -2,
    ],
    [
      'an LR 12 low-pass is −6 dB at its corner',
      [{ type: T.LowPassLinkwitzRiley, freq: 1000, gainDb: 0, q: 0, slope: 0 }],
      1000,
      -6.02,
    ],
    ['all-pass is flat', [ap()], 300, 0],
  ] as const)('%s', (_name, chain, f, db) => {
    expect(chainMagnitudeDb(chain as readonly DravoBiquad[], [f])[0]).toBeCloseTo(db, 1);
  });

  it('a notch is deep at its centre and the RIAA section is normalised', () => {
    expect(chainMagnitudeDb([{ type: T.Notch, freq: 1000, gainDb: 0, q: 5, slope: 0 }], [1000])[0]).toBeLessThan(-60);
    expect(RIAA_SECTION.b0).toBeGreaterThan(0);
  });
});

describe('EQ chain against the simulated device', () => {
  it('does not re-read a chain endlessly when the device refuses the group read', async () => {
    const rig = await dravoRig();
    const chain = dravoEqChain(rig.engine);
    await chain.load(out(0));
    expect(chain.getBand(out(0), 0)).toEqual({ filterType: '0', freq: 1000, gainDb: 0, q: 0.707, slope: 0 });
    await new Promise((r) => setTimeout(r, 600));
    expect(rig.device.received.filter((l) => l === 'get.1 biquad.1')).toHaveLength(1); // the group read, once
    expect(rig.sent('get.1 biquad.1.')).toHaveLength(60);
    rig.done();
  });

  it('writes cascades, dissolves broken ones and refuses cascades that do not fit', async () => {
    const rig = await dravoRig();
    const chain = dravoEqChain(rig.engine);
    await chain.load(out(2));
    expect(chain.getBandCount(out(2))).toBe(38);
    expect(await chain.applyMacro(out(2), 36, 'hp-48', 80)).toBe(false);
    expect(await chain.applyMacro(out(2), 34, 'hp-48', 80)).toBe(true);
    expect([34, 35, 36, 37].map((b) => rig.device.biquad(3, b + 1))).toEqual([
      [13, 80, 0, 510, 0, 128],
      [13, 80, 0, 600, 0, 128],
      [13, 80, 0, 900, 0, 128],
      [13, 80, 0, 2560, 0, 128],
    ]);
    await chain.setBand(out(2), 3, { filterType: 'lp-24', freq: 2000, gainDb: 0, q: 0, slope: 0 });
    expect(chain.getBandGroup(out(2), 4)).toMatchObject({ startIndex: 3, slotCount: 2, label: 'LP 24 dB/oct' });
    // the bands on either side of the cascade stay bands of their own
    for (const [index, filterType] of [
      [2, '0'],
      [5, '0'],
    ] as const) {
      expect(chain.getBandGroup(out(2), index)).toBeNull();
      expect(chain.getBandGroups(out(2)).find((g) => g.startIndex === index)).toMatchObject({ slotCount: 1 });
      expect(chain.getBand(out(2), index)?.filterType).toBe(filterType);
    }
    expect(chain.getBand(out(2), 4)?.filterType).toBe('lp-24');
    await chain.setBand(out(2), 3, { filterType: String(T.Equalizer), freq: 2000, gainDb: 3, q: 0, slope: 0 });
    expect(rig.device.biquad(3, 4)).toEqual([1, 2000, 30, 3000, 0, 128]); // missing Q becomes 3
    expect(rig.device.biquad(3, 5)).toEqual([0, 2000, 0, 1310, 0, 128]); // the broken cascade's other slot
    expect(chain.getBandGroup(out(2), 4)).toBeNull();
    expect(chain.getBandGroups(out(2)).find((g) => g.startIndex === 4)).toMatchObject({ slotCount: 1, label: 'AP' });
    rig.done();
  });

  it('reports a refused band write as failed and re-reads what the device holds', async () => {
    const rig = await dravoRig({ refuse: ['biquad.3.7.calc'] });
    const chain = dravoEqChain(rig.engine);
    await chain.load(out(2));
    const reads = rig.sent('get.1 biquad.3').length;
    await expect(
      chain.setBand(out(2), 6, { filterType: String(T.Equalizer), freq: 500, gainDb: 6, q: 1, slope: 0 }),
    ).rejects.toThrow('Dravo device error: biquad.3.7.calc=refused');
    await vi.waitFor(() => expect(chain.getBand(out(2), 6)?.filterType).toBe('0'), { timeout: 2000 });
    await new Promise((r) => setTimeout(r, 400));
    expect(rig.sent('get.1 biquad.3.7').length).toBeGreaterThan(0);
    expect(rig.sent('get.1 biquad.3').length).toBeLessThan(reads * 4);
    expect(commandLog.getEntries().some((e) => e.label === 'SetEQ rejected ch=3')).toBe(true);
    rig.done();
  });

  it('reads the whole device after attach in full preload mode, with progress', async () => {
    const rig = await dravoRig({ preload: 'full' });
    const steps: Array<{
      label: string;
      progress: number;
      loading: boolean;
      labelParams?: { n: number; total: number };
    }> = [];
    rig.engine.on('hydrating', (p) => steps.push(p as (typeof steps)[number]));
    const chain = dravoEqChain(rig.engine);
    await vi.waitFor(() => expect(steps.at(-1)).toMatchObject({ loading: false, progress: 100 }), { timeout: 5000 });
    expect(steps[0]).toMatchObject({ label: 'hydration.loadingDeviceData', progress: 0 });
    const labels = [...new Set(steps.map((s) => s.label))];
    expect(labels).toEqual([
      'hydration.loadingDeviceData',
      'hydration.loadingOutput',
      'hydration.loadingOutputDelay',
      'hydration.loadingOutputGain',
      'hydration.loadingOutputPhase',
      'hydration.loadingInputDelay',
      'hydration.loadingInputGain',
      '',
    ]);
    expect(steps.find((s) => s.label === 'hydration.loadingInputGain')?.labelParams).toEqual({ n: 1, total: 8 });
    expect(chain.getBand(out(7), 37)).not.toBeNull();
    expect(createEqChain).toBeTypeOf('function');
    rig.done();
  });
});

describe('chain phase', () => {
  it.each([
    ['a second-order low-pass at its corner', [vq(T.LowPassVariableQ, 1000, 0.707)], 1000, -90],
    ['a second-order high-pass at its corner', [vq(T.HighPassVariableQ, 1000, 0.707)], 1000, 90],
    [
      'a Butterworth 24 low-pass pair at its corner',
      [vq(T.LowPassVariableQ, 1000, 0.54), vq(T.LowPassVariableQ, 1000, 1.31)],
      1000,
      180,
    ],
    ['a peaking band at its centre', [{ type: T.Equalizer, freq: 1000, gainDb: 6, q: 2, slope: 0 }], 1000, 0],
    ['an empty chain', [], 500, 0],
  ] as const)('%s is %d°', (_name, chain, f, deg) => {
    const [phase] = chainPhaseDeg(chain as unknown as DravoBiquad[], [f]);
    // ±180° are the same angle.
    expect(Math.abs(deg) === 180 ? Math.abs(phase) : phase).toBeCloseTo(Math.abs(deg) === 180 ? 180 : deg, 4);
  });

  it('is below zero above a low-pass corner and wraps into ±180°', () => {
    const phases = chainPhaseDeg(
      [vq(T.LowPassVariableQ, 1000, 0.54), vq(T.LowPassVariableQ, 1000, 1.31)],
      [100, 500, 5000],
    );
    expect(phases[0]).toBeLessThan(0);
    expect(phases.every((p) => p >= -180 && p <= 180)).toBe(true);
  });
});
