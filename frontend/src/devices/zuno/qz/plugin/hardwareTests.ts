/** The QZ family's entry in the hardware test runner. */

export type HardwareTestSafety = 'read-only' | 'restored' | 'destructive';

export interface HardwareTestProfile {
  id: string;
  label: string;
  safety: HardwareTestSafety;
  transports: ReadonlyArray<'offline' | 'serial' | 'ble'>;
  guiMode: 'cli' | 'embedded';
  description: string;
  /** The command line that starts the profile in the headless runner. */
  defaultCli: string;
}

export interface HardwareTestDescriptor {
  id: string;
  label: string;
  shortLabel: string;
  summary: string;
  connectionHint: string;
  safetyPolicy: string;
  /** Accent colour of the family in the test center. */
  accent: string;
  profiles: readonly HardwareTestProfile[];
}

export const QZ_HARDWARE_TESTS: HardwareTestDescriptor = Object.freeze({
  id: 'qz',
  label: 'ZUNO QZ',
  shortLabel: 'QZ',
  accent: '#38bdf8',
  summary:
    'Exercises a QZ amplifier over its own link: protocol coverage, transport load, A2B chains and the firmware update path.',
  connectionHint: 'Connect the amplifier directly over USB; profiles marked BLE also run over Bluetooth LE.',
  safetyPolicy:
    'Read-only profiles change nothing. Restored profiles write and put every value back with read-back. Destructive profiles leave the amplifier changed — run them only on bench units.',
  profiles: Object.freeze([
    {
      id: 'self-test',
      label: 'Runner Self-Test',
      safety: 'read-only',
      transports: ['offline'],
      guiMode: 'cli',
      description: 'Checks the runner itself against the simulated amplifier; needs no hardware.',
      defaultCli: 'hw-test --family qz --profile self-test',
    },
    {
      id: 'stress',
      label: 'Hardware Stress',
      safety: 'destructive',
      transports: ['serial'],
      guiMode: 'embedded',
      description: 'Full live QZ preset, protocol, reboot, factory-reset and backup/restore stress coverage.',
      defaultCli: 'hw-test --family qz --profile stress --port /dev/ttyACM0',
    },
    {
      id: 'protocol-sweep',
      label: 'Protocol Sweep',
      safety: 'restored',
      transports: ['serial', 'ble'],
      guiMode: 'cli',
      description: 'Sends every typed command once and reads each write back, then restores it.',
      defaultCli: 'hw-test --family qz --profile protocol-sweep --port /dev/ttyACM0',
    },
    {
      id: 'a2b',
      label: 'A2B Chain',
      safety: 'restored',
      transports: ['serial'],
      guiMode: 'cli',
      description: 'Discovers the chain, addresses every slave and checks the node answers.',
      defaultCli: 'hw-test --family qz --profile a2b --port /dev/ttyACM0 --a2b-slaves 1',
    },
    {
      id: 'transport-stress',
      label: 'USB / BLE Transport Stress',
      safety: 'restored',
      transports: ['serial', 'ble'],
      guiMode: 'cli',
      description: 'Long request bursts with time-outs and retries counted per transport.',
      defaultCli: 'hw-test --family qz --profile transport-stress --port /dev/ttyACM0',
    },
    {
      id: 'firmware-update',
      label: 'Firmware Update',
      safety: 'destructive',
      transports: ['serial'],
      guiMode: 'cli',
      description: 'Flashes a firmware image through the boot loader and verifies the amplifier comes back.',
      defaultCli: 'hw-test --family qz --profile firmware-update --port /dev/ttyACM0 --firmware ./firmware.dsp',
    },
  ]) as readonly HardwareTestProfile[],
});
