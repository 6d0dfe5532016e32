/**
 * Channel-pair linking of a Morvik amplifier. Linking a pair copies the
 * source channel's EQ (and, for outputs, its crossover) to the partner,
 * each write confirmed by reading the partner back; any failure unlinks the
 * pair again. The amplifier has no EQ bypass and no level link.
 */
import type { ChannelLinking, ChannelRef, PairRef } from '@/models';
import type { MorvikController } from '../engine/controller';
import type { MorvikDSP } from '../engine/morvikDsp';
import { couplablePairs } from '../engine/state';
import { MorvikUserError } from '../errors';
import { MorvikFilterMode } from '../protocol/params';
import type { MorvikEqBand } from '../protocol/payloads';
import { realClock, sleep, type MorvikClock } from '../timing';
import { PAIR_COUNT } from '../transport/pairLinks';
import { isPairLinked } from './semantics';
import { canLevelLink, levelLinks } from './levelLinks';

export const LINK_TIMING = Object.freeze({ attempts: 4, pollMs: 15, confirmMs: 600, tolerance: 0.051 });

const bandsMatch = (a: MorvikEqBand | null, b: MorvikEqBand | null): boolean =>
  !!a &&
  !!b &&
  a.type === b.type &&
  Math.round(a.freqHz) === Math.round(b.freqHz) &&
  Math.abs(a.gainDb - b.gainDb) <= LINK_TIMING.tolerance &&
  Math.abs(a.q - b.q) <= LINK_TIMING.tolerance;

/** Writes until `done` reads true, polling the mirror; false after every attempt failed. */
async function writeUntil(clock: MorvikClock, write: () => Promise<unknown>, done: () => boolean): Promise<boolean> {
  for (let attempt = 0; attempt < LINK_TIMING.attempts; attempt++) {
    await write();
    for (let waited = 0; waited <= LINK_TIMING.confirmMs; waited += LINK_TIMING.pollMs) {
      if (done()) return true;
      await sleep(clock, LINK_TIMING.pollMs);
    }
  }
  return done();
}

/** What a link step writes: the English words for logs and the text key for the user. */
type What = [english: string, key: string, params?: Record<string, unknown>];

function notConfirmed([what, whatKey, whatParams]: What, channel: number): MorvikUserError {
  return new MorvikUserError(
    'app.morvik.link.notConfirmed',
    {
      what,
      whatKey,
      whatParams,
      channel: channel + 1,
    },
    `the amplifier did not confirm ${what} of CH${channel + 1}`,
  );
}

async function copyEq(
  c: MorvikController,
  output: boolean,
  from: number,
  to: number,
  clock: MorvikClock,
): Promise<void> {
  const table = output ? c.state.eqOut : c.state.eqIn;
  const source = table[from];
  if (source.some((band) => band === null)) {
    throw new MorvikUserError(
      'app.morvik.link.eqNotLoaded',
      { channel: from + 1 },
      `The EQ of CH${from + 1} has not been loaded from the amplifier yet - wait for it to finish and link again.`,
    );
  }
  for (const band of source as MorvikEqBand[]) {
    const input = { index: band.index, freqHz: band.freqHz, gainDb: band.gainDb, q: band.q, type: band.type };
    const write = () => (output ? c.cmds.setOutputEq(1 << to, input) : c.cmds.setInputEq(1 << to, input));
    const ok = await writeUntil(clock, write, () =>
      bandsMatch((output ? c.state.eqOut : c.state.eqIn)[to][band.index - 1], band),
    );
    if (!ok) throw notConfirmed([`EQ band ${band.index}`, 'app.morvik.link.what.eqBand', { band: band.index }], to);
  }
}

async function copyCrossover(c: MorvikController, from: number, to: number, clock: MorvikClock): Promise<void> {
  const x = { ...c.state.xover[from] };
  const mask = 1 << to;
  const partner = () => c.state.xover[to];
  const steps: Array<[What, () => Promise<unknown>, () => boolean]> = [
    [
      ['the high-pass frequency', 'app.morvik.link.what.hpFreq'],
      () => c.cmds.setHiFreq(mask, x.hiFreq),
      () => partner().hiFreq === x.hiFreq,
    ],
    [
      ['the high-pass slope', 'app.morvik.link.what.hpSlope'],
      () => c.cmds.setHiSlope(mask, x.hiSlope || 6),
      () => partner().hiSlope === (x.hiSlope || 6),
    ],
    [
      ['the low-pass frequency', 'app.morvik.link.what.lpFreq'],
      () => c.cmds.setLoFreq(mask, x.loFreq),
      () => partner().loFreq === x.loFreq,
    ],
    [
      ['the low-pass slope', 'app.morvik.link.what.lpSlope'],
      () => c.cmds.setLoSlope(mask, x.loSlope || 6),
      () => partner().loSlope === (x.loSlope || 6),
    ],
    [
      ['the filter mode', 'app.morvik.link.what.mode'],
      () => c.cmds.setHighLowPassMode(mask, x.mode ?? MorvikFilterMode.Off),
      () => partner().mode === x.mode,
    ],
  ];
  for (const [what, write, done] of steps) {
    if (!(await writeUntil(clock, write, done))) throw notConfirmed(what, to);
  }
}

export function createMorvikChannelLinking(engine: MorvikDSP, clock: MorvikClock = realClock): ChannelLinking {
  const ctl = (): MorvikController | null => engine.getController();
  const checkPair = (pair: number): void => {
    if (!Number.isInteger(pair) || pair < 0 || pair >= PAIR_COUNT)
      throw new MorvikUserError('app.morvik.link.noPair', { n: pair + 1 }, `There is no pair ${pair + 1}.`);
  };
  const listeners = new Set<() => void>();
  const notify = (): void => listeners.forEach((l) => l());
  for (const event of ['connected', 'disconnected', 'stateLoaded'] as const) engine.on(event, notify);

  return {
    get supported(): boolean {
      const c = ctl();
      return !!c && couplablePairs(c.state.spdifVariant).length > 0;
    },
    isLinked(ref: PairRef): boolean {
      const c = ctl();
      if (!c || ref.pair < 0 || ref.pair >= PAIR_COUNT) return false;
      return ref.kind === 'per-output' ? isPairLinked(c, ref.pair) : c.pairLinks.isLinked('per-input', ref.pair);
    },
    async link(ref: PairRef, source: 'even' | 'odd'): Promise<void> {
      checkPair(ref.pair);
      const c = ctl();
      if (!c) throw new MorvikUserError('app.morvik.notConnected', {}, 'Not connected.');
      const even = 2 * ref.pair;
      const [from, to] = source === 'even' ? [even, even + 1] : [even + 1, even];
      const output = ref.kind === 'per-output';
      c.pairLinks.setLinked(ref.kind, ref.pair, true);
      notify();
      try {
        await copyEq(c, output, from, to, clock);
        if (output) await copyCrossover(c, from, to, clock);
      } catch (error) {
        c.pairLinks.setLinked(ref.kind, ref.pair, false);
        notify();
        const reason = error instanceof Error ? error.message : String(error);
        console.warn('[Morvik linking]', error);
        throw new MorvikUserError(
          'app.morvik.link.failed',
          {
            a: even + 1,
            b: even + 2,
            reasonKey: error instanceof MorvikUserError ? error.textKey : null,
            reasonParams: error instanceof MorvikUserError ? error.params : null,
            reason,
          },
          `Linking CH${even + 1} and CH${even + 2} failed: ${reason}`,
          { cause: error },
        );
      }
      notify();
    },
    async unlink(ref: PairRef): Promise<void> {
      checkPair(ref.pair);
      ctl()?.pairLinks.setLinked(ref.kind, ref.pair, false);
      notify();
    },
    isEqsBypassed: (_ref: ChannelRef) => false,
    setEqsBypassed: async () => {
      throw new MorvikUserError('app.morvik.link.noBypass', {}, 'This amplifier has no EQ bypass.');
    },
    isLevelLinked: (ref) => ref.kind === 'per-output' && levelLinks(engine).has(ref.pair),
    setLevelLinked(ref, value) {
      if (ref.kind !== 'per-output') return;
      const set = levelLinks(engine);
      if (value && canLevelLink(engine, ref.pair)) set.add(ref.pair);
      else set.delete(ref.pair);
      notify();
    },
    subscribe(listener) {
      listeners.add(listener);
      const c = ctl();
      const off = c?.pairLinks.subscribe(listener);
      return () => {
        listeners.delete(listener);
        off?.();
      };
    },
  };
}
