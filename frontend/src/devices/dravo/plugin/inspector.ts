/** The debug inspector's view of a Dravo device, and the hardware-test descriptor. */
import { makeError } from '@/i18n/errors';
import type { DravoController } from '../controller/controller';

export interface DravoInspectorField {
  id: string;
  /** Text keys of the field's name and of the note under it. */
  labelKey: string;
  group: 'Device' | 'Globals' | 'Channels';
  display: 'object' | 'number' | 'array';
  needsChannel: boolean;
  descriptionKey?: string;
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
  groups: [
    { id: 'Device', labelKey: 'app.serviceConsole.group.device' },
    { id: 'Globals', labelKey: 'app.serviceConsole.group.globals' },
    { id: 'Channels', labelKey: 'app.serviceConsole.group.channels' },
  ],
  slotCount: 0,
  channelCount: 8,
  fields: [
    {
      id: 'device.handshake',
      labelKey: 'app.serviceConsole.dravo.device.handshake.label',
      group: 'Device',
      display: 'object',
      needsChannel: false,
      descriptionKey: 'app.serviceConsole.dravo.device.handshake.description',
      read: (c) => c.handshake(),
    },
    {
      id: 'device.keepAlive',
      labelKey: 'app.serviceConsole.dravo.device.keepAlive.label',
      group: 'Device',
      display: 'object',
      needsChannel: false,
      descriptionKey: 'app.serviceConsole.dravo.device.keepAlive.description',
      read: (c) => c.keepAlive(),
    },
    {
      id: 'device.runtimeFeatures',
      labelKey: 'app.serviceConsole.dravo.device.runtimeFeatures.label',
      group: 'Device',
      display: 'object',
      needsChannel: false,
      descriptionKey: 'app.serviceConsole.dravo.device.runtimeFeatures.description',
      read: async (c) => c.getRuntimeFeatures(),
    },
    {
      id: 'globals.activePreset',
      labelKey: 'app.serviceConsole.dravo.globals.activePreset.label',
      group: 'Globals',
      display: 'number',
      needsChannel: false,
      read: (c) => c.getActivePreset(),
      write: (c, v) => c.setActivePreset(v as number),
      parse: integer,
    },
    {
      id: 'globals.loadedPreset',
      labelKey: 'app.serviceConsole.dravo.globals.loadedPreset.label',
      group: 'Globals',
      display: 'number',
      needsChannel: false,
      read: (c) => c.getActivePreset(),
    },
    {
      id: 'globals.outputMutes',
      labelKey: 'app.serviceConsole.dravo.globals.outputMutes.label',
      group: 'Globals',
      display: 'array',
      needsChannel: false,
      descriptionKey: 'app.serviceConsole.dravo.globals.outputMutes.description',
      read: (c) => c.getAllOutputMutes(),
    },
    {
      id: 'channels.inputGains',
      labelKey: 'app.serviceConsole.dravo.channels.inputGains.label',
      group: 'Channels',
      display: 'array',
      needsChannel: false,
      read: (c) => c.getAllGains('in'),
    },
    {
      id: 'channels.outputGains',
      labelKey: 'app.serviceConsole.dravo.channels.outputGains.label',
      group: 'Channels',
      display: 'array',
      needsChannel: false,
      read: (c) => c.getAllGains('out'),
    },
    {
      id: 'channels.outputDelaySamples',
      labelKey: 'app.serviceConsole.dravo.channels.outputDelaySamples.label',
      group: 'Channels',
      display: 'number',
      needsChannel: true,
      read: (c, x) => c.getOutputDelaySamples(x.channel),
      write: (c, v, x) => c.setOutputDelaySamples(x.channel, v as number),
      parse: integer,
    },
    {
      id: 'channels.inputDelaySamples',
      labelKey: 'app.serviceConsole.dravo.channels.inputDelaySamples.label',
      group: 'Channels',
      display: 'number',
      needsChannel: true,
      read: (c, x) => c.getInputDelaySamples(x.channel),
      write: (c, v, x) => c.setInputDelaySamples(x.channel, v as number),
      parse: integer,
    },
    {
      id: 'channels.delayBudget',
      labelKey: 'app.serviceConsole.dravo.channels.delayBudget.label',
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
  summaryKey: 'app.serviceConsole.hwTest.dravo.summary',
  connectionHintKey: 'app.serviceConsole.hwTest.dravo.connectionHint',
  safetyPolicyKey: 'app.serviceConsole.hwTest.dravo.safetyPolicy',
  profiles: [
    {
      id: 'self-test',
      labelKey: 'app.serviceConsole.hwTest.dravo.selfTest.label',
      descriptionKey: 'app.serviceConsole.hwTest.dravo.selfTest.description',
      safety: 'read-only',
      transports: ['offline'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family dravo --self-test',
    },
    {
      id: 'protocol-sweep',
      labelKey: 'app.serviceConsole.hwTest.dravo.protocolSweep.label',
      descriptionKey: 'app.serviceConsole.hwTest.dravo.protocolSweep.description',
      safety: 'runtime-only',
      transports: ['serial'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family dravo --profile protocol-sweep --port /dev/ttyUSB0',
    },
  ],
};
