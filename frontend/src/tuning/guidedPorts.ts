/**
 * The guided flow's ports filled from the tuning layer: the timing solvers
 * (impulse arrivals and subwoofer attach on the page, the complete search in
 * the solver worker) and the amplifier as the guided writes reach it (trial
 * writes of the run's owner, read-back from the preset slot, exact
 * rollback and restore).
 */
import type { GuidedWritePort, TimingSolvers } from '@/measurement';
import { type MeasurementDevicePort, readOutputEqSnapshot } from '@/measurement';
import { solveImpulseTiming, solveSubPhase } from './impulseTiming';
import { readOutputProcessing } from './readback';
import { runSolverTask } from './solverWorkerClient';
import { type ApplyRegistry, takeSnapshot, writeSnapshot } from './trials';
import { type ChannelSnapshot, currentBinding, type TuningWritePort } from './writePort';

type Obj = Record<string, unknown>;

/** The solvers of the guided timing solve. */
export function guidedTimingSolvers(run: typeof runSolverTask = runSolverTask): TimingSolvers {
  return {
    solveImpulse: (input) => solveImpulseTiming(input as unknown as Parameters<typeof solveImpulseTiming>[0]),
    attachSubwoofers: (input) => solveSubPhase(input as unknown as Parameters<typeof solveSubPhase>[0]),
    async solveComplete(input, onProgress) {
      const { records, speakers, guidance, ...options } = input;
      const result = await run(
        'solveCompletePhaseCrossoverSystem',
        [records, speakers, { ...options, transitionGuidance: guidance }],
        {
          onProgress: ({ fraction, label, ...step }) => onProgress(fraction, label, step),
        },
      );
      return result as Obj;
    },
  };
}

export interface GuidedWritePortOptions {
  tuning: TuningWritePort;
  device: MeasurementDevicePort;
  registry: ApplyRegistry;
  /** The run whose trials these are. */
  ownerId: () => string;
  restorePresetOrigin?: () => Promise<void>;
}

/** The amplifier as the guided writes reach it. */
export function guidedWritePort(o: GuidedWritePortOptions): GuidedWritePort {
  const slot = () => o.tuning.deviceState()?.selectedPreset ?? -1;
  return {
    async writeTargets(label, targets) {
      const result = await o.registry.applyCrossoverSolution(
        { channels: targets },
        { port: o.tuning, label, ownerId: o.ownerId() },
      );
      return {
        written: result.channels.filter((c) => c.skipped === 0).map((c) => c.channelIndex),
        skipped: result.channels.filter((c) => c.skipped > 0).map((c) => c.channelIndex),
      };
    },
    readProcessing: (channels) => readOutputProcessing(o.tuning, channels),
    async readEq(channels) {
      const out = new Map<number, Awaited<ReturnType<typeof readOutputEqSnapshot>>>();
      for (const ch of channels) out.set(ch, await readOutputEqSnapshot(o.device, ch, slot()));
      return out;
    },
    captureRollback: async (channels) => channels.map((ch) => takeSnapshot(o.tuning, ch)),
    applyRollback: (label, captured) =>
      o.tuning.runWriteGroup(label, () => {
        for (const snapshot of captured as ChannelSnapshot[])
          writeSnapshot(o.tuning, snapshot, currentBinding(o.tuning));
      }),
    restoreRunTrials: async () => (await o.registry.revertOwnerTrials(o.ownerId())).map((f) => f.error),
    restorePresetOrigin: o.restorePresetOrigin,
    isMuted: (channel) => o.tuning.getOutputChannel(channel)?.muted === true,
  };
}
