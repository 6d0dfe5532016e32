/** The QZ family's entry in the hardware test runner. */

export type HardwareTestSafety = 'read-only' | 'restored' | 'destructive';

export interface HardwareTestProfile {
  id: string;
  /** Text keys of the profile's name and of what it does. */
  labelKey: string;
  safety: HardwareTestSafety;
  transports: ReadonlyArray<'offline' | 'serial' | 'ble'>;
  guiMode: 'cli' | 'embedded';
  descriptionKey: string;
  /** The command line that starts the profile in the headless runner. */
  defaultCli: string;
}

export interface HardwareTestDescriptor {
  id: string;
  label: string;
  shortLabel: string;
  /** Text keys of what the tests cover, how to connect and the safety policy. */
  summaryKey: string;
  connectionHintKey: string;
  safetyPolicyKey: string;
  /** Accent colour of the family in the test center. */
  accent: string;
  profiles: readonly HardwareTestProfile[];
}

export const QZ_HARDWARE_TESTS: HardwareTestDescriptor = Object.freeze({
  id: 'qz',
  label: 'ZUNO QZ',
  shortLabel: 'QZ',
  accent: '#38bdf8',
  summaryKey: 'app.serviceConsole.hwTest.qz.summary',
  connectionHintKey: 'app.serviceConsole.hwTest.qz.connectionHint',
  safetyPolicyKey: 'app.serviceConsole.hwTest.qz.safetyPolicy',
  profiles: Object.freeze([
    {
      id: 'self-test',
      labelKey: 'app.serviceConsole.hwTest.qz.selfTest.label',
      safety: 'read-only',
      transports: ['offline'],
      guiMode: 'cli',
      descriptionKey: 'app.serviceConsole.hwTest.qz.selfTest.description',
      defaultCli: 'hw-test --family qz --profile self-test',
    },
    {
      id: 'stress',
      labelKey: 'app.serviceConsole.hwTest.qz.stress.label',
      safety: 'destructive',
      transports: ['serial'],
      guiMode: 'embedded',
      descriptionKey: 'app.serviceConsole.hwTest.qz.stress.description',
      defaultCli: 'hw-test --family qz --profile stress --port /dev/ttyACM0',
    },
    {
      id: 'protocol-sweep',
      labelKey: 'app.serviceConsole.hwTest.qz.protocolSweep.label',
      safety: 'restored',
      transports: ['serial', 'ble'],
      guiMode: 'cli',
      descriptionKey: 'app.serviceConsole.hwTest.qz.protocolSweep.description',
      defaultCli: 'hw-test --family qz --profile protocol-sweep --port /dev/ttyACM0',
    },
    {
      id: 'a2b',
      labelKey: 'app.serviceConsole.hwTest.qz.a2b.label',
      safety: 'restored',
      transports: ['serial'],
      guiMode: 'cli',
      descriptionKey: 'app.serviceConsole.hwTest.qz.a2b.description',
      defaultCli: 'hw-test --family qz --profile a2b --port /dev/ttyACM0 --a2b-slaves 1',
    },
    {
      id: 'transport-stress',
      labelKey: 'app.serviceConsole.hwTest.qz.transportStress.label',
      safety: 'restored',
      transports: ['serial', 'ble'],
      guiMode: 'cli',
      descriptionKey: 'app.serviceConsole.hwTest.qz.transportStress.description',
      defaultCli: 'hw-test --family qz --profile transport-stress --port /dev/ttyACM0',
    },
    {
      id: 'firmware-update',
      labelKey: 'app.serviceConsole.hwTest.qz.firmwareUpdate.label',
      safety: 'destructive',
      transports: ['serial'],
      guiMode: 'cli',
      descriptionKey: 'app.serviceConsole.hwTest.qz.firmwareUpdate.description',
      defaultCli: 'hw-test --family qz --profile firmware-update --port /dev/ttyACM0 --firmware ./firmware.dsp',
    },
  ]) as readonly HardwareTestProfile[],
});
