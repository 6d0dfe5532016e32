/** The Morvik family's entry in the hardware test runner of the service tools. */

export interface MorvikHardwareTestProfile {
  id: string;
  label: string;
  description: string;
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
  summary:
    'Exercises a Morvik amplifier over its Wi-Fi link: the connect dump, parameter writes with read-back, the memory banks and bridged pairs.',
  connectionHint:
    'Join the amplifier’s own Wi-Fi access point first; the amplifier answers on its control port (3333 unless changed in the settings).',
  safetyPolicy:
    'Read-only profiles change nothing. Restored profiles write and put every value back with read-back. Destructive profiles leave the amplifier changed — run them only on bench units.',
  profiles: Object.freeze([
    {
      id: 'self-test',
      label: 'Runner Self-Test',
      description: 'Checks the runner itself against the simulated amplifier; needs no hardware.',
      safety: 'read-only',
      transports: ['offline'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family morvik --self-test',
    },
    {
      id: 'dump',
      label: 'Connect Dump',
      description: 'Reads the four parameter pages and checks every channel’s EQ, crossover and level arrived.',
      safety: 'read-only',
      transports: ['wifi'],
      guiMode: 'embedded',
      defaultCli: 'hw-test --family morvik --profile dump --host 10.10.10.254',
    },
    {
      id: 'param-sweep',
      label: 'Parameter Sweep',
      description: 'Writes every parameter group once, reads it back and restores the old value.',
      safety: 'restored',
      transports: ['wifi'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family morvik --profile param-sweep --host 10.10.10.254',
    },
    {
      id: 'bridges',
      label: 'Bridge Declaration',
      description:
        'Declares and releases each couplable pair and checks the amplifier reports it, then restores the declaration.',
      safety: 'restored',
      transports: ['wifi'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family morvik --profile bridges --host 10.10.10.254',
    },
    {
      id: 'banks',
      label: 'Memory Banks',
      description: 'Saves, recalls and verifies memory banks A and B; the banks keep the test values.',
      safety: 'destructive',
      transports: ['wifi'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family morvik --profile banks --host 10.10.10.254',
    },
  ]) as readonly MorvikHardwareTestProfile[],
});
