/**
 * The phase tools' trial writes: what a tool proposes is written to the
 * amplifier through the apply registry (so it can always be taken back),
 * read back from the amplifier, and taken back at once when the amplifier
 * holds anything else. Undo writes the earlier values again and reads them
 * back too.
 */
import { findFamilyPlugin, type FamilyEngine } from '@/sessions';
import { i18n, type Translator } from '@/i18n';
import { describeError, type KeyedError, makeError } from '@/i18n/errors';
import type { EqHardwareSnapshot } from '@/measurement';
import { type ProcessingReadback, readOutputProcessing } from '../readback';
import { type ApplyRegistry, createApplyRegistry, type RollbackFailure } from '../trials';
import { currentBinding, type TuningWritePort } from '../writePort';

export const PHASE_TOOLS_OWNER = 'phase-tools';

export interface TrialChannel {
  channelIndex: number;
  label?: string;
  delaySamples?: number;
  inverted?: boolean;
  gainDb?: number;
  eqBands?: ReadonlyArray<{ freq: number; gain: number; q: number; mode?: string }>;
  [field: string]: unknown;
}

/** Reads an output's EQ slots back from the amplifier. */
export type EqReader = (channel: number) => Promise<EqHardwareSnapshot>;

export interface TrialReadback {
  processing: Map<number, ProcessingReadback>;
  eq: Map<number, EqHardwareSnapshot>;
}

/** Whether every written band that shapes the response holds in an active slot (within the device's steps). */
export function eqReadbackMatches(bands: NonNullable<TrialChannel['eqBands']>, snapshot: EqHardwareSnapshot): boolean {
  if (snapshot.eqsBypass) return bands.every((b) => Math.abs(b.gain) <= 0.05);
  return bands
    .filter((b) => Math.abs(b.gain) > 0.05)
    .every((b) =>
      snapshot.slots.some(
        (s) =>
          s.active &&
          Math.abs(s.freq - b.freq) <= Math.max(1, 0.01 * b.freq) &&
          Math.abs(s.gain - b.gain) <= 0.26 &&
          Math.abs(s.q - b.q) <= Math.max(0.11, 0.05 * b.q),
      ),
    );
}

/** The tuning port a device family makes of its engine, or null when it has none. */
export function tuningPortOf(family: number, engine: FamilyEngine | null | undefined): TuningWritePort | null {
  const make = findFamilyPlugin(family)?.measurement?.tuningPort;
  return make && engine ? (make(engine) as TuningWritePort) : null;
}

/** The first channel whose read-back differs from what was written, or null. */
export function readbackMismatch(
  written: readonly TrialChannel[],
  read: ReadonlyMap<number, ProcessingReadback>,
): number | null {
  for (const c of written) {
    const r = read.get(c.channelIndex);
    if (!r) return c.channelIndex;
    if (c.delaySamples !== undefined && r.delaySamples !== c.delaySamples) return c.channelIndex;
    if (c.inverted !== undefined && r.polarityInverted !== c.inverted) return c.channelIndex;
    if (c.gainDb !== undefined && Math.abs(r.outputLevelDb - c.gainDb) > 0.25) return c.channelIndex;
  }
  return null;
}

/**
 * A failed trial write as the user reads it: the failure (in the given text,
 * naming the outputs that may have been left muted) and what could not be
 * taken back.
 */
export function trialFailureText(key: string | null, error: unknown, translator: Translator = i18n): string {
  const t = (k: string, values: Record<string, unknown>) => translator.t(k, values);
  const e = (error ?? {}) as KeyedError;
  const message = describeError(error, translator);
  const parts = [key ? t(key, { message }) : message];
  const rollback = Array.isArray(e.rollbackErrors) ? (e.rollbackErrors as RollbackFailure[]) : [];
  if (rollback.length)
    parts.push(
      t('app.rtaWorkspace.phase.rollbackFailed', { message: [...new Set(rollback.map((r) => r.error))].join('; ') }),
    );
  return parts.join(' ');
}

export interface PhaseTrials {
  readonly registry: ApplyRegistry;
  /** Writes the channels as one trial, reads them back, and takes them back when they differ. */
  apply(channels: readonly TrialChannel[], label: string): Promise<TrialReadback>;
  /** Puts back what the channels held before the first trial, and reads them back. */
  undo(): Promise<TrialReadback>;
  /** Output channels holding a trial of these tools. */
  activeChannels(): number[];
}

export function createPhaseTrials(
  port: () => TuningWritePort | null,
  registry: ApplyRegistry = createApplyRegistry(),
  eqReader: () => EqReader | null = () => null,
  /** Whose trials these are (the phase tools' unless another tool writes through them). */
  owner: string = PHASE_TOOLS_OWNER,
): PhaseTrials {
  const portOrFail = () => {
    const p = port();
    if (!p || !p.deviceState()?.connected) throw makeError('rtaSuite.errors.dspNotConnected');
    return p;
  };
  const activeChannels = () =>
    registry
      .listTrials()
      .filter((e) => e.ownerId === owner)
      .map((e) => e.channelIndex);
  /** The trial outputs that played before their trial (a failed revert may leave them muted). */
  const playingChannels = () =>
    registry
      .listTrials()
      .filter((e) => e.ownerId === owner && !e.snapshot.muted)
      .map((e) => e.channelIndex);
  /** The error with the revert's failures and the outputs they may have left muted. */
  const withRollback = (
    error: KeyedError,
    rollbackErrors: RollbackFailure[],
    playing: number[],
    failed: RollbackFailure[] = rollbackErrors,
  ) => {
    if (!failed.length) return error;
    const channels = new Set(failed.map((f) => f.channelIndex));
    return Object.assign(error, {
      rollbackErrors,
      mutedChannels: playing.filter((c) => channels.has(c) || channels.has(null)),
    });
  };
  return {
    registry,
    activeChannels,
    async apply(channels, label) {
      const p = portOrFail();
      await registry.applyCrossoverSolution(
        { channels },
        { port: p, label, ownerId: owner, expectedBinding: currentBinding(p) },
      );
      const read = await readOutputProcessing(
        p,
        channels.map((c) => c.channelIndex),
      );
      let bad = readbackMismatch(channels, read);
      const eq = new Map<number, EqHardwareSnapshot>();
      const reader = eqReader();
      for (const c of channels) {
        if (bad !== null || !c.eqBands) continue;
        if (!reader) throw makeError('rtaSuite.errors.readback.eqConnectionUnsupported');
        const snapshot = await reader(c.channelIndex);
        eq.set(c.channelIndex, snapshot);
        if (!eqReadbackMatches(c.eqBands, snapshot)) bad = c.channelIndex;
      }
      if (bad !== null) {
        const playing = playingChannels();
        const failures = await registry.revertOwnerTrials(owner, p);
        throw withRollback(
          makeError('app.rtaWorkspace.phase.readbackMismatch', { channel: bad + 1 }),
          failures,
          playing,
        );
      }
      return { processing: read, eq };
    },
    async undo() {
      const p = portOrFail();
      const channels = activeChannels();
      const playing = playingChannels();
      const failures = await registry.revertOwnerTrials(owner, p);
      if (failures.length)
        throw withRollback(
          makeError('app.rtaWorkspace.phase.undoFailed', { message: failures[0].error }),
          [],
          playing,
          failures,
        );
      const processing = channels.length ? await readOutputProcessing(p, channels) : new Map();
      const eq = new Map<number, EqHardwareSnapshot>();
      const reader = eqReader();
      if (reader) for (const ch of channels) eq.set(ch, await reader(ch));
      return { processing, eq };
    },
  };
}
