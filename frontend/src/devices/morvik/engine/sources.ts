/** Source choice of a Morvik amplifier: one analog input pair or the digital input, as routing weights. */

export const MAX_MORVIK_ANALOG_INPUTS = 6;

export type MorvikSource = number | 'digital';

export interface MorvikSourceWeights {
  /** Weights of the analog inputs, one per input. */
  analog: number[];
  digitalLeft: number;
  digitalRight: number;
}

/** The analog pairs of the variant (0-based pair numbers) followed by "digital". */
export function sourceOptions(capabilities: { analogInputs: number }): MorvikSource[] {
  const pairs = Math.floor(Math.min(capabilities.analogInputs, MAX_MORVIK_ANALOG_INPUTS) / 2);
  return [...Array.from({ length: pairs }, (_, n) => n), 'digital'];
}

export const analogPairLabel = (n: number): string => `CH${2 * n + 1}/${2 * n + 2}`;

/** The first analog pair carrying any weight, else "digital" when the digital input does, else null. */
export function sourceOfWeights(weights: MorvikSourceWeights): MorvikSource | null {
  for (let i = 0; i < Math.min(weights.analog.length, MAX_MORVIK_ANALOG_INPUTS); i++) {
    if (weights.analog[i] > 0) return Math.floor(i / 2);
  }
  if (weights.digitalLeft > 0 || weights.digitalRight > 0) return 'digital';
  return null;
}

export function weightsForSource(source: MorvikSource): MorvikSourceWeights {
  const analog = new Array<number>(MAX_MORVIK_ANALOG_INPUTS).fill(0);
  if (source === 'digital') return { analog, digitalLeft: 100, digitalRight: 100 };
  analog[2 * source] = 100;
  analog[2 * source + 1] = 100;
  return { analog, digitalLeft: 0, digitalRight: 0 };
}
