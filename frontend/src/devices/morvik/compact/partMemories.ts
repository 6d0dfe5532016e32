/**
 * Part memories: one part of the tuning (output EQ, input EQ, levels,
 * delays or crossovers) read from the models into a stored entry, and
 * written back write by write with a count, stopping at the first refusal.
 */
import type { ChannelGainModel, DelayModel, EqChainModel, WriteOutcome, XoverFilter, XoverModel } from '@/models';
import type { MemoryData, MemoryDomain, MemoryLeg } from './compactLogic';

export interface PartModels {
  eq: EqChainModel | null;
  gain: ChannelGainModel | null;
  delay: DelayModel | null;
  xover: XoverModel | null;
  /** The enabled outputs and all inputs (0-based). */
  outputs: number[];
  inputs: number[];
}

const out = (channel: number) => ({ kind: 'per-output' as const, channel });

/** A refused write, with the device's reason. */
export class PartLoadRefused extends Error {
  constructor(readonly reason: unknown) {
    super(reason instanceof Error ? reason.message : String(reason));
  }
}

const legOf = (f: XoverFilter | null): MemoryLeg | null =>
  f ? { freq: f.freq, slope: f.slope, type: f.filterType, bypass: f.bypass } : null;

/** The domain's data as the models hold it now. */
export function readPart(domain: MemoryDomain, m: PartModels): MemoryData {
  switch (domain) {
    case 'outEq':
    case 'inEq': {
      const kind = domain === 'outEq' ? 'per-output' : 'per-input';
      const channels = domain === 'outEq' ? m.outputs : m.inputs;
      return {
        domain,
        data: channels.map((channel) => {
          const scope = { kind, channel } as const;
          const count = m.eq?.getBandCount(scope) ?? 0;
          return {
            channel,
            bands: Array.from({ length: count }, (_, i) => {
              const b = m.eq!.getBand(scope, i) ?? m.eq!.defaultBand(scope, i);
              return { filterType: b.filterType, freq: b.freq, gainDb: b.gainDb, q: b.q, slope: b.slope };
            }),
          };
        }),
      };
    }
    case 'level':
      return {
        domain,
        data: m.outputs.map((channel) => ({
          channel,
          db: m.gain?.getDb(out(channel)) ?? 0,
          muted: m.gain?.getMute(out(channel)) ?? false,
        })),
      };
    case 'delay':
      return {
        domain,
        data: m.outputs.map((channel) => ({ channel, samples: m.delay?.getSamples(out(channel)) ?? 0 })),
      };
    case 'xover':
      return {
        domain,
        data: m.outputs.map((channel) => ({
          channel,
          hpf: legOf(m.xover?.getHpf(out(channel)) ?? null),
          lpf: legOf(m.xover?.getLpf(out(channel)) ?? null),
        })),
      };
  }
}

const legWrite = (leg: MemoryLeg | null): Partial<XoverFilter> =>
  leg
    ? { freq: leg.freq, slope: leg.slope, bypass: leg.bypass ?? false, ...(leg.type ? { filterType: leg.type } : {}) }
    : { bypass: true };

/**
 * Writes the entry back in order (EQ bands channel by channel, level then
 * mute, delays, high-pass then low-pass), reporting each write; the first
 * refusal stops the load with `PartLoadRefused`.
 */
export async function loadPart(
  entry: MemoryData,
  m: PartModels,
  onProgress: (done: number, total: number) => void,
  total: number,
): Promise<void> {
  let done = 0;
  const step = async (write: () => PromiseLike<WriteOutcome | void> | undefined) => {
    let result: WriteOutcome | void;
    try {
      result = await write();
    } catch (error) {
      throw new PartLoadRefused(error);
    }
    if (result && result.status === 'refused') throw new PartLoadRefused(result.error);
    onProgress(++done, total);
  };
  switch (entry.domain) {
    case 'outEq':
    case 'inEq': {
      const kind = entry.domain === 'outEq' ? 'per-output' : 'per-input';
      for (const c of entry.data)
        for (const [i, band] of c.bands.entries())
          await step(() => m.eq?.setBand({ kind, channel: c.channel }, i, { ...band, slope: 0 }));
      return;
    }
    case 'level':
      for (const c of entry.data) {
        await step(() => m.gain?.setDb(out(c.channel), c.db));
        await step(() => m.gain?.setMute(out(c.channel), c.muted));
      }
      return;
    case 'delay':
      for (const c of entry.data) await step(() => m.delay?.setSamples(out(c.channel), c.samples));
      return;
    case 'xover':
      for (const c of entry.data) {
        await step(() => m.xover?.setHpf(out(c.channel), legWrite(c.hpf)));
        await step(() => m.xover?.setLpf(out(c.channel), legWrite(c.lpf)));
      }
  }
}
