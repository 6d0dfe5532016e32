import { describe, expect, it } from 'vitest';
import { generateLogGrid } from '@/measurement';
import { balanceChannelGains, type GainChannel, type GainEntry, type GainTransition } from './gainBalancing';

const freq = generateLogGrid(20, 20000, 300);
const record = (levelDb: number, revision = '4') => ({
  freq,
  magnitude: freq.map(() => levelDb),
  loopbackNormalizedLevelDb: 0,
  channelState: { gainDb: 0 },
  capture: { measurementRun: { runId: 'r', protectionRevision: revision } },
});
const open = { freq: 20, bypass: true };
const channel = (channelIndex: number, hp: number | null, lp: number | null): GainChannel => ({
  channelIndex,
  hpf: hp ? { freq: hp } : open,
  lpf: lp ? { freq: lp } : { freq: 20000, bypass: true },
});
const edge = (
  low: number,
  high: number,
  deltaDb?: number,
  overlapHz: [number, number] = [200, 400],
): GainTransition => ({
  transitionId: `${low}>${high}`,
  lowChannelIndex: low,
  highChannelIndex: high,
  overlapHz,
  ...(deltaDb !== undefined ? { score: { gainAlignment: { measuredMedianDeltaDb: deltaDb } } } : {}),
});
const adjustment = (r: ReturnType<typeof balanceChannelGains>, ch: number) =>
  (
    r.diagnostics as unknown as { gainAdjustments: Array<{ channelIndex: number; gainDb: number }> }
  ).gainAdjustments.find((g) => g.channelIndex === ch)?.gainDb;

describe('channel gain balancing', () => {
  it('left and right tweeters 2.3 dB apart: the louder gets −2.5 dB, the quieter 0', () => {
    const entries: GainEntry[] = [
      { channelIndex: 0, record: record(82.3), speakerType: 'TweeterFL' },
      { channelIndex: 1, record: record(80), speakerType: 'TweeterFR' },
    ];
    const r = balanceChannelGains([channel(0, 3000, null), channel(1, 3000, null)], entries, { transitions: [] });
    expect(adjustment(r, 0)).toBe(-2.5);
    expect(adjustment(r, 1)).toBe(0);
    expect(r.channels.map((c) => c.gainDb)).toEqual([-2.5, 0]);
    expect(r.diagnostics).toMatchObject({ applied: true });
  });

  it('a sub under the front-left and front-right woofers is shared and placed from both sides', () => {
    const entries: GainEntry[] = [
      { channelIndex: 0, record: record(90), speakerType: 'SubMono' },
      { channelIndex: 1, record: record(84), speakerType: 'WooferFL' },
      { channelIndex: 2, record: record(84), speakerType: 'WooferFR' },
    ];
    const r = balanceChannelGains([channel(0, null, 80), channel(1, 80, 3000), channel(2, 80, 3000)], entries, {
      transitions: [edge(0, 1, 6), edge(0, 2, 6)],
    });
    expect(
      (r.diagnostics as unknown as { sharedClosure: Array<{ channelIndex: number }> }).sharedClosure[0].channelIndex,
    ).toBe(0);
    expect(adjustment(r, 0)).toBe(-6);
    expect(adjustment(r, 1)).toBe(0);
    expect(adjustment(r, 2)).toBe(0);
    expect((r.diagnostics as unknown as { maximumResidualDb: number }).maximumResidualDb).toBeLessThanOrEqual(0.25);
  });

  it('a 30 dB step across one transition cannot close within −24 dB: "hardware-gain-range", the residual stays', () => {
    const entries: GainEntry[] = [
      { channelIndex: 0, record: record(110), speakerType: 'WooferFL' },
      { channelIndex: 1, record: record(80), speakerType: 'MidrangeFL' },
    ];
    const r = balanceChannelGains([channel(0, 40, 300), channel(1, 300, 3000)], entries, {
      transitions: [edge(0, 1)],
    });
    const d = r.diagnostics as unknown as {
      gainGraphClosure: Array<{ reason?: string; requiredSpanDb?: number }>;
      maximumResidualDb: number;
    };
    expect(d.gainGraphClosure[0]).toMatchObject({ reason: 'hardware-gain-range', requiredSpanDb: 30 });
    expect(d.maximumResidualDb).toBeGreaterThan(0.25);
  });

  it('records of protection revision 3 switch the step off', () => {
    const entries: GainEntry[] = [
      { channelIndex: 0, record: record(82, '3'), speakerType: 'TweeterFL' },
      { channelIndex: 1, record: record(80, '3'), speakerType: 'TweeterFR' },
    ];
    const r = balanceChannelGains([channel(0, 3000, null), channel(1, 3000, null)], entries, { transitions: [] });
    expect(r.diagnostics).toMatchObject({ applied: false, reason: 'legacy-cross-band-level-reference' });
    expect(r.channels.map((c) => c.gainDb)).toEqual([0, 0]);
  });

  it('missing input leaves the channels as they are', () => {
    expect(balanceChannelGains([channel(0, 20, null)], [], {}).diagnostics).toEqual({
      applied: false,
      reason: 'missing-input',
    });
  });
});
