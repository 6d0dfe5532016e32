/** The Morvik family's entry in the hardware test runner of the service tools. */

export interface MorvikHardwareTestProfile {
  id: string;
  /** Text keys of the profile's name and of what it does. */
  labelKey: string;
  descriptionKey: string;
  safety: 'read-only' | 'restored' | 'destructive';
  transports: readonly 'wifi'[] | readonly 'offline'[];
  guiMode: 'cli' | 'embedded';
  defaultCli: string;
}

export const MORVIK_HARDWARE_TESTS = Object.freeze({
  id: 'morvik',
  deviceFamily: 'morvik',
  label: 'ZUNO Morvik',
  shortLabel: 'Morvik',
  accent: '#4ade80',
  summaryKey: 'app.serviceConsole.hwTest.morvik.summary',
  connectionHintKey: 'app.serviceConsole.hwTest.morvik.connectionHint',
  safetyPolicyKey: 'app.serviceConsole.hwTest.morvik.safetyPolicy',
  profiles: Object.freeze([
    {
      id: 'self-test',
      labelKey: 'app.serviceConsole.hwTest.morvik.selfTest.label',
      descriptionKey: 'app.serviceConsole.hwTest.morvik.selfTest.description',
      safety: 'read-only',
      transports: ['offline'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family morvik --self-test',
    },
    {
      id: 'dump',
      labelKey: 'app.serviceConsole.hwTest.morvik.dump.label',
      descriptionKey: 'app.serviceConsole.hwTest.morvik.dump.description',
      safety: 'read-only',
      transports: ['wifi'],
      guiMode: 'embedded',
      defaultCli: 'hw-test --family morvik --profile dump --host 10.10.10.254',
    },
    {
      id: 'param-sweep',
      labelKey: 'app.serviceConsole.hwTest.morvik.paramSweep.label',
      descriptionKey: 'app.serviceConsole.hwTest.morvik.paramSweep.description',
      safety: 'restored',
      transports: ['wifi'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family morvik --profile param-sweep --host 10.10.10.254',
    },
    {
      id: 'bridges',
      labelKey: 'app.serviceConsole.hwTest.morvik.bridges.label',
      descriptionKey: 'app.serviceConsole.hwTest.morvik.bridges.description',
      safety: 'restored',
      transports: ['wifi'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family morvik --profile bridges --host 10.10.10.254',
    },
    {
      id: 'banks',
      labelKey: 'app.serviceConsole.hwTest.morvik.banks.label',
      descriptionKey: 'app.serviceConsole.hwTest.morvik.banks.description',
      safety: 'destructive',
      transports: ['wifi'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family morvik --profile banks --host 10.10.10.254',
    },
  ]) as readonly MorvikHardwareTestProfile[],
});
