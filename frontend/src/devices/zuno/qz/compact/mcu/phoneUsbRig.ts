/**
 * A simulated QZ amplifier on the phone's USB port, for tests: the fake
 * plug-in registry's USB list shows what the simulated amplifier shows
 * (firmware or bootloader, under native device ids), permissions are per
 * device id, and the platform serial service opens a native id as its port.
 */
import type { FakeNative } from '@/compact';
import type { ConnectionService, SerialConnectOptions } from '@/platform';
import {
  SIM_APP_PORT,
  SIM_BOOTLOADER_PORT,
  simulatedFlashTiming,
  type SimulatedQzUsb,
} from '@/devices/zuno/qz/sim/simUsb';
import type { QzFlashTiming } from '@/devices/zuno/qz/firmware/flashSteps';
import { MCU_TIMING } from './mcuUpdateRun';

/** The phone's update timing scaled down for the simulated amplifier, which restarts in 40 ms. */
export const FAST_PHONE_TIMING: QzFlashTiming = simulatedFlashTiming(MCU_TIMING);

const NATIVE_ID: Record<string, number> = { [SIM_APP_PORT]: 11, [SIM_BOOTLOADER_PORT]: 12 };
const SIM_PORT: Record<string, string> = { '11': SIM_APP_PORT, '12': SIM_BOOTLOADER_PORT };

export interface PhoneUsbRig {
  /** The platform serial service as the Android shell offers it (ports named by native device id). */
  service: ConnectionService;
  /** Device ids the user allowed. */
  permitted: Set<number>;
}

export function phoneUsbRig(usb: SimulatedQzUsb, fake: FakeNative): PhoneUsbRig {
  const permitted = new Set<number>();
  const serial = fake.registry.plugins.ZunoUsbSerial!;
  serial.list = async () => {
    fake.calls.push('ZunoUsbSerial.list');
    if (fake.listError) throw fake.listError;
    return {
      devices: (await usb.listDevices()).map((d) => ({
        deviceId: NATIVE_ID[d.id],
        vendorId: d.vid as number,
        productId: d.pid as number,
        productName: d.name,
        manufacturer: 'ZUNO',
        driver: 'cdc-acm',
        hasPermission: permitted.has(NATIVE_ID[d.id]),
      })),
    };
  };
  serial.hasPermission = async ({ deviceId }) => ({ granted: permitted.has(deviceId) });
  serial.requestPermission = async ({ deviceId }) => {
    fake.calls.push('ZunoUsbSerial.requestPermission');
    if (fake.grantOnRequest) permitted.add(deviceId);
    return { granted: fake.grantOnRequest };
  };
  const service = new Proxy(usb, {
    get(target, prop) {
      if (prop === 'connectSerial')
        return (o: SerialConnectOptions) =>
          target.connectSerial({ ...o, portName: SIM_PORT[o.portName] ?? o.portName });
      const value = Reflect.get(target, prop, target) as unknown;
      return typeof value === 'function' ? (value as (...a: unknown[]) => unknown).bind(target) : value;
    },
  });
  return { service, permitted };
}
