/**
 * Stable keys of amplifier outputs across reconnects of the same unit, and
 * the delay snapshot a measurement takes before it zeroes output delays.
 */
import { DeviceModel } from '@/catalog';

export interface KeyedEngine {
  getState(): {
    model: DeviceModel | number;
    serialNumber: number;
    connectionGeneration: number;
    selectedPreset: number;
    outputChannels: ReadonlyArray<{ delay: number }>;
  };
  setOutputDelay(channel: number, samples: number, mirror?: boolean, keep?: (channel: number) => boolean): void;
}

const engineNumbers = new WeakMap<object, number>();
let nextEngineNumber = 1;

function engineNumber(engine: object): number {
  let n = engineNumbers.get(engine);
  if (n === undefined) {
    n = nextEngineNumber++;
    engineNumbers.set(engine, n);
  }
  return n;
}

const modelName = (model: DeviceModel | number): string => DeviceModel[model] ?? String(model);
const validSerial = (serial: number): boolean => Number.isInteger(serial) && serial > 0 && serial < 65535;

/** "qz{n}:{model}:sn{serial}", or "…:gen{generation}" without a valid serial number. */
export function unitOutputKey(engine: KeyedEngine): string {
  const s = engine.getState();
  const unit = validSerial(s.serialNumber) ? `sn${s.serialNumber}` : `gen${s.connectionGeneration}`;
  return `qz${engineNumber(engine)}:${modelName(s.model)}:${unit}`;
}

/** "{model}:sn{serial}", or null without a valid serial number. */
export function unitKey(engine: KeyedEngine): string | null {
  const s = engine.getState();
  return validSerial(s.serialNumber) ? `${modelName(s.model)}:sn${s.serialNumber}` : null;
}

export const outputKey = (engine: KeyedEngine, channel: number): string => `${unitOutputKey(engine)}/out:${channel}`;

export interface ParsedOutputKey {
  unit: string;
  kind: 'in' | 'out';
  index: number;
}

const KEY_PATTERN = /^(qz\d+:[^:/]+:sn\d+)\/(in|out):(\d+)$/;

export function parseOutputKey(text: string): ParsedOutputKey | null {
  const m = KEY_PATTERN.exec(text);
  if (!m) return null;
  return { unit: m[1], kind: m[2] as 'in' | 'out', index: Number(m[3]) };
}

/** Sets an output's delay to 0; `keep` tells, by output key, which linked channels keep theirs. */
export function zeroOutputDelay(
  engine: KeyedEngine,
  channel: number,
  keep: (key: string) => boolean = () => false,
): void {
  engine.setOutputDelay(channel, 0, true, (c) => keep(outputKey(engine, c)));
}

export interface DelaySnapshotEntry {
  key: string;
  selectedPreset: number;
  samples: number;
}

export interface DelaySnapshot {
  read(): DelaySnapshotEntry[];
  zero(key: string, keep?: (key: string) => boolean): void;
  restoreOne(key: string, samples: number): void;
}

export type ZeroFunction = (engine: KeyedEngine, channel: number, keep?: (key: string) => boolean) => void;

/** Read, zero and restore the delays of the listed outputs by their keys. */
export function outputDelaySnapshot(
  outputs: ReadonlyArray<{ engine: KeyedEngine; index: number }>,
  zero: ZeroFunction = zeroOutputDelay,
): DelaySnapshot {
  const byKey = () => new Map(outputs.map((o) => [outputKey(o.engine, o.index), o] as const));
  return {
    read: () =>
      outputs.map(({ engine, index }) => {
        const s = engine.getState();
        return {
          key: outputKey(engine, index),
          selectedPreset: s.selectedPreset,
          samples: s.outputChannels[index]?.delay ?? 0,
        };
      }),
    zero(key, keep) {
      const o = byKey().get(key);
      if (o) zero(o.engine, o.index, keep);
    },
    restoreOne(key, samples) {
      const o = byKey().get(key);
      if (o) o.engine.setOutputDelay(o.index, samples, false);
    },
  };
}
