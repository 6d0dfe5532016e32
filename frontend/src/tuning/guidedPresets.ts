/**
 * The preset side of a guided run over the tuning write port: the stash of
 * the run's outputs as they were before the run (with the layers the stage
 * keeps and resets), and the finish through the "preset-finish" block: the
 * stash's layers restored with read-back, or the active slot saved.
 */
import { makeError } from '@/i18n/errors';
import { createBlockContext } from '@/measurement';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { TUNING_BLOCKS } from './pipelineBlocks';
import { presetLayerPlan } from './readback';
import type { ApplyRegistry } from './trials';
import type { PresetSaver } from './writeBlocks';
import type { TuningWritePort } from './writePort';

type Obj = Record<string, unknown>;

export interface GuidedPresetPortOptions {
  port: TuningWritePort & PresetSaver;
  registry: ApplyRegistry;
  speakers: () => readonly { channelIndex: number; speakerType?: string; label?: string }[];
  expectedBinding: () => unknown;
}

/** The stash and the finish the guided flow calls. */
export interface GuidedPresetPort {
  stash(run: MeasurementRun, states: readonly Obj[], config: Obj): Obj;
  finish(run: MeasurementRun, action: 'save' | 'restore', stash: Obj | null): Promise<{ slot: number | null }>;
}

export function guidedPresetPort(o: GuidedPresetPortOptions): GuidedPresetPort {
  return {
    stash(run, states, config) {
      if (!states.length) throw makeError('rtaSuite.errors.preset.saveNeedsSpeaker');
      const channels = states.map((s) => ({ ...s, muted: s.mute === true || s.muted === true }));
      return { ...presetLayerPlan(config), channels, snapshotId: `${run.runId}-preset-stash` };
    },
    async finish(run, action, stash) {
      const finish = TUNING_BLOCKS.find((b) => b.id === 'preset-finish')!;
      const context = Object.assign(
        createBlockContext({
          mode: 'auto',
          ownerId: run.runId,
          dspApi: o.port,
          speakers: o.speakers().map((s) => ({ ...s })),
          expectedBinding: o.expectedBinding(),
        }),
        { applyRegistry: o.registry },
      );
      const result = (await finish.apply!(
        { settings: { presetFinishAction: action, presetStash: stash } },
        context,
      )) as Obj;
      if (action === 'restore' && result.readbackMatches === false)
        throw makeError('rtaSuite.errors.preset.restoreReadbackMismatch');
      return { slot: typeof result.slot === 'number' ? result.slot : null };
    },
  };
}
