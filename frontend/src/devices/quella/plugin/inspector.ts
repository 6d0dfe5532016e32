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
  /** Text keys of the field's name and of the note under it. */
  labelKey: string;
  group: QuellaInspectorGroup;
  display: 'object' | 'number' | 'boolean' | 'string' | 'array';
  needsChannel: boolean;
  descriptionKey: string;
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

/** The text key of a Quella field's name (`label`) or note (`description`). */
const textKey = (id: string, part: 'label' | 'description') => `app.serviceConsole.quella.${id}.${part}`;

function stateField(
  id: string,
  group: QuellaInspectorGroup,
  display: QuellaInspectorField['display'],
  command: string | readonly string[] | null,
  pick: (state: QuellaDeviceState) => unknown,
): QuellaInspectorField {
  return {
    id,
    labelKey: textKey(id, 'label'),
    group,
    display,
    needsChannel: false,
    descriptionKey: textKey(id, 'description'),
    read: async (engine) => pick(await stateAfter(engine, command)),
  };
}

function outputField(
  id: string,
  display: QuellaInspectorField['display'],
  command: (channel: number) => string,
  pick: (output: QuellaDeviceState['outputs'][number]) => unknown,
): QuellaInspectorField {
  return {
    id,
    labelKey: textKey(id, 'label'),
    group: 'Outputs',
    display,
    needsChannel: true,
    descriptionKey: textKey(id, 'description'),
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
    labelKey: 'app.serviceConsole.quella.device.identity.label',
    group: 'Device',
    display: 'object',
    needsChannel: false,
    descriptionKey: 'app.serviceConsole.quella.device.identity.description',
    read: async (engine) => {
      const who = attached(engine.who());
      return { model: who.model.id, label: who.model.label, ...who.info };
    },
  },
  {
    id: 'device.capabilities',
    labelKey: 'app.serviceConsole.quella.device.capabilities.label',
    group: 'Device',
    display: 'object',
    needsChannel: false,
    descriptionKey: 'app.serviceConsole.quella.device.capabilities.description',
    read: async (engine) => attached(engine.caps()),
  },
  {
    id: 'device.unhandledReplies',
    labelKey: 'app.serviceConsole.quella.device.unhandledReplies.label',
    group: 'Device',
    display: 'array',
    needsChannel: false,
    descriptionKey: 'app.serviceConsole.quella.device.unhandledReplies.description',
    read: async (engine) => engine.unhandledReplies(),
  },
  stateField('device.chipId', 'Device', 'string', C.getDevCID(), (s) => s.chipId),
  stateField('device.btVersion', 'Device', 'string', 'getBluetoothVersion?', (s) => s.btVersion),
  stateField('global.mainVolume', 'Global', 'number', 'getMainVolume?', (s) => s.mainVolumeDb),
  stateField('global.mainMute', 'Global', 'boolean', 'getMainMute?', (s) => s.mainMute),
  stateField('global.operationMode', 'Global', 'number', 'getOperationMode?', (s) => s.operationMode),
  stateField('global.digitalSource', 'Global', 'number', 'getDigitalRouteEnable?', (s) => ({
    enabled: s.digitalRouteEnable,
    source: s.digitalSource,
  })),
  stateField('presets.valid', 'Presets', 'array', C.getValidConfig(), (s) => s.presets),
  stateField('presets.current', 'Presets', 'number', C.getCurrentConfig(), (s) => s.currentPreset),
  outputField(
    'outputs.gain',
    'number',
    () => 'getOutputGain?',
    (o) => o.gainDb,
  ),
  outputField(
    'outputs.mute',
    'boolean',
    () => 'getMute?',
    (o) => o.mute,
  ),
  outputField(
    'outputs.eqGains',
    'array',
    (ch) => C.getEq('Output', 'Eq', ch),
    (o) => o.eq.gainDb,
  ),
  outputField(
    'outputs.generalRoute',
    'object',
    (ch) => C.getRoute('GeneralRoute', ch),
    (o) => o.generalRoute,
  ),
  stateField(
    'meters.detectGains',
    'Meters',
    'object',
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
  groups: [
    { id: 'Device', labelKey: 'app.serviceConsole.group.device' },
    { id: 'Global', labelKey: 'app.serviceConsole.group.global' },
    { id: 'Presets', labelKey: 'app.serviceConsole.group.presets' },
    { id: 'Outputs', labelKey: 'app.serviceConsole.group.outputs' },
    { id: 'Meters', labelKey: 'app.serviceConsole.group.meters' },
  ],
  fields: QUELLA_INSPECTOR_FIELDS,
  slotCount: 8,
  channelCount: 12,
  rawCommand: Object.freeze({ titleKey: 'app.serviceConsole.quella.raw.title', run: quellaRawCommand }),
});

/** The Quella family's entry in the hardware test runner of the service tools. */
export const QUELLA_HARDWARE_TESTS = Object.freeze({
  id: 'quella',
  deviceFamily: 'quella',
  label: 'JWX Quella',
  shortLabel: 'Quella',
  summaryKey: 'app.serviceConsole.hwTest.quella.summary',
  connectionHintKey: 'app.serviceConsole.hwTest.quella.connectionHint',
  safetyPolicyKey: 'app.serviceConsole.hwTest.quella.safetyPolicy',
  profiles: Object.freeze([
    {
      id: 'self-test',
      labelKey: 'app.serviceConsole.hwTest.quella.selfTest.label',
      descriptionKey: 'app.serviceConsole.hwTest.quella.selfTest.description',
      safety: 'read-only',
      transports: ['offline'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family quella --profile self-test',
    },
    {
      id: 'dump',
      labelKey: 'app.serviceConsole.hwTest.quella.dump.label',
      descriptionKey: 'app.serviceConsole.hwTest.quella.dump.description',
      safety: 'read-only',
      transports: ['hid', 'ble'],
      guiMode: 'embedded',
      defaultCli: 'hw-test --family quella --profile dump',
    },
    {
      id: 'write-roundtrip',
      labelKey: 'app.serviceConsole.hwTest.quella.writeRoundtrip.label',
      descriptionKey: 'app.serviceConsole.hwTest.quella.writeRoundtrip.description',
      safety: 'runtime-only',
      transports: ['hid', 'ble'],
      guiMode: 'cli',
      defaultCli: 'hw-test --family quella --profile write-roundtrip --writes',
    },
  ]),
});
