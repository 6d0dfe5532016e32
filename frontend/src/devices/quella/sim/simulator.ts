/**
 * An in-memory Quella processor that answers the text protocol like a real
 * unit of any model: password check, identity, every get of the full read
 * and every set command. Demo sessions and tests run the whole engine stack
 * on top of it.
 */
import { md5Hex } from '@/devices/quella/protocol/md5';
import { parseEnvelope } from '@/devices/quella/protocol/envelope';
import {
  QUELLA_MODEL_IDS,
  isoBandFrequencies,
  quellaModel,
  type QuellaFeatureFlags,
  type QuellaModel,
  type QuellaModelId,
} from '@/devices/quella/model/catalogue';

export interface QuellaSimulatorOptions {
  model: QuellaModelId;
  password?: string;
  flags?: Partial<QuellaFeatureFlags>;
  serial?: string;
  hwVersion?: string;
  fwVersion?: string;
  fwBuild?: number;
  reportLegacyName?: boolean;
  noPasswordStore?: boolean;
}

const DEFAULT_FIRMWARE: Record<QuellaModelId, [string, number]> = {
  'Quella A1': ['1.4.2', 10037],
  'Quella A2': ['1.4.2', 10037],
  'Quella A3': ['1.4.2', 10037],
  'Quella A4': ['1.2.0', 10007],
  'Quella A5': ['1.4.0', 10021],
  'Quella A6': ['1.4.0', 10021],
  'Quella A7': ['1.1.2', 10003],
  'Quella A8': ['1.3.0', 10012],
  'Quella A9': ['1.4.0', 10018],
};

const NOT_FOUND = 'cmd not found';
const SOURCES = ['Digital', 'Optical', 'Coaxial', 'Bluetooth', 'Player'] as const;
const EQ_PARTS = [
  ['Output', 'output'],
  ['Input', 'input'],
  ['ExpertPart1', 'expert_part1'],
  ['ExpertPart2', 'expert_part2'],
] as const;
const EQ_FIELDS = [
  ['Eq', 'eq'],
  ['Q', 'q'],
  ['S', 's'],
  ['Freq', 'freq'],
  ['EqMode', 'eq_mode'],
] as const;
const LOUDNESS_FIELDS = [
  ['BandEnable', 'enable'],
  ['BandQ', 'q'],
  ['BandS', 's'],
  ['BandFreq', 'freq'],
  ['BandMode', 'mode'],
] as const;

/** A per-channel list: one wire value per channel. */
interface ListState {
  key: string;
  values: string[];
}

/** A per-channel vector family. */
interface VectorState {
  key: string;
  rows: number[][];
}

const fmt = (n: number) => String(Object.is(n, -0) ? 0 : n);
const isChannelText = (s: string) => /^\d+$/.test(s);

export class QuellaSimulator {
  readonly model: QuellaModel;
  /** Every payload received, in order. */
  readonly received: string[] = [];
  /** Set commands (by name, e.g. "setDelay") the processor refuses with "cmd not found", as it does a value it cannot take. */
  readonly refuse = new Set<string>();
  private readonly flags: QuellaFeatureFlags;
  private readonly fw: [string, number];
  private passwordDigest: string;
  private unlocked: boolean;
  private bootloaderArmed = false;
  private readonly scalars = new Map<string, { key: string; value: number }>();
  private readonly lists = new Map<string, ListState>();
  private readonly listsBySet = new Map<string, ListState>();
  private readonly vectors = new Map<string, VectorState>();
  private readonly stepGains = new Map<string, { key: string; rows: number[][][] }>();
  private readonly presets: Array<string | null> = Array.from({ length: 8 }, () => null);
  private currentPreset = 255;

  constructor(private readonly options: QuellaSimulatorOptions) {
    // eslint-disable-next-line zuno/no-literal-text -- a fault of whoever builds the simulator: the demos name known models
    if (!QUELLA_MODEL_IDS.includes(options.model)) throw new Error(`QuellaSimulator: unknown model "${options.model}"`);
    this.model = quellaModel(options.model);
    this.flags = {
      bluetoothExist: false,
      inputBypassExist: true,
      allpassExist: true,
      loudnessEqExist: false,
      ...options.flags,
    };
    this.fw = [
      options.fwVersion ?? DEFAULT_FIRMWARE[options.model][0],
      options.fwBuild ?? DEFAULT_FIRMWARE[options.model][1],
    ];
    this.passwordDigest = options.password ? md5Hex(options.password) : '';
    this.unlocked = this.passwordDigest === '';
    this.build();
  }

  isBootloaderArmed(): boolean {
    return this.bootloaderArmed;
  }

  /** Answers one enveloped request. */
  request(text: string): string {
    const envelope = parseEnvelope(text);
    // eslint-disable-next-line zuno/no-literal-text -- the stack's own queue frames every request; a test feeds this one
    if (!envelope) throw new Error(`QuellaSimulator: malformed "${text}"`);
    this.received.push(envelope.payload);
    return `${envelope.id}::${this.answer(envelope.payload)}`;
  }

  // ── State ─────────────────────────────────────────────────────────────────

  private get counts() {
    const m = this.model;
    const split = m.digitalRoute || this.flags.bluetoothExist;
    return {
      outputs: m.outputs,
      analog: m.analogInputs,
      standard: m.analogInputs + 2,
      expertS1: m.expertPart1AnalogInputs + (split ? 2 : 0),
      expertS2: m.expertPart2Inputs,
      trim: m.analogInputs + 4 + (m.player ? 2 : 0),
    };
  }

  private scalar(name: string, key: string, value: number): void {
    this.scalars.set(name, { key, value });
  }

  private list(getName: string, setName: string, key: string, values: string[]): void {
    const state = { key, values };
    this.lists.set(getName, state);
    this.listsBySet.set(setName, state);
  }

  private vector(family: string, key: string, rows: number[][]): void {
    this.vectors.set(family, { key, rows });
  }

  private build(): void {
    const m = this.model;
    const c = this.counts;
    const fill = <T>(n: number, f: (i: number) => T) => Array.from({ length: n }, (_, i) => f(i));
    const isoFor = (bands: number) => isoBandFrequencies(bands === 15 || bands === 30 ? bands : 31);

    this.scalar('MainVolume', 'mainvolume', 0);
    this.scalar('MainMute', 'mainmute', 0);
    this.scalar('OperationMode', 'operation_mode', 0);
    this.scalar('DigitalRouteEnable', 'digital_route_enable', 0);
    this.scalar('DigitalChannel', 'digital_channel', m.digitalRoute ? 0 : 2);
    this.scalar('RoadsterConfig', 'roadster_config', 255);
    this.scalar('RkBypass', 'rk_bypass', 0);
    for (const src of SOURCES) {
      this.scalar(`${src}ReleaseTime`, `${src.toLowerCase()}_release_time`, 5);
      this.scalar(`${src}Sensitivity`, `${src.toLowerCase()}_sensitivity`, -70);
    }
    this.scalar('RtaMode', 'rta_model', 0);
    this.scalar('RtaSpeed', 'rta_speed', 1);
    this.scalar('PinkNoiseGain', 'pink_noise_gain', -20);
    this.scalar('GainDetectEnable', 'gain_detect_enable', 0);
    this.scalar('RtaEnable', 'rta_enable', 0);

    const last = c.outputs - 1;
    const sub = (u: number) => m.fixedSubOutput && u === last;
    this.list(
      'getOutputAlias',
      'setOutputAlias',
      'output_alias',
      fill(c.outputs, (u) => (sub(u) ? '27' : '0')),
    );
    this.list(
      'getOutputPhase',
      'setOutputPhase',
      'output_phase',
      fill(c.outputs, () => '0'),
    );
    this.list(
      'getDelay',
      'setDelay',
      'delay',
      fill(c.outputs, () => '0'),
    );
    this.list(
      'getMute',
      'setMute',
      'mute',
      fill(c.outputs, () => '0'),
    );
    this.list(
      'getOutputGain',
      'setOutputGain',
      'output_gain',
      fill(c.outputs, () => '0'),
    );
    this.list(
      'getBypass',
      'setBypass',
      'bypass',
      fill(c.outputs, () => '0'),
    );
    this.list(
      'getLowpass',
      'setLowpass',
      'lowpass',
      fill(c.outputs, (u) => (sub(u) ? '1,17,80' : '0,17,20000')),
    );
    this.list(
      'getHighpass',
      'setHighpass',
      'highpass',
      fill(c.outputs, () => '0,17,20'),
    );
    this.list(
      'getInputAlias',
      'setInputlAlias',
      'analog_input_alias',
      fill(c.analog, () => '255'),
    );
    this.list(
      'getInputPhase',
      'setInputPhase',
      'analog_input_phase',
      fill(c.analog, () => '255'),
    );
    this.list(
      'getInputGain',
      'setInputGain',
      'input_gain',
      fill(c.trim, () => '0'),
    );
    this.list(
      'getInputBypass',
      'setInputBypass',
      'input_bypass',
      fill(c.standard, () => '0'),
    );
    this.list(
      'getExpertPart1Bypass',
      'setExpertPart1Bypass',
      'expert_part1_bypass',
      fill(c.expertS1, () => '0'),
    );
    if (c.expertS2 > 0)
      this.list(
        'getExpertPart2Bypass',
        'setExpertPart2Bypass',
        'expert_part2_bypass',
        fill(c.expertS2, () => '0'),
      );
    this.list(
      'getRtaChannelEnable',
      'setRtaChannelEnable',
      'rta_channel',
      fill(c.outputs, () => '0'),
    );
    for (const [prefix, key] of [
      ['', 'loudness_channel_enable'],
      ['Expert', 'expert_loudness_channel_enable'],
    ] as const) {
      const n = prefix ? c.expertS1 : c.standard;
      this.list(
        `get${prefix}LoudnessChannelEnable`,
        `set${prefix}LoudnessChannelEnable`,
        key,
        fill(n, () => '0'),
      );
    }

    const eq = (channels: number, bands: number) => {
      const iso = isoFor(bands);
      const n = iso.length;
      return {
        Eq: fill(channels, () => fill(n, () => 0)),
        Q: fill(channels, () => fill(n, () => 4.3)),
        S: fill(channels, () => fill(n, () => 1)),
        Freq: fill(channels, () => [...iso]),
        EqMode: fill(channels, () => fill(n, () => 0)),
      };
    };
    const eqs = {
      Output: eq(c.outputs, 31),
      Input: eq(c.standard, m.bands.standardInput),
      ExpertPart1: eq(c.expertS1, m.bands.expertPart1),
      ExpertPart2: eq(c.expertS2, 31),
    };
    for (const [part, partKey] of EQ_PARTS) {
      for (const [field, fieldKey] of EQ_FIELDS)
        this.vector(`${part}${field}`, `${partKey}_${fieldKey}`, eqs[part][field]);
    }

    const analogRoute = (u: number) => fill(c.analog + 2, (i) => (i === u % c.analog ? 100 : 0));
    this.vector('GeneralRoute', 'general_route', fill(c.outputs, analogRoute));
    this.vector(
      'DigitalRoute',
      'digital_route',
      fill(c.outputs, (u) => (u % 2 === 0 ? [100, 0] : [0, 100])),
    );
    const expertCols = c.expertS2 > 0 ? c.expertS2 : c.expertS1;
    this.vector(
      'ExpertPart2GeneralRoute',
      'expert_part2_general_route',
      fill(c.outputs, () => fill(expertCols, () => 0)),
    );
    this.vector(
      'ExpertPart2DigitalRoute',
      'expert_part2_digital_route',
      fill(c.outputs, () => [0, 0]),
    );
    this.vector(
      'ExpertPart1GeneralRoute',
      'expert_part1_general_route',
      fill(c.expertS2, () => fill(m.expertPart1AnalogInputs + 2, () => 0)),
    );
    this.vector(
      'ExpertPart1DigitalRoute',
      'expert_part1_digital_route',
      fill(c.expertS2, () => [0, 0]),
    );

    const iso5 = isoBandFrequencies(5);
    for (const [prefix, keyPrefix, n] of [
      ['', '', c.standard],
      ['Expert', 'expert_', c.expertS1],
    ] as const) {
      const init: Record<string, () => number[]> = {
        BandEnable: () => [1, 1, 1, 1, 1],
        BandQ: () => [4.3, 4.3, 4.3, 4.3, 4.3],
        BandS: () => [1, 1, 1, 1, 1],
        BandFreq: () => [...iso5],
        BandMode: () => [0, 0, 0, 0, 0],
      };
      for (const [field, fieldKey] of LOUDNESS_FIELDS) {
        this.vector(`${prefix}LoudnessEq${field}`, `${keyPrefix}loudness_eq_band_${fieldKey}`, fill(n, init[field]));
      }
      this.stepGains.set(`${prefix}LoudnessEqStepGain`, {
        key: `${keyPrefix}loudness_eq_band_gain`,
        rows: fill(n, () => fill(12, () => [0, 0, 0, 0, 0])),
      });
    }
  }

  // ── Answers ───────────────────────────────────────────────────────────────

  private answer(payload: string): string {
    const q = payload.indexOf('?');
    const name = q < 0 ? payload : payload.slice(0, q);
    const args = q < 0 ? '' : payload.slice(q + 1);

    if (name === 'checkPassword') {
      if (this.options.noPasswordStore) return NOT_FOUND;
      if (this.passwordDigest === '') {
        this.unlocked = true;
        return args === '' ? 'empty' : 'ok';
      }
      this.unlocked = args === this.passwordDigest;
      return this.unlocked ? 'ok' : 'fail';
    }
    if (!this.unlocked) return 'pwd check fail';

    switch (name) {
      case 'devInfo':
      case 'devType': {
        if (!args.startsWith('JWX1.0') && !args.startsWith('DSP1.0')) return NOT_FOUND;
        const type = this.options.reportLegacyName && this.model.legacyName ? this.model.legacyName : this.model.id;
        return [
          type,
          this.options.serial ?? 'S/N 43501210100001',
          this.options.hwVersion ?? '1.0.0',
          '',
          this.fw[0],
          this.fw[1],
        ].join(',');
      }
      case 'setPassword':
        if (this.options.noPasswordStore) return NOT_FOUND;
        this.passwordDigest = args;
        return 'ok';
      case 'resetConfig':
      case 'reboot':
        return 'ok';
      case 'enterBootloader':
        this.bootloaderArmed = true;
        return 'ok';
      case 'resetPartConfig':
        return this.resetParts(args.split('?').map(Number));
      case 'getDevCID':
        return 'CID?SIM0001';
      case 'getBluetoothVersion':
        return 'bt_version?1.0.3';
      case 'getBluetoothExist':
        return `bluetooth_exist?${this.flags.bluetoothExist ? 1 : 0}`;
      case 'getInputBypassExist':
        return `input_bypass_exist?${this.flags.inputBypassExist ? 1 : 0}`;
      case 'getAllpassExist':
        return `allpass_exist?${this.flags.allpassExist ? 1 : 0}`;
      case 'getLoudnessEqExist':
        return `loudness_eq_exist?${this.flags.loudnessEqExist ? 1 : 0}`;
      case 'getRtaGain':
        return `rta_gain?${Array.from({ length: 121 }, () => -60).join(',')}`;
      case 'getInputDetectGain':
        return `input_detect_gain?${this.channelList(Array.from({ length: this.counts.trim }, () => '-60'))}`;
      case 'getOutputDetectGain':
        return `output_detect_gain?${this.channelList(Array.from({ length: this.counts.outputs }, () => '-60'))}`;
      case 'getCurrentConfig':
        return `current_config?${this.currentPreset}`;
      case 'getValidConfig':
        return `valid_config?${this.presets.flatMap((p, i) => (p === null ? [] : [`${i}:${p}`])).join('?')}`;
      case 'enableConfig': {
        const slot = this.slotOf(args);
        if (slot === null || this.presets[slot] === null) return NOT_FOUND;
        this.currentPreset = slot;
        return 'ok';
      }
      case 'saveConfig': {
        const c = args.indexOf(':');
        const slot = this.slotOf(c < 0 ? args : args.slice(0, c));
        if (slot === null) return NOT_FOUND;
        this.presets[slot] = c < 0 ? '' : args.slice(c + 1);
        this.currentPreset = slot;
        return 'ok';
      }
      case 'deleteConfig': {
        const slot = this.slotOf(args);
        if (slot === null) return NOT_FOUND;
        this.presets[slot] = null;
        if (this.currentPreset === slot) this.currentPreset = 255;
        return 'ok';
      }
    }

    if (name.startsWith('get')) return this.get(name, args);
    if (name.startsWith('set')) return this.refuse.has(name) ? NOT_FOUND : this.set(name, args);
    return NOT_FOUND;
  }

  private slotOf(text: string): number | null {
    if (!isChannelText(text)) return null;
    const n = Number(text);
    return n <= 7 ? n : null;
  }

  private channelList(values: readonly string[]): string {
    return values.map((v, i) => `${i}:${v}`).join('?');
  }

  private get(name: string, args: string): string {
    const family = name.slice(3);
    const scalar = this.scalars.get(family);
    // eslint-disable-next-line no-restricted-syntax -- the simulated amplifier's reply, as the protocol writes it
    if (scalar) return `${scalar.key}?${family === 'MainVolume' ? scalar.value.toFixed(1) : fmt(scalar.value)}`;
    const list = this.lists.get(name);
    if (list) return `${list.key}?${this.channelList(list.values)}`;
    const vector = this.vectors.get(family);
    if (vector) {
      if (!isChannelText(args) || Number(args) >= vector.rows.length) return NOT_FOUND;
      return `${vector.key}?${args}:${vector.rows[Number(args)].map(fmt).join(',')}`;
    }
    const steps = this.stepGains.get(family);
    if (steps) {
      if (!isChannelText(args) || Number(args) >= steps.rows.length) return NOT_FOUND;
      const ch = Number(args);
      return `${steps.key}?${steps.rows[ch].map((gains, level) => `${ch}:${[level, ...gains].map(fmt).join(',')}`).join('?')}`;
    }
    return NOT_FOUND;
  }

  private groups(args: string): Array<[number, string]> | null {
    if (args === '') return null;
    const out: Array<[number, string]> = [];
    for (const group of args.split('?')) {
      const c = group.indexOf(':');
      if (c < 0 || !isChannelText(group.slice(0, c))) return null;
      out.push([Number(group.slice(0, c)), group.slice(c + 1)]);
    }
    return out;
  }

  private set(name: string, args: string): string {
    const family = name.slice(3);
    const scalar = this.scalars.get(family);
    if (scalar) {
      const v = Number(args);
      if (args.trim() === '' || !Number.isFinite(v)) return NOT_FOUND;
      scalar.value = v;
      return 'ok';
    }
    const list = this.listsBySet.get(name);
    if (list) {
      const groups = this.groups(args);
      if (!groups || groups.some(([ch]) => ch >= list.values.length)) return NOT_FOUND;
      for (const [ch, v] of groups) list.values[ch] = v;
      return 'ok';
    }
    const vector = this.vectors.get(family);
    if (vector) {
      const groups = this.groups(args);
      if (!groups || groups.some(([ch]) => ch >= vector.rows.length)) return NOT_FOUND;
      for (const [ch, v] of groups) {
        const row = vector.rows[ch];
        const eq = v.indexOf('=');
        if (eq >= 0) {
          const band = Number(v.slice(0, eq));
          const value = Number(v.slice(eq + 1));
          if (!Number.isInteger(band) || band < 0 || band >= row.length || !Number.isFinite(value)) return NOT_FOUND;
          row[band] = value;
        } else {
          const values = v.split(',').map(Number);
          if (values.some((x) => !Number.isFinite(x))) return NOT_FOUND;
          vector.rows[ch] = values;
        }
      }
      return 'ok';
    }
    const steps = this.stepGains.get(family);
    if (steps) {
      const groups = this.groups(args);
      if (!groups || groups.some(([ch]) => ch >= steps.rows.length)) return NOT_FOUND;
      for (const [ch, v] of groups) {
        const [level, ...gains] = v.split(',').map(Number);
        if (!Number.isInteger(level) || level < 0 || level > 11 || gains.some((g) => !Number.isFinite(g)))
          return NOT_FOUND;
        steps.rows[ch][level] = gains;
      }
      return 'ok';
    }
    return NOT_FOUND;
  }

  private resetParts(parts: number[]): string {
    const zero = (v: VectorState | ListState | undefined) => {
      if (!v) return;
      if ('rows' in v) v.rows = v.rows.map((r) => r.map(() => 0));
      else v.values = v.values.map(() => '0');
    };
    for (const p of parts) {
      if (p === 0 || p === 1) zero(this.vectors.get('OutputEq'));
      if (p === 0 || p === 3) zero(this.lists.get('getOutputGain'));
      if (p === 0 || p === 6) zero(this.lists.get('getDelay'));
    }
    return 'ok';
  }
}
