/**
 * The input mix of a Morvik amplifier as the compact pages use it: the
 * analog and digital weights of each output and the input source, filled
 * from the controller's state on every connect and state load.
 */
import type { MorvikDSP } from '../engine/morvikDsp';
import { MorvikInputSource } from './compactLogic';

const clampWeight = (v: number): number => Math.min(100, Math.max(0, Math.round(v)));

export interface MorvikInputMixModel {
  getSource(): MorvikInputSource;
  setSource(source: MorvikInputSource): Promise<void>;
  /** Outputs are 1-based. */
  getAnalogMix(output: number): number[];
  setAnalogMix(output: number, weights: readonly number[]): Promise<void>;
  getDigitalMix(output: number): [number, number];
  setDigitalMix(output: number, left: number, right: number): Promise<void>;
  copyChannelToPair(input: number): Promise<void>;
  subscribe(listener: () => void): () => void;
}

const models = new WeakMap<MorvikDSP, MorvikInputMixModel>();

function createInputMix(engine: MorvikDSP): MorvikInputMixModel {
  const listeners = new Set<() => void>();
  let source = MorvikInputSource.Analog;
  let analog: number[][] = Array.from({ length: 8 }, () => new Array<number>(6).fill(0));
  let digital: Array<[number, number]> = Array.from({ length: 8 }, () => [0, 0]);
  const fill = (): void => {
    const s = engine.getController()?.state;
    if (!s) return;
    source = s.inputSource as MorvikInputSource;
    analog = s.analogMix.map((row) => row.map(clampWeight));
    digital = s.digitalMix.map((row) => [clampWeight(row[0] ?? 0), clampWeight(row[1] ?? 0)]);
  };
  const notify = (): void => {
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch (error) {
        console.warn('[Morvik inputMix] listener threw:', error);
      }
    }
  };
  fill();
  for (const event of ['connected', 'stateLoaded'] as const)
    engine.on(event, () => {
      fill();
      notify();
    });
  engine.on('disconnected', notify);
  const cmds = () => engine.getController()?.cmds ?? null;
  return {
    getSource: () => source,
    async setSource(next) {
      source = next;
      notify();
      await cmds()?.setInputSource(next);
    },
    getAnalogMix: (output) => [...(analog[output - 1] ?? [])],
    async setAnalogMix(output, weights) {
      const row = weights.map(clampWeight);
      analog[output - 1] = row;
      notify();
      await cmds()?.setAnalogInputMix(1 << (output - 1), row);
    },
    getDigitalMix: (output) => [...(digital[output - 1] ?? [0, 0])] as [number, number],
    async setDigitalMix(output, left, right) {
      digital[output - 1] = [clampWeight(left), clampWeight(right)];
      notify();
      await cmds()?.setDigitalInputMix(1 << (output - 1), clampWeight(left), clampWeight(right));
    },
    async copyChannelToPair(input) {
      await cmds()?.copyInputChannelToPair(input);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The engine's input-mix model (one per engine). */
export function morvikInputMix(engine: MorvikDSP): MorvikInputMixModel {
  let model = models.get(engine);
  if (!model) {
    model = createInputMix(engine);
    models.set(engine, model);
  }
  return model;
}
