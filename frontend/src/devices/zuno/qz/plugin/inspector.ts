/**
 * The register inspector's view of a QZ amplifier: every field the debug
 * inspector can read (and, where marked, write), with the parsers of typed
 * text, and the raw frame panel.
 */
import type { QZDSPController } from '@/devices/zuno/qz/controller/qzController';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { A2BRoleName } from '@/devices/zuno/qz/protocol/sessionRecords';
import { describeError, makeError } from '@/i18n/errors';
import type { InspectorGroupInfo } from '@/sessions';

export type InspectorGroup = 'Device' | 'Globals' | 'Outputs' | 'Inputs' | 'Routing' | 'EQ/Xover';
export type InspectorDisplay = 'object' | 'number' | 'boolean' | 'string' | 'array' | 'matrix' | 'hex';

export interface InspectorContext {
  slot: number;
  channel: number;
}

export interface InspectorField {
  id: string;
  /** Text keys of the field's name and of the note under it. */
  labelKey: string;
  descriptionKey?: string;
  group: InspectorGroup;
  display: InspectorDisplay;
  needsSlot: boolean;
  needsChannel: boolean;
  read(controller: QZDSPController, ctx: InspectorContext): Promise<unknown>;
  write?(controller: QZDSPController, value: unknown, ctx: InspectorContext): Promise<void>;
  parse?(text: string): unknown;
}

/** The engine's protocol client as the inspector drives it (raw frames included), or null without a link. */
export const qzInspectorClient = (engine: Pick<DSP, 'getController'>): QZDSPController | null =>
  engine.getController() as QZDSPController | null;

// ── Parsers ─────────────────────────────────────────────────────────────────

export function parseNumbers(text: string): number[] {
  return text
    .split(/[\s,]+/)
    .filter((t) => t !== '')
    .map((t) => {
      const n = Number(t);
      if (!Number.isFinite(n))
        throw makeError('app.serviceConsole.inspector.badNumber', { value: t }, { message: `bad number: ${t}` });
      return n;
    });
}

export function parseNumber(text: string): number {
  const [n] = parseNumbers(text);
  if (n === undefined)
    throw makeError('app.serviceConsole.inspector.badNumber', { value: text }, { message: `bad number: ${text}` });
  return n;
}

export function parseBool(text: string): boolean {
  const t = text.trim().toLowerCase();
  if (t === '1' || t.startsWith('t')) return true;
  if (t === '0' || t.startsWith('f')) return false;
  throw makeError('app.serviceConsole.inspector.badBool', { value: text }, { message: `bad bool: ${text}` });
}

export function parseA2bRole(text: string): A2BRoleName {
  const t = text.trim().toLowerCase();
  if (t === 'standalone' || t === 'master' || t === 'slave') return t;
  throw makeError('app.serviceConsole.inspector.badRole', { value: text }, { message: `bad A2B role: ${text}` });
}

const parseJson = (text: string): unknown => JSON.parse(text);

// ── Fields ──────────────────────────────────────────────────────────────────

type Read = InspectorField['read'];
type Write = NonNullable<InspectorField['write']>;

/** The fields with a note under their name. */
const DESCRIBED: ReadonlySet<string> = new Set([
  'device.handshake',
  'device.mfgData',
  'device.battVoltage',
  'device.boardTemp',
  'device.a2bRole',
  'globals.masterVolume',
  'globals.muteAll',
  'globals.offDelay',
  'outputs.config',
  'outputs.attenuation',
  'outputs.phase',
  'outputs.delay',
  'outputs.distance',
  'outputs.speakerGroupConfig',
  'outputs.speakerGroupColor',
  'inputs.eqMask',
  'routing.mask',
  'routing.matrix',
  'eq.outputBands',
  'xover.full',
  'eq.inputBands',
]);

/** The text key of a QZ field's name (`label`) or note (`description`). */
const qzFieldTextKey = (id: string, part: 'label' | 'description'): string => `app.serviceConsole.qz.${id}.${part}`;

function field(
  id: string,
  group: InspectorGroup,
  display: InspectorDisplay,
  read: Read,
  opts: { slot?: boolean; channel?: boolean; write?: Write; parse?: (text: string) => unknown } = {},
): InspectorField {
  return {
    id,
    labelKey: qzFieldTextKey(id, 'label'),
    ...(DESCRIBED.has(id) ? { descriptionKey: qzFieldTextKey(id, 'description') } : {}),
    group,
    display,
    needsSlot: !!opts.slot,
    needsChannel: !!opts.channel,
    read,
    ...(opts.write ? { write: opts.write, parse: opts.parse } : {}),
  };
}

const nums = (v: unknown) => v as number[];
/** Fields without a slot of their own work on the amplifier's active slot. */
const activeSlot = (c: QZDSPController) => c.getActiveSlot();

export const QZ_INSPECTOR_FIELDS: readonly InspectorField[] = Object.freeze([
  field('device.handshake', 'Device', 'object', (c) => c.handshake()),
  field('device.mfgData', 'Device', 'object', (c) => c.getMfgData(), {
    parse: parseJson,
    write: (c, v) => {
      const m = v as { deviceId: number; hwRev: number; prodYear: number; prodMonth: number; serialNumber: number };
      return c.setMfgData(m.deviceId, m.hwRev, m.prodYear, m.prodMonth, m.serialNumber);
    },
  }),
  field('device.battVoltage', 'Device', 'number', (c) => c.getBattVoltage()),
  field('device.boardTemp', 'Device', 'number', (c) => c.getBoardTemp()),
  field('device.debugMode', 'Device', 'boolean', (c) => c.getDebugMode(), {
    parse: parseBool,
    write: (c, v) => c.setDebugMode(v as boolean),
  }),
  field('device.a2bRole', 'Device', 'string', (c) => c.getA2BRole(), {
    parse: parseA2bRole,
    write: (c, v) => c.setA2BRole(v as A2BRoleName),
  }),
  field('device.a2bNodeCount', 'Device', 'number', (c) => c.getA2BNodeCount()),
  field('device.a2bInventory', 'Device', 'array', (c) => c.getA2BInventory()),

  field('globals.masterVolume', 'Globals', 'number', (c) => c.getMasterVolume(), {
    parse: parseNumber,
    write: (c, v) => c.setMasterVolume(v as number),
  }),
  field('globals.muteAll', 'Globals', 'object', (c) => c.getMuteAll(), {
    parse: parseBool,
    write: async (c, v) => {
      const current = await c.getMuteAll();
      await c.setMuteAll(v as boolean, current.speakerGroupMute);
    },
  }),
  field('globals.offDelay', 'Globals', 'number', (c) => c.getOffDelay(), {
    parse: parseNumbers,
    write: (c, v) => c.setOffDelay(nums(v)[0] ?? 0, nums(v)[1] ?? 0),
  }),
  field('globals.autoRemote', 'Globals', 'boolean', (c) => c.getAutoRemote(), {
    parse: parseBool,
    write: (c, v) => c.setAutoRemote(v as boolean),
  }),
  field('globals.blePIN', 'Globals', 'object', (c) => c.getBlePIN()),
  field('globals.bleID', 'Globals', 'string', (c) => c.getBleID(), {
    parse: (t) => t,
    write: (c, v) => c.setBleID(v as string),
  }),

  field('outputs.config', 'Outputs', 'array', (c, x) => c.getOutputConfig(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputConfig(x.slot, nums(v)),
  }),
  field('outputs.attenuation', 'Outputs', 'array', (c, x) => c.getOutputAttenuation(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputAttenuation(x.slot, nums(v)),
  }),
  field('outputs.muting', 'Outputs', 'array', (c, x) => c.getOutputMuting(x.slot), { slot: true }),
  field('outputs.phase', 'Outputs', 'array', (c, x) => c.getOutputPhase(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputPhase(x.slot, nums(v)),
  }),
  field('outputs.delay', 'Outputs', 'array', (c, x) => c.getOutputDelay(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputDelay(x.slot, nums(v)),
  }),
  field('outputs.distance', 'Outputs', 'array', (c, x) => c.getOutputDistance(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputDistance(x.slot, nums(v)),
  }),
  field('outputs.bridged', 'Outputs', 'array', (c, x) => c.getOutputBridged(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputBridged(x.slot, nums(v)),
  }),
  field('outputs.speakerGroupLevel', 'Outputs', 'array', (c, x) => c.getOutputSpeakerGroupLevel(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputSpeakerGroupLevel(x.slot, nums(v)),
  }),
  field('outputs.speakerGroupConfig', 'Outputs', 'array', (c, x) => c.getOutputSpeakerGroupConfig(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputSpeakerGroupConfig(x.slot, nums(v)),
  }),
  field('outputs.speakerGroupColor', 'Outputs', 'array', (c, x) => c.getOutputSpeakerGroupColor(x.slot), {
    slot: true,
  }),
  field('outputs.links', 'Outputs', 'array', (c, x) => c.getOutputLinks(x.slot), { slot: true }),

  field('inputs.sensitivity', 'Inputs', 'array', (c, x) => c.getInputAttenuation(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setInputAttenuation(x.slot, nums(v)),
  }),
  field('inputs.routerLevel', 'Inputs', 'array', async (c) => c.getInputRouterLevel(await activeSlot(c)), {
    parse: parseNumbers,
    write: async (c, v) => c.setInputRouterLevel(await activeSlot(c), nums(v)),
  }),
  field('inputs.muting', 'Inputs', 'array', async (c) => c.getInputMuting(await activeSlot(c)), {
    parse: parseNumbers,
    write: async (c, v) =>
      c.setInputMuting(
        await activeSlot(c),
        nums(v).map((n) => n !== 0),
      ),
  }),
  field('inputs.config', 'Inputs', 'array', (c, x) => c.getInputConfig(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setInputConfig(x.slot, nums(v)),
  }),
  field('inputs.links', 'Inputs', 'array', (c) => c.getInputLinks()),
  field('inputs.eqMask', 'Inputs', 'hex', async (c) => c.getInputEQMask(await activeSlot(c))),
  field('inputs.eqBypass', 'Inputs', 'array', (c, x) => c.getInputEQBypass(x.slot), { slot: true }),

  field('routing.mask', 'Routing', 'hex', (c, x) => c.getRoutingMask(x.slot), { slot: true }),
  field('routing.matrix', 'Routing', 'matrix', (c, x) => c.getFullRoutingMatrix(x.slot), {
    slot: true,
  }),
  field('routing.rta', 'Routing', 'object', (c) => c.getRTARouting(), {
    parse: parseNumbers,
    write: (c, v) => c.setRTARouting(nums(v)[0] ?? 0, nums(v)[1] ?? 0, nums(v)[2] ?? 0),
  }),

  field('eq.outputBands', 'EQ/Xover', 'array', (c, x) => c.getFullOutputEQ(x.slot, x.channel), {
    slot: true,
    channel: true,
  }),
  field('eq.outputMask', 'EQ/Xover', 'hex', async (c) => c.getOutputEQMask(await activeSlot(c))),
  field('eq.outputBypass', 'EQ/Xover', 'array', async (c) => c.getOutputEQBypass(await activeSlot(c))),
  field('xover.full', 'EQ/Xover', 'array', async (c) => c.getOutputXover(await activeSlot(c))),
  field('xover.mask', 'EQ/Xover', 'hex', async (c) => c.getOutputXoverMask(await activeSlot(c))),
  field('xover.bypass', 'EQ/Xover', 'array', (c, x) => c.getOutputXoverBypass(x.slot), {
    slot: true,
  }),
  field('eq.inputBands', 'EQ/Xover', 'array', (c, x) => c.getInputEQ(x.slot, x.channel), {
    slot: true,
    channel: true,
  }),
]);

// ── Raw frames ──────────────────────────────────────────────────────────────

export const RAW_COMMAND_TIMEOUT_MS = 5000;

const hex = (n: number, width = 2) => n.toString(16).toUpperCase().padStart(width, '0');

function parseHexByte(text: string, error: () => Error): number {
  const t = text.trim();
  if (!/^[0-9a-fA-F]{1,2}$/.test(t)) throw error();
  return parseInt(t, 16);
}

export function parseRawCommand(
  hiText: string,
  loText: string,
  payloadText: string,
): { hi: number; lo: number; payload: number[] } {
  const badCommand = () => makeError('app.serviceConsole.qz.raw.badCommand', {}, { message: 'bad cmd hex' });
  const hi = parseHexByte(hiText, badCommand);
  const lo = parseHexByte(loText, badCommand);
  const payload = payloadText
    .split(/\s+/)
    .filter((b) => b !== '')
    .map((b) =>
      parseHexByte(b, () =>
        makeError('app.serviceConsole.qz.raw.badByte', { value: b }, { message: `bad payload byte: ${b}` }),
      ),
    );
  return { hi, lo, payload };
}

/** Sends one raw frame through the controller's client; returns the log lines. */
export async function sendRawCommand(
  controller: QZDSPController,
  hiText: string,
  loText: string,
  payloadText: string,
  now: () => number = () => performance.now(),
): Promise<string[]> {
  const lines: string[] = [];
  try {
    const { hi, lo, payload } = parseRawCommand(hiText, loText, payloadText);
    lines.push(`→ cmd 0x${hex(hi)}${hex(lo)} payload [${payload.map((b) => hex(b)).join(' ')}]`);
    const started = now();
    const reply = await controller.protocol.sendCommand(hi, lo, payload, controller.nodeId, RAW_COMMAND_TIMEOUT_MS);
    const ms = Math.round(now() - started);
    lines.push(
      `← seq=0x${hex(reply.seqId, 4)} cmd=0x${hex(reply.cmdHi)}${hex(reply.cmdLo)} (${ms}ms, ${reply.payload.length}B): ${Array.from(reply.payload, (b) => hex(b)).join(' ')}`,
    );
  } catch (error) {
    lines.push(`✗ ${describeError(error)}`);
  }
  return lines;
}

export const QZ_RAW_COMMAND_DEFAULTS = Object.freeze({ cmdHi: '00', cmdLo: 'FF', payloadPlaceholder: '01 02 03 …' });

export interface InspectorSpec {
  family: 'qz';
  groups: readonly (InspectorGroupInfo & { id: InspectorGroup })[];
  fields: readonly InspectorField[];
  slotCount: number;
  channelCount: number;
  rawCommand: { titleKey: string; send: typeof sendRawCommand; panel?: unknown };
}

export const QZ_INSPECTOR_SPEC: InspectorSpec = Object.freeze({
  family: 'qz' as const,
  groups: [
    { id: 'Device', labelKey: 'app.serviceConsole.group.device' },
    { id: 'Globals', labelKey: 'app.serviceConsole.group.globals' },
    { id: 'Outputs', labelKey: 'app.serviceConsole.group.outputs' },
    { id: 'Inputs', labelKey: 'app.serviceConsole.group.inputs' },
    { id: 'Routing', labelKey: 'app.serviceConsole.group.routing' },
    { id: 'EQ/Xover', labelKey: 'app.serviceConsole.group.eqXover' },
  ] satisfies InspectorSpec['groups'],
  fields: QZ_INSPECTOR_FIELDS,
  slotCount: 4,
  channelCount: 12,
  rawCommand: { titleKey: 'app.serviceConsole.qz.raw.title', send: sendRawCommand },
});
