/**
 * Builders of the request texts (the names are the device's wire names,
 * including its own spellings), their range checks and encodings, and the
 * read-back command of a set command.
 */
import type { CrossoverLeg } from '@/devices/quella/model/catalogue';
import { makeError } from '@/i18n/errors';
import { md5Hex } from './md5';

export const QUELLA_PROTOCOL_ID = 'JWX1.0';
export const QUELLA_PASSWORD_LENGTH = 8;
/** Boolean, alias and phase lists use this value for "not set". */
export const QUELLA_NOT_SET = 255;

export enum QuellaFilterType {
  Peq = 0,
  HighShelf = 1,
  LowShelf = 2,
  AllPass1 = 3,
  AllPass2 = 4,
}
export enum QuellaCrossoverType {
  LinkwitzRiley = 0,
  Bessel = 1,
  Butterworth = 2,
}
export enum QuellaDigitalSource {
  Optical = 0,
  Coaxial = 1,
  Bluetooth = 2,
  Player = 3,
}
export enum QuellaOperationMode {
  Standard = 0,
  Expert = 1,
}
export enum QuellaRtaSpeed {
  Slow = 0,
  Normal = 1,
  Fast = 2,
}
export enum QuellaResetPart {
  All = 0,
  OutputEq = 1,
  OutputCrossover = 2,
  OutputVolume = 3,
  OutputAliases = 4,
  OutputPhase = 5,
  OutputDelay = 6,
  OutputMixSources = 7,
  StandardInputEq = 8,
  ExpertInputEq = 9,
  InputVolumes = 10,
  AnalogInputAliases = 11,
  AnalogInputPhase = 12,
  ExpertS2InputSources = 13,
  SignalDetection = 14,
}

export type EqPart = 'Output' | 'Input' | 'ExpertPart1' | 'ExpertPart2';
export type EqField = 'Eq' | 'Q' | 'S' | 'Freq' | 'EqMode';
export type RouteName =
  | 'GeneralRoute'
  | 'DigitalRoute'
  | 'ExpertPart1GeneralRoute'
  | 'ExpertPart2GeneralRoute'
  | 'ExpertPart1DigitalRoute'
  | 'ExpertPart2DigitalRoute';
export type SignalSource = 'Digital' | 'Optical' | 'Coaxial' | 'Bluetooth' | 'Player';
export type BypassPart = 'Input' | 'ExpertPart1' | 'ExpertPart2';
export type LoudnessField = 'BandEnable' | 'BandQ' | 'BandS' | 'BandFreq' | 'BandMode';

export const EQ_PARTS: readonly EqPart[] = ['Output', 'Input', 'ExpertPart1', 'ExpertPart2'];
export const EQ_FIELDS: readonly EqField[] = ['Eq', 'Q', 'S', 'Freq', 'EqMode'];
export const ROUTE_NAMES: readonly RouteName[] = [
  'GeneralRoute',
  'DigitalRoute',
  'ExpertPart1GeneralRoute',
  'ExpertPart2GeneralRoute',
  'ExpertPart1DigitalRoute',
  'ExpertPart2DigitalRoute',
];
export const LOUDNESS_FIELDS: readonly LoudnessField[] = ['BandEnable', 'BandQ', 'BandS', 'BandFreq', 'BandMode'];

// ── Value encoding ──────────────────────────────────────────────────────────

/**
 * A value no command can carry. The pages and models hand the builders only values they checked (channels
 * of the model, bands of its chain, crossover codes of its tables, passwords of the right length), so this
 * is a caller's fault, for the log and the tests; what a user types is checked before it gets here.
 */
function badValue(message: string): RangeError {
  return new RangeError(message);
}

export function wireNumber(n: number): string {
  if (!Number.isFinite(n)) throw badValue('Quella: non-finite number is not a wire value');
  return String(Object.is(n, -0) ? 0 : n);
}

const wireBool = (b: boolean) => (b ? '1' : '0');

function checkChannel(ch: number): number {
  if (!Number.isInteger(ch) || ch < 0) throw badValue(`Quella channel ${ch} must be a non-negative integer`);
  return ch;
}

function checkBand(n: number): number {
  if (!Number.isInteger(n) || n < 0) throw badValue(`Quella band ${n} must be a non-negative integer`);
  return n;
}

/** name?ch:value?ch:value… */
export function channelSet(name: string, groups: readonly (readonly [number, string])[]): string {
  if (groups.length === 0) throw badValue(`Quella ${name}: at least one channel is required`);
  return `${name}?${groups.map(([ch, v]) => `${checkChannel(ch)}:${v}`).join('?')}`;
}

const get = (name: string, ch?: number) => (ch === undefined ? `${name}?` : `${name}?${checkChannel(ch)}`);

function intIn(value: number, lo: number, hi: number, message: string): number {
  if (!Number.isInteger(value) || value < lo || value > hi) throw badValue(message);
  return value;
}

function phase(p: number): string {
  if (p !== 0 && p !== 180) throw badValue(`Quella phase must be 0 or 180 degrees, got ${p}`);
  return String(p);
}

function alias(a: number): string {
  return String(intIn(a, 0, 29, `Quella alias ${a} out of 0…29`));
}

function eqValue(field: EqField, value: number): string {
  if (!Number.isFinite(value)) throw badValue(`Quella EQ ${field} must be finite`);
  if (field === 'EqMode') return String(intIn(value, 0, 4, `Quella EQ type ${value} out of 0…4`));
  if (field === 'Freq' && !(value > 0)) throw badValue(`Quella EQ frequency ${value} Hz invalid (absolute Hz)`);
  return wireNumber(value);
}

function rate(r: number): string {
  if (!Number.isInteger(r) || r < 0) throw badValue(`Quella mix rate ${r} must be a non-negative integer`);
  return String(r);
}

function slot(n: number): number {
  return intIn(n, 0, 7, `Quella preset slot ${n} out of 0…7`);
}

export function isValidPresetName(name: string): boolean {
  return /^[A-Za-z0-9_]{1,10}$/.test(name);
}

// ── Crossover filter codes ──────────────────────────────────────────────────

export const CROSSOVER_SLOPES_DB = [6, 12, 18, 24, 30, 36, 42, 48] as const;
export const LINKWITZ_RILEY_SLOPES = [1, 3, 5] as const;

export function encodeFilterCode(type: number, slope: number): number {
  if (!Number.isInteger(type) || type < 0 || type > 2) throw badValue(`Quella crossover type ${type} out of 0…2`);
  if (!Number.isInteger(slope) || slope < 0 || slope > 7) throw badValue(`Quella crossover slope ${slope} out of 0…7`);
  if (type === QuellaCrossoverType.LinkwitzRiley && !(LINKWITZ_RILEY_SLOPES as readonly number[]).includes(slope)) {
    throw badValue(`Quella Linkwitz-Riley slope must be 1, 3 or 5 (12/24/36 dB/oct), got ${slope}`);
  }
  return type * 8 + 1 + slope;
}

export function decodeFilterCode(code: number): { type: number; slope: number } {
  const c = code < 1 ? 1 : code;
  const type = Math.floor((c - 1) / 8);
  // The code comes from the device: a reply this program cannot read.
  if (type > 2)
    throw makeError(
      'app.quella.errors.protocol',
      {},
      { message: `Quella filterType ${code} decodes to unknown type ${type}` },
    );
  return { type, slope: (c - 1) % 8 };
}

export function encodeCrossover(leg: CrossoverLeg): string {
  const code = encodeFilterCode(leg.type, leg.slope);
  if (!Number.isFinite(leg.freqHz) || !(leg.freqHz > 0))
    throw badValue(`Quella crossover frequency ${leg.freqHz} Hz invalid`);
  return `${wireBool(leg.enabled)},${code},${Math.round(leg.freqHz)}`;
}

// ── Password ────────────────────────────────────────────────────────────────

/** The digest the device takes for a password: lower-case hex MD5, nothing for the empty password. */
export function passwordDigest(password: string): string {
  if (password === '') return '';
  if ([...password].length !== QUELLA_PASSWORD_LENGTH)
    throw badValue('Quella password must be empty or exactly 8 characters');
  return md5Hex(password);
}

// ── Builders ────────────────────────────────────────────────────────────────

export const QuellaCommands = Object.freeze({
  devInfo: () => `devInfo?${QUELLA_PROTOCOL_ID}`,
  devType: () => `devType?${QUELLA_PROTOCOL_ID}`,
  getDevCID: () => 'getDevCID?',
  getBluetoothVersion: () => 'getBluetoothVersion?',
  getBluetoothExist: () => 'getBluetoothExist?',
  getInputBypassExist: () => 'getInputBypassExist?',
  getAllpassExist: () => 'getAllpassExist?',
  getLoudnessEqExist: () => 'getLoudnessEqExist?',

  checkPassword: (password: string) => `checkPassword?${passwordDigest(password)}`,
  setPassword: (password: string) => `setPassword?${passwordDigest(password)}`,

  reboot: () => 'reboot?',
  resetConfig: () => 'resetConfig?',
  enterBootloader: () => 'enterBootloader?',
  resetPartConfig(parts: readonly number[]): string {
    if (parts.length === 0) throw badValue('Quella resetPartConfig: at least one part is required');
    for (const p of parts) intIn(p, 0, 14, `Quella resetPartConfig type ${p} out of 0…14`);
    // Aliases are reset first: the device derives other parts from them.
    const ordered = parts.includes(QuellaResetPart.OutputAliases)
      ? [QuellaResetPart.OutputAliases, ...parts.filter((p) => p !== QuellaResetPart.OutputAliases)]
      : parts;
    return `resetPartConfig?${ordered.join('?')}`;
  },

  getCurrentConfig: () => 'getCurrentConfig?',
  getValidConfig: () => 'getValidConfig?',
  enableConfig: (n: number) => `enableConfig?${slot(n)}`,
  saveConfig(n: number, name?: string): string {
    slot(n);
    if (name === undefined) return `saveConfig?${n}`;
    if (!isValidPresetName(name))
      throw makeError(
        'app.quella.errors.presetName',
        {},
        { message: 'Quella preset name must be 1…10 chars of [A-Za-z0-9_]' },
      );
    return `saveConfig?${n}:${name}`;
  },
  deleteConfig: (n: number) => `deleteConfig?${slot(n)}`,

  get,
  setMainVolume(db: number): string {
    if (!Number.isFinite(db)) throw badValue('Quella main volume must be finite dB');
    // eslint-disable-next-line no-restricted-syntax -- the device reads a decimal point
    return `setMainVolume?${db.toFixed(1)}`;
  },
  setMainMute: (muted: boolean) => `setMainMute?${wireBool(muted)}`,
  setOperationMode: (mode: QuellaOperationMode) =>
    `setOperationMode?${intIn(mode, 0, 1, `Quella operation mode ${mode} out of 0…1`)}`,
  setDigitalRouteEnable: (on: boolean) => `setDigitalRouteEnable?${wireBool(on)}`,
  setDigitalChannel: (s: number) => `setDigitalChannel?${intIn(s, 0, 3, `Quella digital source ${s} out of 0…3`)}`,
  setRoadsterConfig: (n: number | null) => `setRoadsterConfig?${n === null ? 255 : slot(n)}`,
  setRkBypass: (on: boolean) => `setRkBypass?${wireBool(on)}`,

  getReleaseTime: (src: SignalSource) => `get${src}ReleaseTime?`,
  getSensitivity: (src: SignalSource) => `get${src}Sensitivity?`,
  setReleaseTime: (src: SignalSource, s: number) =>
    `set${src}ReleaseTime?${intIn(s, 1, 20, `Quella release time ${s} s out of 1…20`)}`,
  setSensitivity: (src: SignalSource, db: number) =>
    `set${src}Sensitivity?${intIn(db, -80, -20, `Quella sensitivity ${db} dB out of -80…-20`)}`,

  setOutputAlias: (ch: number, a: number) => channelSet('setOutputAlias', [[ch, alias(a)]]),
  setOutputPhase: (ch: number, p: number) => channelSet('setOutputPhase', [[ch, phase(p)]]),
  setDelay: (ch: number, ms: number) => channelSet('setDelay', [[ch, wireNumber(Math.round(ms * 1000))]]),
  setMute: (groups: readonly (readonly [number, boolean])[]) =>
    channelSet(
      'setMute',
      groups.map(([ch, m]) => [ch, wireBool(m)] as const),
    ),
  setOutputGain: (ch: number, db: number) => channelSet('setOutputGain', [[ch, wireNumber(db)]]),
  setBypass: (ch: number, on: boolean) => channelSet('setBypass', [[ch, wireBool(on)]]),
  setLowpass: (ch: number, leg: CrossoverLeg) => channelSet('setLowpass', [[ch, encodeCrossover(leg)]]),
  setHighpass: (ch: number, leg: CrossoverLeg) => channelSet('setHighpass', [[ch, encodeCrossover(leg)]]),

  getEq: (part: EqPart, field: EqField, ch: number) => get(`get${part}${field}`, ch),
  setEqBand: (part: EqPart, field: EqField, ch: number, band: number, value: number) =>
    `set${part}${field}?${checkChannel(ch)}:${checkBand(band)}=${eqValue(field, value)}`,
  setEqVector: (part: EqPart, field: EqField, ch: number, values: readonly number[]) =>
    channelSet(`set${part}${field}`, [[ch, values.map((v) => eqValue(field, v)).join(',')]]),

  getRoute: (route: RouteName, ch: number) => get(`get${route}`, ch),
  setRoute: (route: RouteName, ch: number, rates: readonly number[]) =>
    channelSet(`set${route}`, [[ch, rates.map(rate).join(',')]]),

  // The device spells this command with an "l" before "Alias".
  setInputAlias: (ch: number, a: number) => channelSet('setInputlAlias', [[ch, alias(a)]]),
  setInputPhase: (ch: number, p: number) => channelSet('setInputPhase', [[ch, phase(p)]]),
  setInputGain: (ch: number, db: number) => channelSet('setInputGain', [[ch, wireNumber(db)]]),
  setInputBypass: (part: BypassPart, ch: number, on: boolean) => channelSet(`set${part}Bypass`, [[ch, wireBool(on)]]),

  getLoudnessChannelEnable: (expert: boolean) => `get${expert ? 'Expert' : ''}LoudnessChannelEnable?`,
  setLoudnessChannelEnable: (expert: boolean, ch: number, on: boolean) =>
    channelSet(`set${expert ? 'Expert' : ''}LoudnessChannelEnable`, [[ch, wireBool(on)]]),
  getLoudness: (expert: boolean, field: LoudnessField | 'StepGain', ch: number) =>
    get(`get${expert ? 'Expert' : ''}LoudnessEq${field}`, ch),
  setLoudnessVector: (expert: boolean, field: LoudnessField, ch: number, values: readonly number[]) =>
    channelSet(`set${expert ? 'Expert' : ''}LoudnessEq${field}`, [[ch, values.map(wireNumber).join(',')]]),
  setLoudnessStepGain(expert: boolean, ch: number, level: number, gains: readonly number[]): string {
    intIn(level, 0, 11, `Quella loudness level ${level} out of 0…11`);
    return channelSet(`set${expert ? 'Expert' : ''}LoudnessEqStepGain`, [
      [ch, [level, ...gains].map(wireNumber).join(',')],
    ]);
  },

  setGainDetectEnable: (on: boolean) => `setGainDetectEnable?${wireBool(on)}`,
  getInputDetectGain: () => 'getInputDetectGain?',
  getOutputDetectGain: () => 'getOutputDetectGain?',
});

// ── Read-back ───────────────────────────────────────────────────────────────

const PER_CHANNEL = new Set<string>([
  ...EQ_PARTS.flatMap((p) => EQ_FIELDS.map((f) => `${p}${f}`)),
  ...ROUTE_NAMES,
  ...['', 'Expert'].flatMap((e) => [...LOUDNESS_FIELDS, 'StepGain'].map((f) => `${e}LoudnessEq${f}`)),
]);
const NO_READBACK = new Set([
  'enableConfig',
  'resetConfig',
  'resetPartConfig',
  'setPassword',
  'reboot',
  'enterBootloader',
]);

/** The get command that reads back what a set command changed, or null when there is none. */
export function readbackOf(command: string): string | null {
  const q = command.indexOf('?');
  const name = q < 0 ? command : command.slice(0, q);
  if (name === 'setInputlAlias') return 'getInputAlias?';
  if (name === 'saveConfig' || name === 'deleteConfig') return 'getValidConfig?';
  if (NO_READBACK.has(name) || !name.startsWith('set')) return null;
  const x = name.slice(3);
  if (!x) return null;
  if (!PER_CHANNEL.has(x)) return `get${x}?`;
  const args = q < 0 ? '' : command.slice(q + 1);
  const ch = args.split(/[?:]/, 1)[0];
  return /^\d+$/.test(ch) ? `get${x}?${ch}` : null;
}

export { maskQuellaSecrets } from '@/devices/quella/secrets';
