/**
 * The head-unit sweep program as the capture runner hands it to the host,
 * and the common time reference of its segments: each segment's arrival
 * relative to the program's own emit reference, corrected for the clock
 * drift between the head unit and the capture.
 */
import { OemSweepProgram } from '@/measurement/testSignals/signals';
import type { DriftCorrection } from './sweepData';

type Obj = Record<string, unknown>;

export const OEM_PROGRAM_FILE = 'zuno-logsweep-20-20k-auto-10min44s.mp3';
/** Live-plot duration of a head-unit sweep, s. */
export const OEM_SWEEP_SECONDS = OemSweepProgram.durationS;
export const OEM_SWEEP_LENGTH_SAMPLES = Math.round(OemSweepProgram.durationS * OemSweepProgram.sampleRate);
export const OEM_CYCLE_LENGTH_SAMPLES = Math.round(OemSweepProgram.cycleS * OemSweepProgram.sampleRate);

/** Cycles of the program that may be lost for a sequence of `segments` cycles. */
export const oemSpareCycles = (segments: number) => Math.max(0, OemSweepProgram.programCycles - segments);

/** The host arguments of the head-unit program (without the segment flags). */
export function oemProgramParams(
  cfg: { inputDevice?: string | null; micChannel?: number | null },
  spareCycles: number,
): Obj {
  const mic = Number.isInteger(cfg.micChannel) && (cfg.micChannel as number) >= 0 ? (cfg.micChannel as number) : 0;
  return {
    inputDevice: cfg.inputDevice || 'auto:zuno-usb-audio',
    startFreq: OemSweepProgram.f1,
    endFreq: OemSweepProgram.f2,
    sweepLengthSamples: OEM_SWEEP_LENGTH_SAMPLES,
    sweepSampleRate: OemSweepProgram.sampleRate,
    cycleLengthSamples: OEM_CYCLE_LENGTH_SAMPLES,
    micChannels: [mic],
    spareCycles,
  };
}

/** What the head unit played for a record: the program file, guarded by the sync marker when asked. */
export function oemStimulus(withSync: boolean): Obj {
  return {
    kind: 'log-sweep',
    playback: 'external-head-unit',
    generatedSignal: null,
    generatorGuard: {
      file: OEM_PROGRAM_FILE,
      startFreq: OemSweepProgram.f1,
      endFreq: OemSweepProgram.f2,
      durationS: OemSweepProgram.durationS,
      cycleS: OemSweepProgram.cycleS,
      ...(withSync ? { sync: 'multiband-marker' } : {}),
    },
  };
}

/** Index of the largest |value| (the first on ties); null when that is not above 1e-12. */
export function frameOffsetOf(loopback: readonly number[] | null | undefined): number | null {
  if (!loopback?.length) return null;
  let at = 0;
  for (let i = 1; i < loopback.length; i++) if (Math.abs(loopback[i]) > Math.abs(loopback[at])) at = i;
  return Math.abs(loopback[at]) > 1e-12 ? at : null;
}

/**
 * The "acoustic-sequence" timing reference of one segment: its run and
 * device, the sequence's reference channel, the frame of its emit
 * reference and, unless the segment only gives phase, its arrival.
 */
export function acousticSequenceReference(o: {
  runId: string;
  binding: unknown;
  generation: number;
  channelIndex: number;
  loopback: readonly number[] | null;
  arrival: number | null;
  correction?: DriftCorrection | null;
}): Obj {
  const frame = frameOffsetOf(o.loopback);
  const ref: Obj = {
    kind: 'acoustic-sequence',
    generation: o.generation,
    contextId: `${o.runId}:${JSON.stringify(o.binding ?? null)}`,
    channelIndex: o.channelIndex,
    ...(frame !== null ? { frameOffsetSamples: frame } : {}),
  };
  if (o.arrival !== null) {
    const c = o.correction?.correctionSamples ?? 0;
    ref.relativeArrivalSamples = Math.round(o.arrival - c);
    if (o.correction && c !== 0)
      ref.clockDrift = {
        correctionSamples: c,
        bracketed: o.correction.bracketed,
        ...(typeof o.correction.bracketFraction === 'number' ? { bracketFraction: o.correction.bracketFraction } : {}),
      };
  }
  return ref;
}
