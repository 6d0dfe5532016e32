/** Amplifier fault masks: one bit per amplifier pair. */
import { DeviceModel, compareVersions, isDottedVersion } from '@/catalog';

/** Firmware before this reports the fault mask inverted. */
const NON_INVERTED_SINCE = '26.9.4';

const PAIRS: Readonly<Partial<Record<DeviceModel, ReadonlyArray<readonly [number, number]>>>> = {
  [DeviceModel.QZ_GRAND]: [
    [0, 1],
    [2, 3],
    [4, 5],
    [6, 7],
    [8, 9],
  ],
  [DeviceModel.QZ_COMPACT]: [
    [0, 1],
    [2, 3],
  ],
};

/** Bits that carry a pair on the model: 31 on the QZ Grand, 3 otherwise. */
export function ampFaultModelMask(model: DeviceModel | number): number {
  return model === DeviceModel.QZ_GRAND ? 0b11111 : 0b11;
}

function reportsInverted(firmwareVersion: string | null | undefined): boolean {
  return (
    typeof firmwareVersion === 'string' &&
    isDottedVersion(firmwareVersion) &&
    compareVersions(firmwareVersion, NON_INVERTED_SINCE) < 0
  );
}

/** A raw fault byte as the device sent it. */
export function decodeAmpFaultByte(
  raw: number,
  firmwareVersion: string | null | undefined,
  model: DeviceModel | number,
): number {
  const byte = raw & 0xff;
  return reportsInverted(firmwareVersion) ? ~byte & ampFaultModelMask(model) : byte;
}

/** A fault mask within the model's pairs. */
export function decodeAmpFaultMask(
  mask: number,
  firmwareVersion: string | null | undefined,
  model: DeviceModel | number,
): number {
  const value = reportsInverted(firmwareVersion) ? ~mask : mask;
  return value & ampFaultModelMask(model);
}

/** The output indexes covered by every faulted pair. */
export function faultedOutputs(mask: number, model: DeviceModel | number): Set<number> {
  const outputs = new Set<number>();
  (PAIRS[model as DeviceModel] ?? []).forEach(([a, b], bit) => {
    if (mask & (1 << bit)) {
      outputs.add(a);
      outputs.add(b);
    }
  });
  return outputs;
}
