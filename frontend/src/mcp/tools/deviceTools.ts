/**
 * The device tools: read and change a connected QZ amplifier as a user would
 * in the editors. Every write reports success only after the amplifier
 * confirmed it, and returns what the amplifier holds afterwards (read from
 * the device, so a clamped or stepped value shows as the device has it).
 */
import { BridgeMode, CrossoverType, DeviceFamily, DeviceRole, EqMode, SpeakerType, getModelSpec } from '@/catalog';
import type { TelemetryModel } from '@/models';
import { modelFor } from '@/sessions';
import { decodeCrossoverRecord } from '@/tuning';
import type { McpToolArgs, McpToolDefinition } from '@/mcp/types';
import { optionalNumber, requiredBoolean, requiredChoice, requiredNumber } from '@/mcp/validators';
import {
  SPEAKER_GROUPS,
  SUB_GROUP,
  boolean,
  bridgeModeOfCode,
  choice,
  confirmedWrite,
  deviceTool,
  entry,
  inputIndex,
  integer,
  number,
  objectSchema,
  outputIndex,
  readDevice,
  refuseDuringMeasurement,
  stepToDb,
} from './common';
import type { ToolBand, ToolController, ToolDsp, ToolFilter, ToolInputChannel, ToolOutputChannel } from './qzEngine';

export const EQ_MODES = Object.values(EqMode) as string[];
export const CROSSOVER_TYPES = Object.values(CrossoverType) as string[];
export const SPEAKER_TYPES = Object.values(SpeakerType) as string[];
export const BRIDGE_MODES = Object.values(BridgeMode) as string[];
export const CROSSOVER_SLOPES = [0, 6, 12, 18, 24, 30] as const;

/** Output delay range of the amplifier, in ticks (96 per millisecond). */
export const MAX_DELAY_TICKS = 1300;
/** Inputs 0..9 are the analog inputs, the only ones with a delay. */
export const DELAYED_INPUTS = 10;
/** The bridge flag covers outputs 0..9. */
const BRIDGE_OUTPUTS = 10;
const PRESET_SLOTS = 4;

export const INPUT_CROSSOVER_REFUSAL =
  'zuno_set_input_crossover refused: ZUNO QZ amplifiers have no input crossover. The firmware stores and applies crossovers on outputs only, so nothing was written. To band-limit what an input feeds, set zuno_set_output_crossover on the outputs it is routed to (zuno_get_routing).';

// ── Shapes ────────────────────────────────────────────────────────────────────

const filterRecord = (f: ToolFilter) => ({
  freq: f.freq,
  slope: f.slope,
  filterType: f.filterType,
  q: f.q,
  bypass: f.bypass,
});

const eqEntry = (b: ToolBand) => ({ freq: b.freq, gain: b.gain, q: b.q, mode: b.mode });
const eqList = (bands: readonly ToolBand[]) => bands.map((b, band) => ({ band, ...eqEntry(b) }));

function outputChannelView(index: number, o: ToolOutputChannel) {
  return {
    index,
    label: o.label,
    speakerType: o.speakerType,
    levelDb: o.outputLevel,
    mute: o.mute,
    phase: o.phase,
    delayTicks: o.delay,
    delayBypass: o.delayBypass,
    eqsBypass: o.eqsBypass,
    xoverBypass: o.xoverBypass,
    clipping: !!o.clipping,
    overcurrent: !!o.overcurrent,
    bridged: o.bridged,
    linkType: o.linkType,
    hpf: filterRecord(o.hpf),
    lpf: filterRecord(o.lpf),
    eq: eqList(o.eqBands),
  };
}

function inputChannelView(index: number, i: ToolInputChannel) {
  return {
    index,
    label: i.label,
    inputType: i.inputType,
    attenuationDb: i.attenuation,
    mute: i.mute,
    delay: i.delay,
    eqsBypass: i.eqsBypass,
    linkType: i.linkType,
    hpf: filterRecord(i.hpf),
    lpf: filterRecord(i.lpf),
    eq: eqList(i.eqBands),
  };
}

function modelName(model: number): string | null {
  try {
    return getModelSpec(model).name;
  } catch {
    return null;
  }
}

// ── Argument helpers ─────────────────────────────────────────────────────────

function optionalBoolean(args: McpToolArgs, key: string): boolean | undefined {
  return args[key] === undefined || args[key] === null ? undefined : requiredBoolean(args, key);
}

function optionalChoice(args: McpToolArgs, key: string, values: readonly string[]): string | undefined {
  return args[key] === undefined || args[key] === null ? undefined : requiredChoice(args, key, values);
}

function groupOf(args: McpToolArgs): number {
  return SPEAKER_GROUPS.indexOf(requiredChoice(args, 'group', SPEAKER_GROUPS));
}

/** The EQ fields of a band write; at least one is required. */
function bandFields(args: McpToolArgs): Partial<ToolBand> {
  const fields: Partial<ToolBand> = {};
  const freq = optionalNumber(args, 'freq', { min: 10, max: 24000 });
  const gain = optionalNumber(args, 'gain', { min: -24, max: 12 });
  const q = optionalNumber(args, 'q', { min: 0.1, max: 15 });
  const mode = optionalChoice(args, 'mode', EQ_MODES);
  if (freq !== undefined) fields.freq = freq;
  if (gain !== undefined) fields.gain = gain;
  if (q !== undefined) fields.q = q;
  if (mode !== undefined) fields.mode = mode;
  if (Object.keys(fields).length === 0) throw new Error('provide at least one of: freq, gain, q, mode');
  return fields;
}

function crossoverFields(args: McpToolArgs): Partial<ToolFilter> {
  const fields: Partial<ToolFilter> = {};
  const freq = optionalNumber(args, 'freq', { min: 10, max: 24000 });
  if (args.slope !== undefined && args.slope !== null) {
    if (!(CROSSOVER_SLOPES as readonly unknown[]).includes(args.slope)) {
      throw new Error(`'slope' must be one of: ${CROSSOVER_SLOPES.join(', ')}`);
    }
    fields.slope = args.slope as number;
  }
  const filterType = optionalChoice(args, 'filterType', CROSSOVER_TYPES);
  const q = optionalNumber(args, 'q', { min: 0.1, max: 15 });
  const bypass = optionalBoolean(args, 'bypass');
  if (freq !== undefined) fields.freq = freq;
  if (filterType !== undefined) fields.filterType = filterType;
  if (q !== undefined) fields.q = q;
  if (bypass !== undefined) fields.bypass = bypass;
  if (Object.keys(fields).length === 0) {
    throw new Error('provide at least one of: freq, slope, filterType, q, bypass');
  }
  return fields;
}

function bandIndex(args: McpToolArgs, bands: number): number {
  return requiredNumber(args, 'band', { integer: true, min: 0, max: bands - 1 });
}

// ── Parallel pairs ───────────────────────────────────────────────────────────

/** Even outputs whose pair may run in parallel on this unit in its current role. */
export function parallelPairs(dsp: ToolDsp): number[] {
  const spec = dsp.deviceSpec;
  if (!spec.outputs.bridgeable) return [];
  const reserved = dsp.role === DeviceRole.Master ? (spec.a2b?.outputIndices ?? []) : [];
  return spec.outputs.bridgePairs.filter((p) => !reserved.includes(p) && !reserved.includes(p + 1));
}

const pairName = (p: number) => `CH${p + 1}+${p + 2}`;

function pairList(pairs: readonly number[]): string {
  return pairs.length === 0 ? 'none' : pairs.map((p) => `${pairName(p)} (channels ${p}/${p + 1})`).join(', ');
}

const partnerMode = (mode: string): string =>
  mode === BridgeMode.First ? BridgeMode.Second : mode === BridgeMode.Second ? BridgeMode.First : BridgeMode.None;

// ── Schemas shared by several tools ──────────────────────────────────────────

const channelOut = integer('Output channel index, 0-based (see zuno_get_all_channels for the count).');
const channelIn = integer('Input channel index, 0-based (see zuno_get_status inputChannelCount).');
const groupSchema = choice(SPEAKER_GROUPS, 'Speaker group.');
const masterDb = number('Level in dB, -60..0 in 0.5 dB steps.', { minimum: -60, maximum: 0 });
const eqBandProps = (bandDescription: string) => ({
  band: integer(bandDescription),
  freq: number('Centre frequency in Hz, 10..24000.', { minimum: 10, maximum: 24000 }),
  gain: number('Gain in dB, -24..+12.', { minimum: -24, maximum: 12 }),
  q: number('Q, 0.1..15.', { minimum: 0.1, maximum: 15 }),
  mode: choice(EQ_MODES, 'Filter mode.'),
});
const crossoverProps = {
  dir: choice(['hp', 'lp'], "'hp' = high-pass filter, 'lp' = low-pass filter."),
  freq: number('Corner frequency in Hz, 10..24000.', { minimum: 10, maximum: 24000 }),
  slope: integer('Slope in dB per octave: 0, 6, 12, 18, 24 or 30.', { enum: [...CROSSOVER_SLOPES] }),
  filterType: choice(CROSSOVER_TYPES, 'Filter family.'),
  q: number('Q, 0.1..15.', { minimum: 0.1, maximum: 15 }),
  bypass: boolean('true bypasses this filter.'),
};

interface ChannelSetter<V, R> {
  kind: 'output' | 'input';
  name: string;
  description: string;
  /** The argument holding the value, with its schema and validator. */
  key: string;
  schema: Record<string, unknown>;
  value(args: McpToolArgs): V;
  /** A further check of the channel, before anything is written. */
  check?(channel: number): void;
  write(dsp: ToolDsp, channel: number, value: V): Promise<unknown>;
  /** The amplifier's per-channel list the value is read back from. */
  read(c: ToolController, slot: number): Promise<R[]>;
  what: string;
  result: string;
  fromDevice(raw: R): unknown;
}

/** A tool that sets one value of one channel and returns it as the amplifier holds it afterwards. */
function channelSetter<V, R>(setter: ChannelSetter<V, R>): McpToolDefinition {
  const output = setter.kind === 'output';
  return deviceTool({
    name: setter.name,
    description: setter.description,
    inputSchema: objectSchema({ channel: output ? channelOut : channelIn, [setter.key]: setter.schema }, [
      'channel',
      setter.key,
    ]),
    async run(args, dsp, { signal }) {
      const channel = output ? outputIndex(dsp, args) : inputIndex(dsp, args);
      const value = setter.value(args);
      setter.check?.(channel);
      await confirmedWrite(dsp, signal, () => setter.write(dsp, channel, value));
      const back = await readDevice(dsp, signal, `${setter.what}s`, setter.read);
      return { channel, [setter.result]: setter.fromDevice(entry(back, channel, setter.what)) };
    },
  });
}

/** Writes one EQ band of an output (30 bands) or an input (7 bands) and reads it back. */
function eqBandTool(kind: 'output' | 'input'): McpToolDefinition {
  const output = kind === 'output';
  const last = output ? 29 : 6;
  return deviceTool({
    name: `zuno_set_${kind}_eq_band`,
    description: `Change one EQ band of an ${kind} (bands 0..${last}): frequency 10..24000 Hz, gain -24..+12 dB, Q 0.1..15, mode. Only the fields given change. Read back via zuno_get_${kind}_channel.`,
    inputSchema: objectSchema({ channel: output ? channelOut : channelIn, ...eqBandProps(`EQ band, 0..${last}.`) }, [
      'channel',
      'band',
    ]),
    async run(args, dsp, { signal }) {
      const channel = output ? outputIndex(dsp, args) : inputIndex(dsp, args);
      const list = output ? dsp.getState().outputChannels : dsp.getState().inputChannels;
      const band = bandIndex(args, list[channel].eqBands.length);
      const fields = bandFields(args);
      await confirmedWrite(dsp, signal, () =>
        output ? dsp.setOutputEQBand(channel, band, fields) : dsp.setInputEQBand(channel, band, fields),
      );
      const bands = await readDevice(dsp, signal, `${kind} EQ`, (c, slot) =>
        output ? c.getFullOutputEQ(slot, channel) : c.getInputEQ(slot, channel),
      );
      return { channel, band, eq: eqEntry(entry(bands, band, `${kind} EQ`)) };
    },
  });
}

// ── The tools ────────────────────────────────────────────────────────────────

const readTools: McpToolDefinition[] = [
  deviceTool({
    name: 'zuno_get_status',
    description:
      'Read the amplifier status: connection, model, role, firmware, serial number, master and sub volume (dB), general and speaker-group mutes, built-in mic state, active preset and channel counts. Safe without a device (reports connected:false) — call it first.',
    requiresConnection: false,
    inputSchema: objectSchema({}),
    run(_args, dsp) {
      const s = dsp.getState();
      const connected = dsp.isHardwareConnected() && s.connected;
      if (!connected) return { connected: false };
      return {
        connected: true,
        model: modelName(s.model),
        role: s.role,
        firmware: s.firmware,
        serialNumber: s.serialNumber,
        deviceId: s.deviceId,
        masterVolumeDb: s.masterVolume,
        subVolumeDb: s.subVolume,
        generalMuting: s.generalMuting,
        speakerGroupMutes: Object.fromEntries(SPEAKER_GROUPS.map((g, i) => [g, !!s.speakerGroupMute[i]])),
        micEnabled: dsp.micEnabled,
        activePreset: s.selectedPreset,
        outputChannelCount: s.outputChannels.length,
        inputChannelCount: s.inputChannels.length,
      };
    },
  }),
  deviceTool({
    name: 'zuno_get_output_channel',
    description:
      'Read one output channel completely: label, speaker type, level, mute, phase, delay (ticks, 96 per ms), bypasses, clip/over-current flags, bridge mode, link bits, high-pass and low-pass filters and all 30 EQ bands.',
    inputSchema: objectSchema({ channel: channelOut }, ['channel']),
    run(args, dsp) {
      const ch = outputIndex(dsp, args);
      return outputChannelView(ch, dsp.getState().outputChannels[ch]);
    },
  }),
  deviceTool({
    name: 'zuno_get_input_channel',
    description:
      'Read one input channel: label, input type, attenuation (dB), mute, delay (ticks), EQ bypass, link bits, filters and its 7 EQ bands.',
    inputSchema: objectSchema({ channel: channelIn }, ['channel']),
    run(args, dsp) {
      const ch = inputIndex(dsp, args);
      return inputChannelView(ch, dsp.getState().inputChannels[ch]);
    },
  }),
  deviceTool({
    name: 'zuno_get_routing',
    description:
      'Read the routing matrix: matrix[output][input] with weights 0..100 (0 = not routed). Change one cell with zuno_set_routing.',
    inputSchema: objectSchema({}),
    run(_args, dsp) {
      const matrix = dsp.getState().routingMatrix.map((row) => [...row]);
      return { outputs: matrix.length, inputs: matrix[0]?.length ?? 0, matrix };
    },
  }),
  deviceTool({
    name: 'zuno_get_diagnostics',
    description:
      'Read diagnostics from the amplifier: supply voltage, board temperature, level meters, clipping or over-current outputs, the amplifier fault flag and the power-supply debug state.',
    inputSchema: objectSchema({}),
    async run(_args, dsp, { signal }) {
      if (!dsp.getController()) throw new Error('no controller attached');
      const [battery, temp] = await Promise.all([
        readDevice(dsp, signal, 'battery voltage', (c) => c.getBattVoltage()),
        readDevice(dsp, signal, 'board temperature', (c) => c.getBoardTemp()),
      ]);
      dsp.storeStatus({ battery, temp });
      let debug: Record<string, unknown> | undefined;
      try {
        const { raw: _raw, ...fields } = await readDevice(dsp, signal, 'debug state', (c) => c.getDebugState());
        debug = fields;
      } catch (error) {
        if (signal.aborted) throw error;
      }
      const telemetry = modelFor(DeviceFamily.QZ, dsp, 'createTelemetry') as TelemetryModel | null;
      const now = telemetry?.get();
      const s = dsp.getState();
      return {
        batteryVolts: now?.supplyVoltage == null ? null : Math.round(now.supplyVoltage * 100) / 100,
        boardTempC: now?.temperatureCelsius ?? null,
        metersDbL: s.metersL,
        metersDbR: s.metersR,
        clippingChannels: s.outputChannels.flatMap((o, i) => (o.clipping || o.overcurrent ? [i] : [])),
        ampFault: !!s.statusCurrent,
        ...(debug ? { debug } : {}),
      };
    },
  }),
  deviceTool({
    name: 'zuno_get_all_channels',
    description:
      'Overview of every output: label, speaker type, level, mute, phase, delay, crossover corners and the EQ bands in use. Use zuno_get_output_channel for one channel in full.',
    inputSchema: objectSchema({}),
    run(_args, dsp) {
      const outputs = dsp.getState().outputChannels;
      return {
        outputChannelCount: outputs.length,
        channels: outputs.map((o, channel) => ({
          channel,
          label: o.label,
          speakerType: o.speakerType,
          levelDb: o.outputLevel,
          mute: o.mute,
          phase: o.phase,
          delayTicks: o.delay,
          hpf: { freq: o.hpf.freq, slope: o.hpf.slope, bypass: o.hpf.bypass },
          lpf: { freq: o.lpf.freq, slope: o.lpf.slope, bypass: o.lpf.bypass },
          activeEqBands: eqList(o.eqBands).filter((b) => Math.abs(b.gain) > 0.01),
          eqsBypass: o.eqsBypass,
          xoverBypass: o.xoverBypass,
          clipping: !!o.clipping,
          overcurrent: !!o.overcurrent,
        })),
      };
    },
  }),
];

const levelTools: McpToolDefinition[] = [
  deviceTool({
    name: 'zuno_set_master_volume',
    description:
      'Set the master volume, -60..0 dB in 0.5 dB steps. Returns the level the amplifier holds afterwards (read back; zuno_get_status).',
    inputSchema: objectSchema({ db: masterDb }, ['db']),
    async run(args, dsp, { signal }) {
      const db = requiredNumber(args, 'db', { min: -60, max: 0 });
      await confirmedWrite(dsp, signal, () => dsp.setMasterVolume(db));
      const raw = await readDevice(dsp, signal, 'master volume', (c) => c.getMasterVolume());
      return { masterVolumeDb: stepToDb(raw) };
    },
  }),
  deviceTool({
    name: 'zuno_set_mute',
    description: 'Switch the general (all outputs) mute on or off. Read back via zuno_get_status (generalMuting).',
    inputSchema: objectSchema({ mute: boolean('true mutes every output.') }, ['mute']),
    async run(args, dsp, { signal }) {
      const mute = requiredBoolean(args, 'mute');
      await confirmedWrite(dsp, signal, () => dsp.setGeneralMuting(mute));
      const back = await readDevice(dsp, signal, 'mutes', (c) => c.getMuteAll());
      return { generalMuting: back.mute };
    },
  }),
  deviceTool({
    name: 'zuno_set_sub_volume',
    description:
      'Set the SUB speaker-group level, -60..0 dB in 0.5 dB steps. Returns the level read back from the amplifier (zuno_get_status subVolumeDb).',
    inputSchema: objectSchema({ db: masterDb }, ['db']),
    async run(args, dsp, { signal }) {
      const db = requiredNumber(args, 'db', { min: -60, max: 0 });
      await confirmedWrite(dsp, signal, () => dsp.setSubVolume(db));
      const levels = await readDevice(dsp, signal, 'group levels', (c, slot) => c.getOutputSpeakerGroupLevel(slot));
      return { subVolumeDb: -entry(levels, SUB_GROUP, 'group level') / 2 };
    },
  }),
  deviceTool({
    name: 'zuno_set_group_level',
    description:
      'Set the level of a speaker group (FL, FR, RL, RR, RURERI, SUB_FRONT, SUB_REAR, SUB_MONO, FRONT, REAR, SUB), -60..0 dB in 0.5 dB steps. Returns the level read back from the amplifier.',
    inputSchema: objectSchema({ group: groupSchema, db: masterDb }, ['group', 'db']),
    async run(args, dsp, { signal }) {
      const group = groupOf(args);
      const db = requiredNumber(args, 'db', { min: -60, max: 0 });
      await confirmedWrite(dsp, signal, () => dsp.setGroupLevel(group, db));
      const levels = await readDevice(dsp, signal, 'group levels', (c, slot) => c.getOutputSpeakerGroupLevel(slot));
      return { group: SPEAKER_GROUPS[group], db: -entry(levels, group, 'group level') / 2 };
    },
  }),
  deviceTool({
    name: 'zuno_set_group_mute',
    description: 'Mute or unmute a speaker group. Read back via zuno_get_status (speakerGroupMutes).',
    inputSchema: objectSchema({ group: groupSchema, mute: boolean('true mutes the group.') }, ['group', 'mute']),
    async run(args, dsp, { signal }) {
      const group = groupOf(args);
      const mute = requiredBoolean(args, 'mute');
      await confirmedWrite(dsp, signal, () => dsp.setSpeakerGroupMute(group, mute));
      const back = await readDevice(dsp, signal, 'mutes', (c) => c.getMuteAll());
      return { group: SPEAKER_GROUPS[group], mute: entry(back.speakerGroupMute, group, 'group mute') };
    },
  }),
];

const outputTools: McpToolDefinition[] = [
  channelSetter({
    kind: 'output',
    name: 'zuno_set_output_level',
    description:
      'Set one output channel level, -60..+12 dB in 0.5 dB steps. Returns the level read back from the amplifier (zuno_get_output_channel).',
    key: 'db',
    schema: number('Level in dB, -60..+12.', { minimum: -60, maximum: 12 }),
    value: (args) => requiredNumber(args, 'db', { min: -60, max: 12 }),
    write: (dsp, ch, db) => dsp.setOutputLevel(ch, db),
    read: (c, slot) => c.getOutputAttenuation(slot),
    what: 'output level',
    result: 'levelDb',
    fromDevice: stepToDb,
  }),
  channelSetter({
    kind: 'output',
    name: 'zuno_set_output_mute',
    description: 'Mute or unmute one output channel. Read back via zuno_get_output_channel.',
    key: 'mute',
    schema: boolean('true mutes the output.'),
    value: (args) => requiredBoolean(args, 'mute'),
    write: (dsp, ch, mute) => dsp.setOutputMute(ch, mute),
    read: (c, slot) => c.getOutputMuting(slot),
    what: 'output mute',
    result: 'mute',
    fromDevice: (v) => v,
  }),
  channelSetter({
    kind: 'output',
    name: 'zuno_set_output_phase',
    description:
      'Set one output channel polarity: 0 (normal) or 180 (inverted). Read back via zuno_get_output_channel.',
    key: 'phase',
    schema: integer('0 or 180 degrees.', { enum: [0, 180] }),
    value(args) {
      const phase = requiredNumber(args, 'phase');
      if (phase !== 0 && phase !== 180) throw new Error("'phase' must be 0 or 180");
      return phase;
    },
    write: (dsp, ch, phase) => dsp.setOutputPhase(ch, phase),
    read: (c, slot) => c.getOutputPhase(slot),
    what: 'output phase',
    result: 'phase',
    fromDevice: (v) => (v === 1 ? 180 : 0),
  }),
  channelSetter({
    kind: 'output',
    name: 'zuno_set_output_delay',
    description:
      'Set one output channel delay in ticks, 0..1300 (96 ticks = 1 ms, so 1300 ≈ 13.5 ms). Channels in the same delay group move along. Read back via zuno_get_output_channel.',
    key: 'ticks',
    schema: integer('Delay in ticks, 0..1300.', { minimum: 0, maximum: MAX_DELAY_TICKS }),
    value: (args) => requiredNumber(args, 'ticks', { integer: true, min: 0, max: MAX_DELAY_TICKS }),
    write: (dsp, ch, ticks) => dsp.setOutputDelay(ch, ticks),
    read: (c, slot) => c.getOutputDelay(slot),
    what: 'output delay',
    result: 'delayTicks',
    fromDevice: (v) => v,
  }),
  eqBandTool('output'),
  deviceTool({
    name: 'zuno_set_output_crossover',
    description:
      "Set an output's high-pass ('hp') or low-pass ('lp') filter: frequency 10..24000 Hz, slope 0/6/12/18/24/30 dB/oct, filter type, Q 0.1..15, bypass. Only the fields given change. Read back via zuno_get_output_channel.",
    inputSchema: objectSchema({ channel: channelOut, ...crossoverProps }, ['channel', 'dir']),
    async run(args, dsp, { signal }) {
      const channel = outputIndex(dsp, args);
      const dir = requiredChoice(args, 'dir', ['hp', 'lp'] as const);
      const fields = crossoverFields(args);
      await confirmedWrite(dsp, signal, () =>
        dir === 'hp' ? dsp.setOutputHPF(channel, fields) : dsp.setOutputLPF(channel, fields),
      );
      const xovers = await readDevice(dsp, signal, 'crossovers', (c, slot) => c.getOutputXover(slot));
      const pair = entry(xovers, channel, 'crossover');
      const raw = dir === 'hp' ? pair.highPass : pair.lowPass;
      return { channel, dir, filter: decodeCrossoverRecord({ ...raw, bypass: !!raw.bypass }) };
    },
  }),
  deviceTool({
    name: 'zuno_set_output_bypass',
    description:
      "Bypass ('eq': all EQ bands, mirrored to an EQ-linked partner) or enable the processing of one output ('xover': both crossover filters of this channel only). Returns both bypass states read back from the amplifier.",
    inputSchema: objectSchema(
      {
        channel: channelOut,
        target: choice(['eq', 'xover'], 'What to bypass.'),
        bypass: boolean('true bypasses, false enables.'),
      },
      ['channel', 'target', 'bypass'],
    ),
    async run(args, dsp, { signal }) {
      const channel = outputIndex(dsp, args);
      const target = requiredChoice(args, 'target', ['eq', 'xover'] as const);
      const bypass = requiredBoolean(args, 'bypass');
      const partner = target === 'eq' ? dsp.eqLinkPartner('output', channel) : null;
      await confirmedWrite(dsp, signal, () =>
        target === 'eq'
          ? dsp.setEqsBypassMirrored('output', channel, bypass)
          : dsp.setOutputXoverBypass(channel, bypass),
      );
      const [eq, xo] = await readDevice(
        dsp,
        signal,
        'bypasses',
        async (c, slot) => [await c.getOutputEQBypass(slot), await c.getOutputXoverBypassDirections(slot)] as const,
      );
      const dirs = entry(xo, channel, 'crossover bypass');
      return {
        channel,
        target,
        eqsBypass: entry(eq, channel, 'EQ bypass'),
        xoverBypass: dirs.lpf && dirs.hpf,
        ...(partner !== null ? { mirroredTo: partner } : {}),
      };
    },
  }),
  deviceTool({
    name: 'zuno_set_output_speaker_type',
    description:
      "Set what an output drives (speaker type, e.g. TweeterFL, WooferFR, SubMono; 'NotConnected' disables the channel). Read back via zuno_get_output_channel.",
    inputSchema: objectSchema({ channel: channelOut, speakerType: choice(SPEAKER_TYPES, 'Speaker assignment.') }, [
      'channel',
      'speakerType',
    ]),
    async run(args, dsp, { signal }) {
      const channel = outputIndex(dsp, args);
      const speakerType = requiredChoice(args, 'speakerType', SPEAKER_TYPES);
      await confirmedWrite(dsp, signal, () => dsp.setOutputOutputSpeakerType(channel, speakerType));
      return { channel, speakerType: dsp.getState().outputChannels[channel].speakerType };
    },
  }),
  deviceTool({
    name: 'zuno_set_output_bridged',
    description:
      "Run an output pair in parallel (bridged): mode 'First' makes this channel the primary whose processed signal its pair partner copies, 'Second' makes it the copy, 'None' splits the pair. Both channels are written together. Read back via zuno_get_output_channel.",
    inputSchema: objectSchema({ channel: channelOut, mode: choice(BRIDGE_MODES, 'Bridge mode.') }, ['channel', 'mode']),
    async run(args, dsp, { signal }) {
      const channel = outputIndex(dsp, args);
      const mode = requiredChoice(args, 'mode', BRIDGE_MODES);
      const pairs = parallelPairs(dsp);
      const list = pairList(pairs);
      if (channel >= BRIDGE_OUTPUTS) {
        throw new Error(
          `output channel ${channel} has no bridge flag (Output_Bridged covers channels 0..9); parallel pairs on this unit: ${list}`,
        );
      }
      const even = channel - (channel % 2);
      if (mode !== BridgeMode.None) {
        const spec = dsp.deviceSpec;
        if (!(spec.outputs.bridgeable && spec.outputs.bridgePairs.includes(even))) {
          throw new Error(`${pairName(even)} cannot run in parallel on this unit; parallel pairs: ${list}`);
        }
        if (!pairs.includes(even)) {
          throw new Error(
            `${pairName(even)} carry this A2B master's bus send and stay out of parallel mode; parallel pairs: ${list}`,
          );
        }
      }
      const partner = channel ^ 1;
      if (partner >= dsp.getState().outputChannels.length) {
        throw new Error(`output channel ${partner} out of range (0..${dsp.getState().outputChannels.length - 1})`);
      }
      await confirmedWrite(dsp, signal, async () => {
        const written = await dsp.runHardwareWriteGroup('mcp:parallel', () => [
          dsp.setOutputBridged(channel, mode),
          dsp.setOutputBridged(partner, partnerMode(mode)),
        ]);
        await Promise.all(written);
      });
      const codes = await readDevice(dsp, signal, 'bridge codes', (c, slot) => c.getOutputBridged(slot));
      return {
        channel,
        bridged: bridgeModeOfCode(entry(codes, channel, 'bridge code')),
        partner,
        partnerBridged: bridgeModeOfCode(entry(codes, partner, 'bridge code')),
      };
    },
  }),
];

const micTools: McpToolDefinition[] = [
  deviceTool({
    name: 'zuno_enable_mic',
    description:
      "Low-level manual control for the amplifier's BUILT-IN measurement microphone. Scoped measurement tools automatically lease and release it when global useZunoMic is enabled; this diagnostic control persists until called with enable:false, so always release it after manual use. Read back via zuno_get_status (micEnabled).",
    inputSchema: objectSchema({ enable: boolean('true switches the built-in microphone on.') }, ['enable']),
    async run(args, dsp, { signal }) {
      const enable = requiredBoolean(args, 'enable');
      refuseDuringMeasurement('change microphone ownership');
      await confirmedWrite(dsp, signal, () => (enable ? dsp.enableMic() : dsp.disableMic()));
      return { micEnabled: dsp.micEnabled };
    },
  }),
  deviceTool({
    name: 'zuno_set_rta_routing',
    description:
      "Set the on-device analyser (RTA) route: source 0 = input buses, 1 = output buses; leftChannel and rightChannel are the buses fed to the analyser's left and right side. Persistent; refused while a measurement runs or while the built-in mic is on. Returns the route read back from the amplifier.",
    inputSchema: objectSchema(
      {
        source: integer('0 = input buses, 1 = output buses.', { enum: [0, 1] }),
        leftChannel: integer('Bus fed to the left analyser side, 0-based.', { minimum: 0 }),
        rightChannel: integer('Bus fed to the right analyser side, 0-based.', { minimum: 0 }),
      },
      ['source', 'leftChannel', 'rightChannel'],
    ),
    async run(args, dsp, { signal }) {
      const source = requiredNumber(args, 'source', { integer: true, min: 0, max: 1 });
      const buses = source === 0 ? dsp.getState().inputChannels.length : dsp.getState().outputChannels.length;
      const left = requiredNumber(args, 'leftChannel', { integer: true, min: 0, max: buses - 1 });
      const right = requiredNumber(args, 'rightChannel', { integer: true, min: 0, max: buses - 1 });
      refuseDuringMeasurement('change RTA routing');
      if (dsp.micEnabled) throw new Error('cannot change RTA routing while ZUNO MIC is active');
      await confirmedWrite(dsp, signal, () => dsp.setRTARoutingAsync(source, left, right));
      const back = await readDevice(dsp, signal, 'RTA routing', (c) => c.getRTARouting());
      return { source: back.source, leftChannel: back.leftCh, rightChannel: back.rightCh };
    },
  }),
];

const inputTools: McpToolDefinition[] = [
  eqBandTool('input'),
  channelSetter({
    kind: 'input',
    name: 'zuno_set_input_level',
    description:
      'Set an input attenuation, -60..+12 dB (the amplifier steps it: analog inputs 1 dB, digital 0.5 dB). Returns the level read back from the amplifier (zuno_get_input_channel).',
    key: 'db',
    schema: number('Level in dB, -60..+12.', { minimum: -60, maximum: 12 }),
    value: (args) => requiredNumber(args, 'db', { min: -60, max: 12 }),
    write: (dsp, ch, db) => dsp.setInputAttenuation(ch, db),
    read: (c, slot) => c.getInputRouterLevel(slot),
    what: 'input level',
    result: 'attenuationDb',
    fromDevice: stepToDb,
  }),
  channelSetter({
    kind: 'input',
    name: 'zuno_set_input_delay',
    description:
      'Set an analog input delay in ticks, 0..1300 (96 ticks = 1 ms); only analog inputs 0..9 carry a delay. Read back via zuno_get_input_channel.',
    key: 'ticks',
    schema: integer('Delay in ticks, 0..1300.', { minimum: 0, maximum: MAX_DELAY_TICKS }),
    value: (args) => requiredNumber(args, 'ticks', { integer: true, min: 0, max: MAX_DELAY_TICKS }),
    check(channel) {
      if (channel >= DELAYED_INPUTS) {
        throw new Error(
          `input channel ${channel} has no delay (only the analog inputs 0..${DELAYED_INPUTS - 1} carry one)`,
        );
      }
    },
    write: (dsp, ch, ticks) => dsp.setInputDelay(ch, ticks),
    read: (c, slot) => c.getInputDelay(slot),
    what: 'input delay',
    result: 'delay',
    fromDevice: (v) => v,
  }),
  channelSetter({
    kind: 'input',
    name: 'zuno_set_input_mute',
    description: 'Mute or unmute one input. Read back via zuno_get_input_channel.',
    key: 'mute',
    schema: boolean('true mutes the input.'),
    value: (args) => requiredBoolean(args, 'mute'),
    write: (dsp, ch, mute) => dsp.setInputMute(ch, mute),
    read: (c, slot) => c.getInputMuting(slot),
    what: 'input mute',
    result: 'mute',
    fromDevice: (v) => v,
  }),
  deviceTool({
    name: 'zuno_set_input_crossover',
    description:
      'Always refused: QZ amplifiers have no input crossover. Band-limit an input through the crossovers of the outputs it feeds (zuno_set_output_crossover, zuno_get_routing).',
    inputSchema: objectSchema({ channel: channelIn, ...crossoverProps }, ['channel', 'dir']),
    run() {
      throw new Error(INPUT_CROSSOVER_REFUSAL);
    },
  }),
  deviceTool({
    name: 'zuno_set_routing',
    description:
      'Set one routing matrix weight: how much of an input feeds an output, 0..100 (0 = off). Returns the weight read back from the amplifier; see zuno_get_routing for the matrix.',
    inputSchema: objectSchema(
      {
        output: channelOut,
        input: channelIn,
        weight: integer('Weight 0..100.', { minimum: 0, maximum: 100 }),
      },
      ['output', 'input', 'weight'],
    ),
    async run(args, dsp, { signal }) {
      const output = outputIndex(dsp, args, 'output');
      const columns = dsp.getState().routingMatrix[output]?.length ?? 0;
      const input = requiredNumber(args, 'input', { integer: true, min: 0 });
      if (input >= columns) throw new Error(`input channel ${input} out of range (0..${columns - 1})`);
      const weight = requiredNumber(args, 'weight', { integer: true, min: 0, max: 100 });
      await confirmedWrite(dsp, signal, () => dsp.setRoutingWeight(output, input, weight));
      const row = await readDevice(dsp, signal, 'routing', (c, slot) => c.getRouting(slot, output));
      return { output, input, weight: entry(row, input, 'routing') };
    },
  }),
];

const slotSchema = integer('Preset slot, 0-based (0..3).', { minimum: 0, maximum: PRESET_SLOTS - 1 });

function presetSlot(dsp: ToolDsp, args: McpToolArgs): number {
  const slots = Math.min(PRESET_SLOTS, dsp.deviceSpec.maxPresets || PRESET_SLOTS);
  return requiredNumber(args, 'slot', { integer: true, min: 0, max: slots - 1 });
}

const presetTools: McpToolDefinition[] = [
  deviceTool({
    name: 'zuno_load_preset',
    description:
      'Recall a preset slot (0..3) on the amplifier; the working settings are replaced by that slot. Returns the active preset read from the amplifier (zuno_get_status).',
    inputSchema: objectSchema({ slot: slotSchema }, ['slot']),
    async run(args, dsp, { signal }) {
      const slot = presetSlot(dsp, args);
      await confirmedWrite(dsp, signal, () => dsp.recallPreset(slot));
      const active = await readDevice(dsp, signal, 'active slot', (c) => c.getActiveSlot());
      return { activePreset: active };
    },
  }),
  deviceTool({
    name: 'zuno_save_preset',
    description:
      'Save the current settings into a preset slot (writes device flash). Slots are 0-based (0..3). Returns once the amplifier stored it; fails when it did not.',
    destructive: true,
    inputSchema: objectSchema({ slot: slotSchema }, ['slot']),
    async run(args, dsp, { signal }) {
      const slot = presetSlot(dsp, args);
      await confirmedWrite(dsp, signal, () => dsp.savePreset(slot));
      return { saved: slot };
    },
  }),
  deviceTool({
    name: 'zuno_reset_to_flat',
    description:
      'Reset the CURRENT settings to flat/defaults — all EQ flat, crossovers / levels / delays / routing back to defaults — on the working preset. Does NOT write flash and does NOT touch the saved preset slots (recall one with zuno_load_preset to get it back). It overwrites the live tuning in RAM, so take zuno_snapshot first if you might want to undo. Handy to start a fresh measurement from a clean slate.',
    inputSchema: objectSchema({}),
    async run(_args, dsp, { signal }) {
      await confirmedWrite(dsp, signal, () => dsp.resetPreset());
      return { reset: true, activePreset: dsp.getState().selectedPreset };
    },
  }),
  deviceTool({
    name: 'zuno_reboot',
    description:
      'Reboot the DSP (soft power-cycle). Unsaved live tuning in RAM is lost and the USB link drops for a few seconds while the device restarts — the GUI reconnects automatically. Use to recover a wedged audio path or to verify behaviour after a fresh boot.',
    destructive: true,
    inputSchema: objectSchema({}),
    async run(_args, dsp, { signal }) {
      if (!dsp.getController()) throw new Error('no controller attached');
      await confirmedWrite(dsp, signal, () => dsp.runCommandAsync('mcp:reboot', (c) => c.reboot()));
      return { rebooting: true };
    },
  }),
];

/** Registry group: the device tools: status, channels, routing, levels, mutes, phase, delay, EQ, crossover, presets, reboot; in listing order. */
export const mcpDeviceTools: readonly McpToolDefinition[] = [
  ...readTools,
  ...levelTools,
  ...outputTools,
  ...micTools,
  ...inputTools,
  ...presetTools,
];
