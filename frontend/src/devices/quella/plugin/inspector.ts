/**
 * The debug tools' view of a Quella processor: the inspector's fields (each
 * read asks the device again and shows what the engine then holds), the raw
 * text-command tool, and the hardware-test description.
 */
import { makeError } from '@/i18n/errors';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { QuellaCommands as C } from '@/devices/quella/protocol/commands';
import type { QuellaExchange } from '@/devices/quella/protocol/protocol';
import type { QuellaDeviceState } from '@/devices/quella/session/state';
import { maskQuellaSecrets } from '@/devices/quella/secrets';

export type QuellaInspectorGroup = 'Device' | 'Global' | 'Presets' | 'Outputs' | 'Meters';

export interface QuellaInspectorField {
  id: string;
  label: string;
  group: QuellaInspectorGroup;
  display: 'object' | 'number' | 'boolean' | 'string' | 'array';
  needsChannel: boolean;
  description: string;
  read(engine: QuellaDSP, ctx: { channel: number }): Promise<unknown>;
}

/** The state after the device answered the commands (nothing is asked for none). */
async function stateAfter(engine: QuellaDSP, commands: string | readonly string[] | null): Promise<QuellaDeviceState> {
  for (const command of commands === null ? [] : typeof commands === 'string' ? [commands] : commands)
    await engine.read(command);
  const state = engine.deviceState();
  if (!state) throw makeError('app.quella.errors.noProcessor', {}, { message: 'No Quella processor is attached' });
  return state;
}

function stateField(
  id: string,
  label: string,
  group: QuellaInspectorGroup,
  display: QuellaInspectorField['display'],
  description: string,
  command: string | readonly string[] | null,
  pick: (state: QuellaDeviceState) => unknown,
): QuellaInspectorField {
  return {
    id,
    label,
    group,
    display,
    needsChannel: false,
    description,
    read: async (engine) => pick(await stateAfter(engine, command)),
  };
}

function outputField(
  id: string,
  label: string,
  display: QuellaInspectorField['display'],
  description: string,
  command: (channel: number) => string,
  pick: (output: QuellaDeviceState['outputs'][number]) => unknown,
): QuellaInspectorField {
  return {
    id,
    label,
    group: 'Outputs',
    display,
    needsChannel: true,
    description,
    read: async (engine, { channel }) => {
      const output = (await stateAfter(engine, command(channel))).outputs[channel];
      if (!output)
        throw makeError(
          'app.quella.errors.noOutput',
          { output: channel + 1 },
          { message: `The processor has no output ${channel + 1}` },
        );
      return pick(output);
    },
  };
}

const attached = <T>(value: T | null): T => {
  if (value === null)
    throw makeError('app.quella.errors.noProcessor', {}, { message: 'No Quella processor is attached' });
  return value;
};

export const QUELLA_INSPECTOR_FIELDS: readonly QuellaInspectorField[] = Object.freeze([
  {
    id: 'device.identity',
    label: 'Identity',
    group: 'Device',
    display: 'object',
    needsChannel: false,
    description: 'Model, firmware version and build from the hello',
    read: async (engine) => {
      const who = attached(engine.who());
      return { model: who.model.id, label: who.model.label, ...who.info };
    },
  },
  {
    id: 'device.capabilities',
    label: 'Capabilities',
    group: 'Device',
    display: 'object',
    needsChannel: false,
    description: 'What the model and its feature flags offer',
    read: async (engine) => attached(engine.caps()),
  },
  {
    id: 'device.unhandledReplies',
    label: 'Unhandled Replies',
    group: 'Device',
    display: 'array',
    needsChannel: false,
    description: 'Replies whose key the engine does not know',
    read: async (engine) => engine.unhandledReplies(),
  },
  stateField('device.chipId', 'Chip ID', 'Device', 'string', 'getDevCID', C.getDevCID(), (s) => s.chipId),
  stateField(
    'device.btVersion',
    'Bluetooth Version',
    'Device',
    'string',
    'getBluetoothVersion',
    'getBluetoothVersion?',
    (s) => s.btVersion,
  ),
  stateField('global.mainVolume', 'Main Volume', 'Global', 'number', 'dB', 'getMainVolume?', (s) => s.mainVolumeDb),
  stateField('global.mainMute', 'Main Mute', 'Global', 'boolean', 'getMainMute', 'getMainMute?', (s) => s.mainMute),
  stateField(
    'global.operationMode',
    'Operation Mode',
    'Global',
    'number',
    'getOperationMode',
    'getOperationMode?',
    (s) => s.operationMode,
  ),
  stateField(
    'global.digitalSource',
    'Digital Source',
    'Global',
    'number',
    'Digital input channel (read with the route switch)',
    'getDigitalRouteEnable?',
    (s) => ({ enabled: s.digitalRouteEnable, source: s.digitalSource }),
  ),
  stateField(
    'presets.valid',
    'Valid Presets',
    'Presets',
    'array',
    'Stored preset memories',
    C.getValidConfig(),
    (s) => s.presets,
  ),
  stateField(
    'presets.current',
    'Current Preset',
    'Presets',
    'number',
    'The running preset memory',
    C.getCurrentConfig(),
    (s) => s.currentPreset,
  ),
  outputField(
    'outputs.gain',
    'Output Gain',
    'number',
    'dB',
    () => 'getOutputGain?',
    (o) => o.gainDb,
  ),
  outputField(
    'outputs.mute',
    'Output Mute',
    'boolean',
    'getMute',
    () => 'getMute?',
    (o) => o.mute,
  ),
  outputField(
    'outputs.eqGains',
    'Output EQ Gains',
    'array',
    'dB per band',
    (ch) => C.getEq('Output', 'Eq', ch),
    (o) => o.eq.gainDb,
  ),
  outputField(
    'outputs.generalRoute',
    'Output General Route',
    'object',
    'Sources and rates in %',
    (ch) => C.getRoute('GeneralRoute', ch),
    (o) => o.generalRoute,
  ),
  stateField(
    'meters.detectGains',
    'Detect Gains',
    'Meters',
    'object',
    'Input and output levels of the gain detector',
    [C.getInputDetectGain(), C.getOutputDetectGain()],
    (s) => s.meters,
  ),
]);

/** Commands of the raw tool that change the device: sent as writes (with read-back), all others as reads. */
export const isQuellaWriteCommand = (command: string): boolean => /^(set|enable|save|delete|reset)/.test(command);

/**
 * Sends one typed text command, as a write or a read by its verb, and logs
 * "{id}::{command} → {payload} ({kind})" with any password digest masked.
 */
export async function quellaRawCommand(
  engine: QuellaDSP,
  text: string,
  log: (line: string) => void,
): Promise<QuellaExchange> {
  const command = text.trim();
  if (command === '')
    throw makeError('app.quella.errors.typeCommand', {}, { message: 'Type a command, e.g. getMainVolume?' });
  try {
    const exchange = await (isQuellaWriteCommand(command) ? engine.write(command) : engine.read(command));
    log(
      `${exchange.id}::${maskQuellaSecrets(exchange.command)} → ${maskQuellaSecrets(exchange.payload)} (${exchange.classified.kind})`,
    );
    return exchange;
  } catch (error) {
    const message = maskQuellaSecrets(error instanceof Error ? error.message : String(error));
    log(`${maskQuellaSecrets(command)} failed: ${message}`);
    throw new Error(message);
  }
}

export const QUELLA_INSPECTOR_SPEC = Object.freeze({
  family: 'quella',
  groups: ['Device', 'Global', 'Presets', 'Outputs', 'Meters'] as const,
  fields: QUELLA_INSPECTOR_FIELDS,
  slotCount: 8,
  channelCount: 12,
  rawCommand: Object.freeze({ title: 'Raw text command', run: quellaRawCommand }),
});

/** The Quella family's entry in the hardware test runner of the service tools. */
export const QUELLA_HARDWARE_TESTS = Object.freeze({
  id: 'quella',
  deviceFamily: 'quella',
  label: 'JWX Quella',
  shortLabel: 'Quella',
  summary: 'Quella text protocol over USB HID or Bluetooth LE, using the shipping session, framing and password login.',
  connectionHint:
    'Connect the processor by USB (or pair it over Bluetooth LE) and close other tuning apps; a password-protected processor asks for its password first.',
  safetyPolicy:
    'Read-only profiles only ask. The write round-trip writes each value back as it was read, with read-back; presets are never saved or deleted.',
  profiles: Object.freeze([
    {
      id: 'self-test',
      label: 'Runner Self-Test',
      description: 'Loads the runner, the session and the framing against the simulated processor; opens no device.',
      safety: 'read-only',
      transports: ['offline'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family quella --profile self-test',
    },
    {
      id: 'dump',
      label: 'Full Read',
      description: 'Logs in, reads the whole processor as on connect and lists replies the engine does not know.',
      safety: 'read-only',
      transports: ['hid', 'ble'],
      guiMode: 'embedded',
      defaultCli: 'hw-test --family quella --profile dump',
    },
    {
      id: 'write-roundtrip',
      label: 'Write Round-Trip',
      description: 'Writes main volume, output gains and mutes as read, and checks each read-back.',
      safety: 'runtime-only',
      transports: ['hid', 'ble'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family quella --profile write-roundtrip --writes',
    },
  ]),
});
