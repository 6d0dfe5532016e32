/**
 * The register inspector's view of a QZ amplifier: every field the debug
 * inspector can read (and, where marked, write), with the parsers of typed
 * text, and the raw frame panel.
 */
import type { QZDSPController } from '@/devices/zuno/qz/controller/qzController';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { A2BRoleName } from '@/devices/zuno/qz/protocol/sessionRecords';

export type InspectorGroup = 'Device' | 'Globals' | 'Outputs' | 'Inputs' | 'Routing' | 'EQ/Xover';
export type InspectorDisplay = 'object' | 'number' | 'boolean' | 'string' | 'array' | 'matrix' | 'hex';

export interface InspectorContext {
  slot: number;
  channel: number;
}

export interface InspectorField {
  id: string;
  label: string;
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
      if (!Number.isFinite(n)) throw new Error(`bad number: ${t}`);
      return n;
    });
}

export function parseNumber(text: string): number {
  const [n] = parseNumbers(text);
  if (n === undefined) throw new Error(`bad number: ${text}`);
  return n;
}

export function parseBool(text: string): boolean {
  const t = text.trim().toLowerCase();
  if (t === '1' || t.startsWith('t')) return true;
  if (t === '0' || t.startsWith('f')) return false;
  throw new Error(`bad bool: ${text}`);
}

export function parseA2bRole(text: string): A2BRoleName {
  const t = text.trim().toLowerCase();
  if (t === 'standalone' || t === 'master' || t === 'slave') return t;
  throw new Error(`bad A2B role: ${text}`);
}

const parseJson = (text: string): unknown => JSON.parse(text);

// ── Fields ──────────────────────────────────────────────────────────────────

type Read = InspectorField['read'];
type Write = NonNullable<InspectorField['write']>;

function field(
  id: string,
  label: string,
  group: InspectorGroup,
  display: InspectorDisplay,
  read: Read,
  opts: { slot?: boolean; channel?: boolean; write?: Write; parse?: (text: string) => unknown } = {},
): InspectorField {
  return {
    id,
    label,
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
  field('device.handshake', 'Handshake', 'Device', 'object', (c) => c.handshake()),
  field('device.mfgData', 'Mfg Data (CMPA)', 'Device', 'object', (c) => c.getMfgData(), {
    parse: parseJson,
    write: (c, v) => {
      const m = v as { deviceId: number; hwRev: number; prodYear: number; prodMonth: number; serialNumber: number };
      return c.setMfgData(m.deviceId, m.hwRev, m.prodYear, m.prodMonth, m.serialNumber);
    },
  }),
  field('device.battVoltage', 'Battery Voltage', 'Device', 'number', (c) => c.getBattVoltage()),
  field('device.boardTemp', 'Board Temp', 'Device', 'number', (c) => c.getBoardTemp()),
  field('device.debugMode', 'Debug Mode', 'Device', 'boolean', (c) => c.getDebugMode(), {
    parse: parseBool,
    write: (c, v) => c.setDebugMode(v as boolean),
  }),
  field('device.a2bRole', 'A2B Role', 'Device', 'string', (c) => c.getA2BRole(), {
    parse: parseA2bRole,
    write: (c, v) => c.setA2BRole(v as A2BRoleName),
  }),
  field('device.a2bNodeCount', 'A2B Node Count', 'Device', 'number', (c) => c.getA2BNodeCount()),
  field('device.a2bInventory', 'A2B Inventory', 'Device', 'array', (c) => c.getA2BInventory()),

  field('globals.masterVolume', 'Master Volume', 'Globals', 'number', (c) => c.getMasterVolume(), {
    parse: parseNumber,
    write: (c, v) => c.setMasterVolume(v as number),
  }),
  field('globals.muteAll', 'Mute All', 'Globals', 'object', (c) => c.getMuteAll(), {
    parse: parseBool,
    write: async (c, v) => {
      const current = await c.getMuteAll();
      await c.setMuteAll(v as boolean, current.speakerGroupMute);
    },
  }),
  field('globals.offDelay', 'Off Delay', 'Globals', 'number', (c) => c.getOffDelay(), {
    parse: parseNumbers,
    write: (c, v) => c.setOffDelay(nums(v)[0] ?? 0, nums(v)[1] ?? 0),
  }),
  field('globals.autoRemote', 'Auto Remote', 'Globals', 'boolean', (c) => c.getAutoRemote(), {
    parse: parseBool,
    write: (c, v) => c.setAutoRemote(v as boolean),
  }),
  field('globals.blePIN', 'BLE PIN', 'Globals', 'object', (c) => c.getBlePIN()),
  field('globals.bleID', 'BLE ID', 'Globals', 'string', (c) => c.getBleID(), {
    parse: (t) => t,
    write: (c, v) => c.setBleID(v as string),
  }),

  field('outputs.config', 'Output Config', 'Outputs', 'array', (c, x) => c.getOutputConfig(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputConfig(x.slot, nums(v)),
  }),
  field('outputs.attenuation', 'Output Attenuation', 'Outputs', 'array', (c, x) => c.getOutputAttenuation(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputAttenuation(x.slot, nums(v)),
  }),
  field('outputs.muting', 'Output Muting', 'Outputs', 'array', (c, x) => c.getOutputMuting(x.slot), { slot: true }),
  field('outputs.phase', 'Output Phase', 'Outputs', 'array', (c, x) => c.getOutputPhase(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputPhase(x.slot, nums(v)),
  }),
  field('outputs.delay', 'Output Delay', 'Outputs', 'array', (c, x) => c.getOutputDelay(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputDelay(x.slot, nums(v)),
  }),
  field('outputs.distance', 'Output Distance', 'Outputs', 'array', (c, x) => c.getOutputDistance(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputDistance(x.slot, nums(v)),
  }),
  field('outputs.bridged', 'Output Bridged', 'Outputs', 'array', (c, x) => c.getOutputBridged(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setOutputBridged(x.slot, nums(v)),
  }),
  field(
    'outputs.speakerGroupLevel',
    'Speaker Group Level',
    'Outputs',
    'array',
    (c, x) => c.getOutputSpeakerGroupLevel(x.slot),
    {
      slot: true,
      parse: parseNumbers,
      write: (c, v, x) => c.setOutputSpeakerGroupLevel(x.slot, nums(v)),
    },
  ),
  field(
    'outputs.speakerGroupConfig',
    'Speaker Group Config',
    'Outputs',
    'array',
    (c, x) => c.getOutputSpeakerGroupConfig(x.slot),
    {
      slot: true,
      parse: parseNumbers,
      write: (c, v, x) => c.setOutputSpeakerGroupConfig(x.slot, nums(v)),
    },
  ),
  field(
    'outputs.speakerGroupColor',
    'Speaker Group Color',
    'Outputs',
    'array',
    (c, x) => c.getOutputSpeakerGroupColor(x.slot),
    { slot: true },
  ),
  field('outputs.links', 'Output Links', 'Outputs', 'array', (c, x) => c.getOutputLinks(x.slot), { slot: true }),

  field(
    'inputs.sensitivity',
    'PCM1865 Sensitivity (legacy 0x11)',
    'Inputs',
    'array',
    (c, x) => c.getInputAttenuation(x.slot),
    {
      slot: true,
      parse: parseNumbers,
      write: (c, v, x) => c.setInputAttenuation(x.slot, nums(v)),
    },
  ),
  field(
    'inputs.routerLevel',
    'Input Router Level',
    'Inputs',
    'array',
    async (c) => c.getInputRouterLevel(await activeSlot(c)),
    {
      parse: parseNumbers,
      write: async (c, v) => c.setInputRouterLevel(await activeSlot(c), nums(v)),
    },
  ),
  field('inputs.muting', 'Input Muting', 'Inputs', 'array', async (c) => c.getInputMuting(await activeSlot(c)), {
    parse: parseNumbers,
    write: async (c, v) =>
      c.setInputMuting(
        await activeSlot(c),
        nums(v).map((n) => n !== 0),
      ),
  }),
  field('inputs.config', 'Input Config', 'Inputs', 'array', (c, x) => c.getInputConfig(x.slot), {
    slot: true,
    parse: parseNumbers,
    write: (c, v, x) => c.setInputConfig(x.slot, nums(v)),
  }),
  field('inputs.links', 'Input Links', 'Inputs', 'array', (c) => c.getInputLinks()),
  field('inputs.eqMask', 'Input EQ Mask', 'Inputs', 'hex', async (c) => c.getInputEQMask(await activeSlot(c))),
  field('inputs.eqBypass', 'Input EQ Bypass', 'Inputs', 'array', (c, x) => c.getInputEQBypass(x.slot), { slot: true }),

  field('routing.mask', 'Routing Mask', 'Routing', 'hex', (c, x) => c.getRoutingMask(x.slot), { slot: true }),
  field('routing.matrix', 'Routing Matrix', 'Routing', 'matrix', (c, x) => c.getFullRoutingMatrix(x.slot), {
    slot: true,
  }),
  field('routing.rta', 'RTA Routing', 'Routing', 'object', (c) => c.getRTARouting(), {
    parse: parseNumbers,
    write: (c, v) => c.setRTARouting(nums(v)[0] ?? 0, nums(v)[1] ?? 0, nums(v)[2] ?? 0),
  }),

  field('eq.outputBands', 'Output EQ Bands', 'EQ/Xover', 'array', (c, x) => c.getFullOutputEQ(x.slot, x.channel), {
    slot: true,
    channel: true,
  }),
  field('eq.outputMask', 'Output EQ Mask', 'EQ/Xover', 'hex', async (c) => c.getOutputEQMask(await activeSlot(c))),
  field('eq.outputBypass', 'Output EQ Bypass', 'EQ/Xover', 'array', async (c) =>
    c.getOutputEQBypass(await activeSlot(c)),
  ),
  field('xover.full', 'Crossovers', 'EQ/Xover', 'array', async (c) => c.getOutputXover(await activeSlot(c))),
  field('xover.mask', 'Crossover Mask', 'EQ/Xover', 'hex', async (c) => c.getOutputXoverMask(await activeSlot(c))),
  field('xover.bypass', 'Crossover Bypass', 'EQ/Xover', 'array', (c, x) => c.getOutputXoverBypass(x.slot), {
    slot: true,
  }),
  field('eq.inputBands', 'Input EQ Bands', 'EQ/Xover', 'array', (c, x) => c.getInputEQ(x.slot, x.channel), {
    slot: true,
    channel: true,
  }),
]);

// ── Raw frames ──────────────────────────────────────────────────────────────

export const RAW_COMMAND_TIMEOUT_MS = 5000;

const hex = (n: number, width = 2) => n.toString(16).toUpperCase().padStart(width, '0');

function parseHexByte(text: string, error: string): number {
  const t = text.trim();
  if (!/^[0-9a-fA-F]{1,2}$/.test(t)) throw new Error(error);
  return parseInt(t, 16);
}

export function parseRawCommand(
  hiText: string,
  loText: string,
  payloadText: string,
): { hi: number; lo: number; payload: number[] } {
  const hi = parseHexByte(hiText, 'bad cmd hex');
  const lo = parseHexByte(loText, 'bad cmd hex');
  const payload = payloadText
    .split(/\s+/)
    .filter((b) => b !== '')
    .map((b) => parseHexByte(b, `bad payload byte: ${b}`));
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
    lines.push(`✗ ${error instanceof Error ? error.message : String(error)}`);
  }
  return lines;
}

export const QZ_RAW_COMMAND_DEFAULTS = Object.freeze({ cmdHi: '00', cmdLo: 'FF', payloadPlaceholder: '01 02 03 …' });

export interface InspectorSpec {
  family: 'qz';
  groups: readonly InspectorGroup[];
  fields: readonly InspectorField[];
  slotCount: number;
  channelCount: number;
  rawCommand: { title: string; send: typeof sendRawCommand; panel?: unknown };
}

export const QZ_INSPECTOR_SPEC: InspectorSpec = Object.freeze({
  family: 'qz' as const,
  groups: ['Device', 'Globals', 'Outputs', 'Inputs', 'Routing', 'EQ/Xover'] as InspectorGroup[],
  fields: QZ_INSPECTOR_FIELDS,
  slotCount: 4,
  channelCount: 12,
  rawCommand: { title: 'Raw 0xAA55 command', send: sendRawCommand },
});
