/** The QZ family's entry in the hardware test runner. */

export type HardwareTestSafety = 'read-only' | 'restored' | 'destructive';

export interface HardwareTestProfile {
  id: string;
  label: string;
  safety: HardwareTestSafety;
  transports: ReadonlyArray<'offline' | 'serial' | 'ble'>;
  display: 'cli' | 'embedded';
  description: string;
  commandLine: string;
}

export interface HardwareTestDescriptor {
  id: string;
  label: string;
  shortLabel: string;
  summary: string;
  connectionHint: string;
  safetyPolicy: string;
  profiles: readonly HardwareTestProfile[];
}

export const QZ_HARDWARE_TESTS: HardwareTestDescriptor = Object.freeze({
  id: 'qz',
  label: 'ZUNO QZ',
  shortLabel: 'QZ',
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
      display: 'cli',
      description: 'Checks the runner itself against the simulated amplifier; needs no hardware.',
      commandLine: 'hw-test --family qz --profile self-test',
    },
    {
      id: 'stress',
      label: 'Hardware Stress',
      safety: 'destructive',
      transports: ['serial'],
      display: 'embedded',
      description: 'Sustained writes to every parameter group; the amplifier keeps the last values.',
      commandLine: 'hw-test --family qz --profile stress --port <port>',
    },
    {
      id: 'protocol-sweep',
      label: 'Protocol Sweep',
      safety: 'restored',
      transports: ['serial', 'ble'],
      display: 'cli',
      description: 'Sends every typed command once and reads each write back, then restores it.',
      commandLine: 'hw-test --family qz --profile protocol-sweep --port <port>',
    },
    {
      id: 'a2b',
      label: 'A2B Chain',
      safety: 'restored',
      transports: ['serial'],
      display: 'cli',
      description: 'Discovers the chain, addresses every slave and checks the node answers.',
      commandLine: 'hw-test --family qz --profile a2b --port <port>',
    },
    {
      id: 'transport-stress',
      label: 'USB / BLE Transport Stress',
      safety: 'restored',
      transports: ['serial', 'ble'],
      display: 'cli',
      description: 'Long request bursts with time-outs and retries counted per transport.',
      commandLine: 'hw-test --family qz --profile transport-stress --port <port>',
    },
    {
      id: 'firmware-update',
      label: 'Firmware Update',
      safety: 'destructive',
      transports: ['serial'],
      display: 'cli',
      description: 'Flashes a firmware image through the boot loader and verifies the amplifier comes back.',
      commandLine: 'hw-test --family qz --profile firmware-update --port <port> --image <file>',
    },
  ]) as readonly HardwareTestProfile[],
});
