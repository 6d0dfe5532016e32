/** Temperature and supply voltage of a QZ amplifier from its raw status readings. */
import { DeviceModel } from '../../../../catalog';

const TEMP_POINTS: ReadonlyArray<readonly [number, number]> = [
  [0, -401],
  [3036, 442],
  [3037, 460],
  [3178, 560],
  [3374, 700],
  [3458, 760],
  [3514, 800],
  [3580, 850],
  [3601, 860],
  [4095, 2624],
];

export interface TemperatureReading {
  celsius: number | null;
  sensorFault: boolean;
}

/** Raw 0 is no reading; anything but a whole number 1..4090 is a sensor fault; else tenths of °C interpolated. */
export function temperatureFromRaw(raw: number): TemperatureReading {
  if (raw === 0) return { celsius: null, sensorFault: false };
  if (!Number.isInteger(raw) || raw < 1 || raw > 4090) return { celsius: null, sensorFault: true };
  return { celsius: tenthsOf(raw) / 10, sensorFault: false };
}

function tenthsOf(raw: number): number {
  if (raw <= 0) return TEMP_POINTS[0][1];
  const last = TEMP_POINTS[TEMP_POINTS.length - 1];
  if (raw > last[0]) return last[1];
  for (let i = 1; i < TEMP_POINTS.length; i++) {
    const [x1, y1] = TEMP_POINTS[i];
    if (raw > x1) continue;
    const [x0, y0] = TEMP_POINTS[i - 1];
    return y0 + Math.trunc(((raw - x0) * (y1 - y0)) / (x1 - x0));
  }
  return last[1];
}

/** Volts of the supply, or null for raw 0. */
export function supplyVoltageFromRaw(raw: number, model: DeviceModel | number): number | null {
  if (!raw) return null;
  const v = ((raw * 3.3) / 4096) * 9.09;
  return model === DeviceModel.QZ_COMPACT ? 0.463994 * v * v - 7.5788 * v + 41.5649 : 0.041347 * v * v - 0.0072 * v + 7.2153;
}
