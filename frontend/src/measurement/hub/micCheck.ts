/**
 * Whether the microphone check may play its full-range pink noise. The noise
 * goes out without the solo and the protective crossovers of the capture
 * routines, so it is refused while the run has reset the crossover layer (a
 * preset reset) and no crossover has been written since: a tweeter would get
 * full-range noise.
 */
import { walkRecipe } from '@/measurement/spine/recipes';
import type { MeasurementRun } from '@/measurement/spine/runTypes';

export const PINK_REFUSED_KEY = 'app.rtaSuite.pipeline.micCheck.crossoverReset';

/** True when, up to the run's current stage, a crossover reset is not yet followed by a crossover write. */
export function crossoverLayerReset(run: MeasurementRun | null): boolean {
  const record = run?.pipeline;
  if (!record) return false;
  const walk = record.graph ? walkRecipe(record.graph, record.choices, true) : null;
  const ids = walk?.stages.length ? walk.stages : record.stages.map((s) => s.id);
  const nodes = new Map((record.graph?.nodes ?? []).map((n) => [n.id, n]));
  const upTo = Math.min(Number.isInteger(record.cursor) ? record.cursor : ids.length - 1, ids.length - 1);
  let reset = false;
  for (let i = 0; i <= upTo; i++) {
    const id = ids[i];
    if (id === 'preset-save' && i < upTo) {
      const config = nodes.get(walk?.nodeIds[i] ?? '')?.config as { presetResetLayers?: string[] } | undefined;
      const layers = config?.presetResetLayers;
      if (!layers || layers.includes('crossover')) reset = true;
    } else if (id === 'write-crossover' && i < upTo) reset = false;
  }
  return reset;
}

/** The refusal text key for starting pink noise, or null when it may play. */
export function pinkNoiseRefusal(run: MeasurementRun | null, headUnit: boolean): string | null {
  if (headUnit) return 'rtaSuite.guided.oem.playPink';
  return crossoverLayerReset(run) ? PINK_REFUSED_KEY : null;
}

/** The meter band of a level in dBFS. */
export function levelBand(v: number | null | undefined): 'dead' | 'quiet' | 'ok' | 'hot' | 'clip' {
  if (typeof v !== 'number' || Number.isNaN(v) || v <= -80) return 'dead';
  if (v < -42) return 'quiet';
  if (v < -18) return 'ok';
  if (v < -6) return 'hot';
  return 'clip';
}
