/**
 * A software Dravo processor: answers request lines as the device does, from
 * an in-memory state that starts afresh with every instance. Options add the
 * behaviours tests need (targets in replies, group reads of biquads, copy
 * confirmations, empty slots, refused or unanswered registers).
 */
import { dravoChecksum, parseDravoValue, type DravoValue } from '../protocol/line';

export interface DravoDemoOptions {
  /** Replies name the target of the request ("<.1 …"). */
  replyWithTarget?: boolean;
  /** Answers "get biquad.<ch>" with one line per band (otherwise it is an unknown register). */
  answerBiquadStreams?: boolean;
  /** Announces a finished copy with "# preset.copy=<slot>" (default true). */
  confirmCopy?: boolean;
  /** Slots that hold nothing: loading one reboots the device ("# system.boot"). */
  emptySlots?: number[];
  /** Registers whose sets and gets are refused with "! <register>=refused". */
  refuse?: Iterable<string>;
  /** Registers whose sets (only) are refused with "! <register>=refused". */
  refuseSets?: Iterable<string>;
  /** Registers that get no answer at all. */
  silent?: Iterable<string>;
}

const AUTOMATION_TYPES = [
  'empty',
  'set preset',
  'input gain',
  'output gain',
  'output balance',
  'output gain ctrl',
  'input mute',
  'output mute',
  'quad decode',
  'logical gate',
  'analog/spdif gain',
];

const OUTPUTS = 8;
const ANALOG = 6;
const SPDIF = 2;
const SCENES = 4;
const MODC_SLOTS = 32;

function biquadLayout(): number[] {
  const layout = new Array<number>(36).fill(0);
  for (const ch of [1, 2, 5, 6]) layout[ch - 1] = 60;
  for (const ch of [3, 4, 7, 8]) layout[ch - 1] = 38;
  layout[34] = 72;
  layout[35] = 72;
  return layout;
}

const num = (v: DravoValue | undefined): number | null => {
  if (!v) return null;
  if (v.kind === 'int' || v.kind === 'float' || v.kind === 'hex') return v.value;
  if (v.kind === 'bool') return v.value ? 1 : 0;
  return null;
};
const bool = (v: DravoValue | undefined): boolean | null => {
  if (!v) return null;
  if (v.kind === 'bool') return v.value;
  if (v.kind === 'int' || v.kind === 'hex') return v.value !== 0;
  return null;
};
const numbers = (v: DravoValue | undefined): number[] | null =>
  v?.kind === 'array' ? v.value.map((e) => num(e)).filter((n): n is number => n !== null) : null;
const clampByte = (n: number) => Math.max(0, Math.min(255, Math.round(n)));
const quoted = (s: string) => `"${s}"`;
const list = (items: Array<string | number>) => `[${items.join(',')}]`;
const hexBytes = (bytes: number[]) => bytes.map((b) => (b & 0xff).toString(16).padStart(2, '0')).join('');

export interface DravoDeviceAnswer {
  /** Lines the device raises while handling the request (sent before the answer, no checksum). */
  events: string[];
  /** The answer lines, each with checksum and line end. */
  answer: string[];
}

export class DravoDemoDevice {
  readonly vendor: string;
  readonly board = '4.1';
  readonly firmware = '0.99.5140';
  activePreset = 0;
  loadedPreset = 0;
  readonly gains: Record<'in' | 'out' | 'spdif', number[]> = {
    in: new Array(ANALOG).fill(223),
    out: new Array(OUTPUTS).fill(223),
    spdif: new Array(SPDIF).fill(255),
  };
  readonly mutes = new Array<boolean>(OUTPUTS).fill(false);
  readonly phases = new Array<boolean>(OUTPUTS).fill(false);
  readonly delays = { out: new Array<number>(OUTPUTS).fill(0), in: new Array<number>(ANALOG).fill(0) };
  readonly biquads = new Map<string, number[]>();
  mixerPosition = 1;
  readonly mixer: number[][] = [];
  readonly names = ['FRONT L', 'FRONT R', 'REAR L', 'REAR R', 'RURERI', 'SUB', 'SIDE L', 'SIDE R'];
  irEcho = false;
  readonly irCustom = new Map<number, number[]>();
  readonly modcEnabled = Array.from({ length: MODC_SLOTS }, (_, i) => i < 2);
  private readonly modcRecords = new Map<number, number[]>();
  /** Every request line received, for tests. */
  readonly received: string[] = [];
  readonly layout = biquadLayout();
  private readonly options: Required<Omit<DravoDemoOptions, 'refuse' | 'refuseSets' | 'silent' | 'emptySlots'>>;
  private readonly refused: Set<string>;
  private readonly refusedSets: Set<string>;
  private readonly silent: Set<string>;
  private readonly emptySlots: Set<number>;

  constructor(
    readonly type: string = 'K4TXE3',
    options: DravoDemoOptions = {},
  ) {
    this.vendor = type === 'VOLAK6' ? 'ZNO' : 'RBN';
    this.options = {
      replyWithTarget: options.replyWithTarget ?? false,
      answerBiquadStreams: options.answerBiquadStreams ?? false,
      confirmCopy: options.confirmCopy ?? true,
    };
    this.refused = new Set(options.refuse ?? []);
    this.refusedSets = new Set(options.refuseSets ?? []);
    this.silent = new Set(options.silent ?? []);
    this.emptySlots = new Set(options.emptySlots ?? []);
    for (let s = 1; s <= SCENES; s++) {
      const cells = new Array<number>(100).fill(0);
      cells[9] = 1; // (s, 1, 10)
      if (s === 1) cells[99] = 1; // (1, 10, 10)
      this.mixer.push(cells);
    }
  }

  /** Refuses (or stops refusing) a register from now on. */
  setRefused(register: string, refused = true): void {
    if (refused) this.refused.add(register);
    else this.refused.delete(register);
  }

  setSilent(register: string, silent = true): void {
    if (silent) this.silent.add(register);
    else this.silent.delete(register);
  }

  biquad(ch: number, band: number): number[] {
    return this.biquads.get(`${ch}.${band}`) ?? [0, 1000, 0, 707, 0, 128];
  }

  mixerCell(scene: number, row: number, col: number): number {
    return this.mixer[scene - 1][(row - 1) * 10 + (col - 1)];
  }

  modcRecord(n: number): number[] {
    let record = this.modcRecords.get(n);
    if (!record) {
      record = new Array<number>(14).fill(0);
      if (n === 1) {
        record[1] = 1;
        record[6] = 65;
        record[10] = 1;
      } else if (n === 2) {
        record[1] = 2;
        record[6] = 73;
      }
      this.modcRecords.set(n, record);
    }
    record[0] = this.modcEnabled[n - 1] ? 1 : 0;
    return record;
  }

  handleLine(input: string): DravoDeviceAnswer {
    const out: DravoDeviceAnswer = { events: [], answer: [] };
    const text = input.replace(/;[0-9A-Fa-f]{2}$/, '');
    const m = /^(set|get|\?)(?:\.(\d{1,3}))?\s+([^=]+?)(?:=(.*))?$/.exec(text);
    if (!m) return out;
    this.received.push(input);
    const [, verb, targetText, register, valueText] = m;
    const target = targetText === undefined ? undefined : Number(targetText);
    const value = valueText === undefined ? undefined : parseDravoValue(valueText);
    if (this.silent.has(register)) return out;
    const reply = (prefix: string, reg: string, v?: string) => {
      const headText = this.options.replyWithTarget && target !== undefined ? `${prefix}.${target}` : prefix;
      const line = `${headText} ${reg}${v === undefined ? '' : `=${v}`}`;
      out.answer.push(`${line};${dravoChecksum(line)}\r\n`);
    };
    if (this.refused.has(register) || (verb === 'set' && this.refusedSets.has(register))) {
      reply('!', register, 'refused');
      return out;
    }
    if (verb === '?') {
      reply('*', register);
      return out;
    }
    if (verb === 'get') this.get(register, value, reply);
    else this.set(register, value, reply, out.events);
    return out;
  }

  private get(
    register: string,
    value: DravoValue | undefined,
    reply: (p: string, r: string, v?: string) => void,
  ): void {
    const echo = (v: string | number) => reply('<', register, String(v));
    const parts = register.split('.');
    const n = Number(parts[parts.length - 1]);
    switch (register) {
      case 'system.ping':
        return reply('<', register);
      case 'system.echo':
        return reply('<', register, value ? value.raw : '');
      case 'system.firmware':
        return echo(quoted(this.firmware));
      case 'system.key.info.type':
        return echo(quoted(this.type));
      case 'system.key.info.board':
        return echo(quoted(this.board));
      case 'system.key.info.vendor':
        return echo(quoted(this.vendor));
      case 'system.feature.attributes':
        return echo(list(['hw', 'fr', 'gui', 'rta'].map(quoted)));
      case 'system.gui.panes':
        return echo(list(['levels', 'eq', 'xo', 'pre', 'rta'].map(quoted)));
      case 'system.feature.attributes.fr':
        return echo(list([4600, 5140]));
      case 'system.feature.attributes.hw':
        return echo(list([7, 7, 3, 3, 1, 1]));
      case 'system.channel.name.*':
        return echo(list(this.names.map(quoted)));
      case 'preset.select':
        return echo(this.activePreset);
      case 'preset.loaded':
        return echo(this.loadedPreset);
      case 'gain.in.scale':
      case 'gain.out.scale':
        return echo(list([0, 255, 223, 0.5, -111.5]));
      case 'gain.spdif.scale':
        return echo(list([0, 255, 255, 0.5, -127.5]));
      case 'gain.in':
      case 'gain.out':
      case 'gain.spdif':
        return echo(list(this.gains[parts[1] as 'in' | 'out' | 'spdif']));
      case 'mute.out':
        return echo(list(this.mutes.map((b) => (b ? 1 : 0))));
      case 'phase.out':
        return echo(list(this.phases.map((b) => (b ? 1 : 0))));
      case 'delay.left':
        return echo(list([1920, 1920, 1920, 1920]));
      case 'biquad':
        return echo(list(this.layout));
      case 'mixer.position':
        return echo(this.mixerPosition);
      case 'mixer.scale':
        return echo(list([0, 100, 1, 0, 8]));
      case 'mixer.*':
        for (let s = 1; s <= SCENES; s++)
          for (let r = 1; r <= 10; r++)
            for (let c = 1; c <= 10; c++) reply('<', `mixer.${s}.${r}.${c}`, String(this.mixerCell(s, r, c)));
        return;
      case 'system.info':
        return echo(list([quoted(this.type), 96000, 3, 1, 4, 4, 32]));
      case 'system.temperature.celsius':
        return echo(42.4);
      case 'system.temperature.fahrenheit':
        return echo(108.3);
      case 'system.temperature.kelvin':
        return echo(315.55);
      case 'system.cycles':
        return echo(482190);
      case 'system.errors':
        return echo('[[12,2],[40,1]]');
      case 'extender.ir.state':
        return echo(1);
      case 'modc.enable':
        return echo(list(this.modcEnabled.map((b) => (b ? 1 : 0))));
      case 'modc.version.attributes':
        return echo(list(AUTOMATION_TYPES.map(quoted)));
    }
    if (/^system\.channel\.name\.\d+$/.test(register)) {
      return n >= 1 && n <= OUTPUTS ? echo(quoted(this.names[n - 1])) : reply('!', register, 'oor');
    }
    if (/^gain\.(in|out|spdif)\.\d+$/.test(register)) {
      const group = this.gains[parts[1] as 'in' | 'out' | 'spdif'];
      return n >= 1 && n <= group.length ? echo(group[n - 1]) : reply('!', register, 'oor');
    }
    if (/^(mute|phase)\.out\.\d+$/.test(register)) {
      const arr = parts[0] === 'mute' ? this.mutes : this.phases;
      return echo(arr[n - 1] ? 1 : 0);
    }
    if (/^delay\.(out|in)\.\d+$/.test(register)) return echo(this.delays[parts[1] as 'out' | 'in'][n - 1] ?? 0);
    if (/^biquad\.\d+\.\d+$/.test(register)) return echo(list(this.biquad(Number(parts[1]), n)));
    if (/^biquad\.\d+$/.test(register) && this.options.answerBiquadStreams) {
      const ch = Number(parts[1]);
      for (let band = 1; band <= (this.layout[ch - 1] ?? 0); band++)
        reply('<', `biquad.${ch}.${band}`, list(this.biquad(ch, band)));
      return;
    }
    if (/^mixer\.\d+(\.\d+\.\d+|\.\*)$/.test(register)) return reply('!', `${register} unknown command`);
    if (/^system\.poti\.\d+$/.test(register)) {
      return n === 1 || n === 2
        ? echo(Math.max(0, Math.min(4095, 1490 + n)))
        : reply('!', `${register} unknown command`);
    }
    if (/^extender\.ir\.custom\.\d+$/.test(register)) return echo(list(this.irCustom.get(n) ?? [65535, 65535, 65535]));
    if (/^modc\.\d+$/.test(register)) {
      const r = this.modcRecord(n);
      return echo(list([r[0], r[1], hexBytes(r.slice(2, 6)), r[6], r[7], r[8], r[9], hexBytes(r.slice(10, 14))]));
    }
    reply('!', register, 'unknown_register');
  }

  private set(
    register: string,
    value: DravoValue | undefined,
    reply: (p: string, r: string, v?: string) => void,
    events: string[],
  ): void {
    const parts = register.split('.');
    const n = Number(parts[2]);
    const ack = () => reply('*', register);
    if (register === 'preset.loaded' && num(value) !== null) {
      const slot = num(value)!;
      if (this.emptySlots.has(slot)) {
        events.push('# system.boot');
        return reply('*', register, undefined);
      }
      this.activePreset = slot;
      this.loadedPreset = slot;
      reply('*', `${register} ok`);
      events.push(`# preset.loaded=${slot}`);
      return;
    }
    if (register === 'preset.select' && num(value) !== null) {
      events.push(`# preset.monitor=${num(value)}`);
      return reply('*', `${register} ok`);
    }
    if (register === 'preset.copy' && num(value) !== null) {
      const slot = num(value)!;
      this.emptySlots.delete(slot);
      if (this.options.confirmCopy) events.push(`# preset.copy=${slot}`);
      return ack();
    }
    let m: RegExpExecArray | null;
    if ((m = /^gain\.(in|out|spdif)\.(\d+)$/.exec(register))) {
      const group = this.gains[m[1] as 'in' | 'out' | 'spdif'];
      const idx = Number(m[2]);
      if (idx < 1 || idx > group.length) return reply('!', register, 'oor');
      if (num(value) !== null) group[idx - 1] = clampByte(num(value)!);
      if (m[1] === 'out') events.push(`# gain.out.state=${list(this.gains.out)}`);
      return ack();
    }
    if ((m = /^gain\.(in|out)\.(\d+)\.(inc|dec)$/.exec(register))) {
      const group = this.gains[m[1] as 'in' | 'out'];
      const idx = Number(m[2]) - 1;
      if (idx >= 0 && idx < group.length) group[idx] = clampByte(group[idx] + (m[3] === 'inc' ? 1 : -1));
      return ack();
    }
    if (/^mute\.out\.\d+$/.test(register)) {
      if (bool(value) !== null && n >= 1 && n <= OUTPUTS) this.mutes[n - 1] = bool(value)!;
      events.push(`& mute.out=${list(this.mutes.map((b) => (b ? 1 : 0)))}`);
      return ack();
    }
    if (/^phase\.out\.\d+$/.test(register)) {
      if (bool(value) !== null && n >= 1 && n <= OUTPUTS) this.phases[n - 1] = bool(value)!;
      return ack();
    }
    if ((m = /^delay\.(out|in)\.(\d+)$/.exec(register))) {
      const arr = this.delays[m[1] as 'out' | 'in'];
      const idx = Number(m[2]) - 1;
      if (num(value) !== null && idx >= 0 && idx < arr.length) arr[idx] = Math.max(0, Math.round(num(value)!));
      return ack();
    }
    if (/^system\.channel\.name\.\d+$/.test(register)) {
      const idx = Number(parts[3]) - 1;
      if (value?.kind === 'string' && idx >= 0 && idx < OUTPUTS) this.names[idx] = value.value;
      return ack();
    }
    if ((m = /^biquad\.(\d+)\.(\d+)(\.calc)?$/.exec(register))) {
      const nums = numbers(value);
      if (nums && nums.length >= 5) {
        const flags = nums.length >= 6 ? nums[5] : 128;
        const stored = [(flags & 128) !== 0 ? nums[0] : 0, nums[1], nums[2], nums[3], nums[4], flags];
        this.biquads.set(`${m[1]}.${m[2]}`, stored);
        return reply('*', `biquad.${m[1]}.${m[2]}`, list(stored));
      }
      return ack();
    }
    if (register === 'mixer.position') {
      const p = num(value);
      if (p !== null && p >= 1 && p <= 4) this.mixerPosition = p;
      return ack();
    }
    if ((m = /^mixer\.(\d+)\.(\d+)\.(\d+)$/.exec(register))) {
      const [s, r, c] = [Number(m[1]), Number(m[2]), Number(m[3])];
      if (num(value) !== null && s >= 1 && s <= SCENES && r >= 1 && r <= 10 && c >= 1 && c <= 10) {
        this.mixer[s - 1][(r - 1) * 10 + (c - 1)] = Math.max(0, Math.min(100, Math.round(num(value)!)));
      }
      return ack();
    }
    if (register === 'extender.ir.analyze.echo') {
      if (bool(value) !== null) this.irEcho = bool(value)!;
      return ack();
    }
    if ((m = /^extender\.ir\.custom\.(\d+)$/.exec(register))) {
      const nums = numbers(value);
      if (nums && nums.length >= 3) this.irCustom.set(Number(m[1]), nums.slice(0, 3));
      return ack();
    }
    if ((m = /^modc\.(\d+)\.enable$/.exec(register))) {
      const slot = Number(m[1]);
      if (bool(value) !== null && slot >= 1 && slot <= MODC_SLOTS) {
        this.modcEnabled[slot - 1] = bool(value)!;
        this.modcRecord(slot);
      }
      return ack();
    }
    if ((m = /^modc\.(\d+)\.(type|flags|events|sets)(?:\.(\d+))?$/.exec(register))) {
      const slot = Number(m[1]);
      const k = m[3] === undefined ? 1 : Number(m[3]);
      if (num(value) !== null && slot >= 1 && slot <= MODC_SLOTS) {
        const base = { type: 1, flags: 2, events: 6, sets: 10 }[m[2] as 'type' | 'flags' | 'events' | 'sets'];
        this.modcRecord(slot)[m[2] === 'type' ? 1 : base + k - 1] = num(value)!;
      }
      return ack();
    }
    ack();
  }
}
