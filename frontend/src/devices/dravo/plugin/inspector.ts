/** The debug inspector's view of a Dravo device, and the hardware-test descriptor. */
import { makeError } from '@/i18n/errors';
import type { DravoController } from '../controller/controller';

export interface DravoInspectorField {
  id: string;
  label: string;
  group: 'Device' | 'Globals' | 'Channels';
  display: 'object' | 'number' | 'array';
  needsChannel: boolean;
  description?: string;
  read(controller: DravoController, ctx: { channel: number }): Promise<unknown>;
  write?(controller: DravoController, value: unknown, ctx: { channel: number }): Promise<void>;
  parse?(text: string): unknown;
}

const integer = (text: string): number => {
  const n = Number(text.trim());
  if (!Number.isInteger(n))
    throw makeError('app.dravo.errors.notInteger', { text }, { message: `not an integer: ${text}` });
  return n;
};

export const DRAVO_INSPECTOR_SPEC = {
  family: 'dravo',
  groups: ['Device', 'Globals', 'Channels'],
  slotCount: 0,
  channelCount: 8,
  fields: [
    {
      id: 'device.handshake',
      label: 'Handshake',
      group: 'Device',
      display: 'object',
      needsChannel: false,
      description: 'Identity + runtime feature snapshot',
      read: (c) => c.handshake(),
    },
    {
      id: 'device.keepAlive',
      label: 'Keep Alive',
      group: 'Device',
      display: 'object',
      needsChannel: false,
      description: 'system.ping liveness probe',
      read: (c) => c.keepAlive(),
    },
    {
      id: 'device.runtimeFeatures',
      label: 'Runtime Features',
      group: 'Device',
      display: 'object',
      needsChannel: false,
      description: 'Discovered feature/pane keys + firmware range + hwFlags',
      read: async (c) => c.getRuntimeFeatures(),
    },
    {
      id: 'globals.activePreset',
      label: 'Active Preset',
      group: 'Globals',
      display: 'number',
      needsChannel: false,
      read: (c) => c.getActivePreset(),
      write: (c, v) => c.setActivePreset(v as number),
      parse: integer,
    },
    {
      id: 'globals.loadedPreset',
      label: 'Loaded Preset',
      group: 'Globals',
      display: 'number',
      needsChannel: false,
      read: (c) => c.getActivePreset(),
    },
    {
      id: 'globals.outputMutes',
      label: 'Output Mutes',
      group: 'Globals',
      display: 'array',
      needsChannel: false,
      description: 'Per-channel boolean array',
      read: (c) => c.getAllOutputMutes(),
    },
    {
      id: 'channels.inputGains',
      label: 'Input Gains (raw bytes)',
      group: 'Channels',
      display: 'array',
      needsChannel: false,
      read: (c) => c.getAllGains('in'),
    },
    {
      id: 'channels.outputGains',
      label: 'Output Gains (raw bytes)',
      group: 'Channels',
      display: 'array',
      needsChannel: false,
      read: (c) => c.getAllGains('out'),
    },
    {
      id: 'channels.outputDelaySamples',
      label: 'Output Delay (samples)',
      group: 'Channels',
      display: 'number',
      needsChannel: true,
      read: (c, x) => c.getOutputDelaySamples(x.channel),
      write: (c, v, x) => c.setOutputDelaySamples(x.channel, v as number),
      parse: integer,
    },
    {
      id: 'channels.inputDelaySamples',
      label: 'Input Delay (samples)',
      group: 'Channels',
      display: 'number',
      needsChannel: true,
      read: (c, x) => c.getInputDelaySamples(x.channel),
      write: (c, v, x) => c.setInputDelaySamples(x.channel, v as number),
      parse: integer,
    },
    {
      id: 'channels.delayBudget',
      label: 'Remaining Delay Budget',
      group: 'Channels',
      display: 'array',
      needsChannel: false,
      read: (c) => c.getRemainingDelayBudget(),
    },
  ] satisfies DravoInspectorField[],
};

export const DRAVO_HARDWARE_TESTS = {
  id: 'dravo',
  label: 'Dravo / VOLAK6',
  shortLabel: 'Dravo',
  accent: '#f472b6',
  summary: 'Dravo-family ASCII register protocol over USB serial, using the shipping DravoTransport and codec.',
  connectionHint: 'USB serial at 38400 baud. Use the physical Dravo/VOLAK6 port and keep other clients closed.',
  safetyPolicy: 'The runner opens and closes system.cfg.change and restores touched runtime registers where possible.',
  profiles: [
    {
      id: 'self-test',
      label: 'Runner Self-Test',
      description: 'Loads the Dravo runner, DravoTransport and serial dependencies without opening a serial port.',
      safety: 'read-only',
      transports: ['offline'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family dravo --self-test',
    },
    {
      id: 'protocol-sweep',
      label: 'Transport Protocol Sweep',
      description:
        'Real DravoTransport handshake, register GET/SET round-trips, error correlation and stream collection.',
      safety: 'runtime-only',
      transports: ['serial'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family dravo --profile protocol-sweep --port /dev/ttyUSB0',
    },
  ],
};
