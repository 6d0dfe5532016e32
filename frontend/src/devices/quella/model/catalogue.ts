/**
 * The Quella models, their firmware rules and capabilities, and the value
 * conversions and tables of the family.
 */

export const QUELLA_MODEL_IDS = [
  'Quella A1',
  'Quella A2',
  'Quella A3',
  'Quella A4',
  'Quella A5',
  'Quella A6',
  'Quella A7',
  'Quella A8',
  'Quella A9',
] as const;
export type QuellaModelId = (typeof QUELLA_MODEL_IDS)[number];

export const QUELLA_BRAND = 'JWX';
export const QUELLA_DEFAULT_NAME = 'JWX Quella';

export interface QuellaBandSet {
  output: number;
  standardInput: number;
  expertPart1: number;
  /** null: the model defines no band count for expert part 2. */
  expertPart2: number | null;
  loudness: number;
}

const BANDS_S: QuellaBandSet = { output: 31, standardInput: 15, expertPart1: 30, expertPart2: null, loudness: 5 };
const BANDS_L: QuellaBandSet = { output: 31, standardInput: 31, expertPart1: 31, expertPart2: 31, loudness: 5 };

export type QuellaFirmwareRule =
  { kind: 'R1' } | { kind: 'R2'; metersFromBuild: number } | { kind: 'R3' } | { kind: 'R4' };

export interface QuellaModel {
  id: QuellaModelId;
  legacyName: string | null;
  label: string;
  outputs: number;
  analogInputs: number;
  expertPart1AnalogInputs: number;
  expertPart2Inputs: number;
  digitalRoute: boolean;
  coaxial: boolean;
  player: boolean;
  fixedSubOutput: boolean;
  bands: QuellaBandSet;
  outputLabels: readonly string[];
  firmware: QuellaFirmwareRule;
  /** The name the model advertises over Bluetooth LE. */
  bleName: string;
}

const letters = (n: number) => Array.from({ length: n }, (_, i) => `Out ${String.fromCharCode(65 + i)}`);
const pOut = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `P-Out CH${from + i}`);
const out = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `Out CH${from + i}`);

function model(
  id: QuellaModelId,
  legacyName: string | null,
  outputs: number,
  analogInputs: number,
  e1: number,
  e2: number,
  digitalRoute: boolean,
  coaxial: boolean,
  player: boolean,
  fixedSubOutput: boolean,
  bands: QuellaBandSet,
  outputLabels: string[],
  firmware: QuellaFirmwareRule,
  bleName: string,
): QuellaModel {
  // The display label is the brand word followed by the model id.
  const label = `${QUELLA_BRAND} ${id}`;
  return Object.freeze({
    id,
    legacyName,
    label,
    outputs,
    analogInputs,
    expertPart1AnalogInputs: e1,
    expertPart2Inputs: e2,
    digitalRoute,
    coaxial,
    player,
    fixedSubOutput,
    bands,
    outputLabels: Object.freeze(outputLabels),
    firmware,
    bleName,
  });
}

export const QUELLA_MODELS: readonly QuellaModel[] = Object.freeze([
  model(
    'Quella A1',
    'LA1',
    6,
    6,
    2,
    0,
    false,
    false,
    false,
    false,
    BANDS_S,
    letters(6),
    { kind: 'R1' },
    'JWX Quella A1',
  ),
  model(
    'Quella A2',
    'LA1+',
    6,
    6,
    2,
    0,
    true,
    false,
    false,
    false,
    BANDS_S,
    letters(6),
    { kind: 'R1' },
    'JWX Quella A2',
  ),
  model(
    'Quella A3',
    'LA3',
    8,
    6,
    2,
    0,
    true,
    false,
    false,
    false,
    BANDS_S,
    letters(8),
    { kind: 'R1' },
    'JWX Quella A3',
  ),
  model(
    'Quella A4',
    'LA4',
    8,
    6,
    2,
    0,
    true,
    false,
    false,
    true,
    BANDS_S,
    [...pOut(1, 7), 'Sub Out'],
    { kind: 'R3' },
    'Quella A4',
  ),
  model(
    'Quella A5',
    'LA5',
    10,
    8,
    4,
    4,
    true,
    true,
    false,
    false,
    BANDS_L,
    letters(10),
    { kind: 'R2', metersFromBuild: 10005 },
    'JWX Quella A5',
  ),
  model(
    'Quella A6',
    'LA6',
    12,
    8,
    4,
    4,
    true,
    true,
    false,
    false,
    BANDS_L,
    letters(12),
    { kind: 'R2', metersFromBuild: 10005 },
    'JWX Quella A6',
  ),
  model(
    'Quella A7',
    'LA7',
    12,
    8,
    4,
    4,
    true,
    false,
    false,
    true,
    BANDS_L,
    [...pOut(1, 11), 'Sub Out'],
    { kind: 'R3' },
    'Quella A7',
  ),
  model(
    'Quella A8',
    null,
    12,
    6,
    4,
    4,
    true,
    false,
    false,
    false,
    BANDS_L,
    [...pOut(1, 6), ...out(7, 12)],
    { kind: 'R4' },
    'Quella A8',
  ),
  model(
    'Quella A9',
    'LA9',
    12,
    8,
    4,
    4,
    true,
    true,
    true,
    false,
    BANDS_L,
    letters(12),
    { kind: 'R2', metersFromBuild: 10003 },
    'JWX Quella A9',
  ),
]);

export function quellaModel(id: QuellaModelId): QuellaModel {
  return QUELLA_MODELS.find((m) => m.id === id)!;
}

/** The model a devInfo/devType type names (model id or legacy name), or null. */
export function lookupQuellaModel(type: string): QuellaModel | null {
  const t = type.trim();
  return QUELLA_MODELS.find((m) => m.id === t || m.legacyName === t) ?? null;
}

/** The model a Bluetooth LE advertisement names, or null. */
export function modelOfBleName(name: string | null | undefined): QuellaModel | null {
  const t = (name ?? '').trim();
  if (!t) return null;
  return (
    QUELLA_MODELS.find((m) => m.bleName === t) ??
    QUELLA_MODELS.find((m) => m.bleName.toLowerCase() === t.toLowerCase()) ??
    null
  );
}

// ── Firmware rules ──────────────────────────────────────────────────────────

/** Compares dotted version numbers (missing parts count as 0). */
export function compareVersions(a: string, b: string): number {
  const pa = a.split('.').map((x) => Number.parseInt(x, 10) || 0);
  const pb = b.split('.').map((x) => Number.parseInt(x, 10) || 0);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d !== 0) return Math.sign(d);
  }
  return 0;
}

export interface QuellaFirmwareTraits {
  supported: boolean;
  needsResetAfterFlash: boolean;
  expandedVolumeRange: boolean;
  hasMeters: boolean;
}

export function firmwareTraits(rule: QuellaFirmwareRule, version: string, build: number): QuellaFirmwareTraits {
  const at = (v: string) => compareVersions(version, v) >= 0;
  const within = (lo: string, hi: string) => at(lo) && compareVersions(version, hi) <= 0;
  switch (rule.kind) {
    case 'R1':
      return {
        supported: within('1.0.0', '1.4.999'),
        needsResetAfterFlash: !at('1.4.2'),
        expandedVolumeRange: at('1.4.1'),
        hasMeters: build >= 10009,
      };
    case 'R2':
      return {
        supported: within('1.0.0', '1.4.999'),
        needsResetAfterFlash: !at('1.4.0'),
        expandedVolumeRange: at('1.4.0'),
        hasMeters: build >= rule.metersFromBuild,
      };
    case 'R3':
      return {
        supported: within('0.0.1', '1.2.999'),
        needsResetAfterFlash: !at('1.2.0'),
        expandedVolumeRange: at('1.2.0'),
        hasMeters: at('1.1.0'),
      };
    case 'R4':
      return {
        supported: within('1.3.0', '1.3.999'),
        needsResetAfterFlash: true,
        expandedVolumeRange: true,
        hasMeters: true,
      };
  }
}

// ── Capabilities ────────────────────────────────────────────────────────────

export interface QuellaFeatureFlags {
  bluetoothExist: boolean;
  inputBypassExist: boolean;
  allpassExist: boolean;
  loudnessEqExist: boolean;
}

export const NO_FEATURE_FLAGS: QuellaFeatureFlags = Object.freeze({
  bluetoothExist: false,
  inputBypassExist: false,
  allpassExist: false,
  loudnessEqExist: false,
});

export interface DbRange {
  min: number;
  max: number;
}

export interface QuellaCapabilities {
  model: QuellaModel;
  flags: QuellaFeatureFlags;
  firmwareVersion: string;
  firmwareBuild: number;
  outputs: number;
  analogInputs: number;
  expertPart1AnalogInputs: number;
  standardInputChannels: number;
  hasSplitRouting: boolean;
  expertS1Channels: number;
  hasExpertS2: boolean;
  expertS2Inputs: number;
  hasDigitalRoute: boolean;
  hasCoaxial: boolean;
  hasPlayer: boolean;
  hasMeters: boolean;
  needsResetAfterFlash: boolean;
  expandedVolumeRange: boolean;
  hasRta: false;
  hasDspBypass: false;
  inputTrimDb: DbRange;
  outputTrimDb: DbRange;
  inputTrimChannels: number;
  presetSlots: number;
}

export function quellaCapabilities(
  m: QuellaModel,
  version: string,
  build: number,
  flags: QuellaFeatureFlags,
): QuellaCapabilities {
  const fw = firmwareTraits(m.firmware, version, build);
  const hasSplitRouting = m.digitalRoute || flags.bluetoothExist;
  return Object.freeze({
    model: m,
    flags: Object.freeze({ ...flags }),
    firmwareVersion: version,
    firmwareBuild: build,
    outputs: m.outputs,
    analogInputs: m.analogInputs,
    expertPart1AnalogInputs: m.expertPart1AnalogInputs,
    standardInputChannels: m.analogInputs + 2,
    hasSplitRouting,
    expertS1Channels: m.expertPart1AnalogInputs + (hasSplitRouting ? 2 : 0),
    hasExpertS2: m.expertPart2Inputs > 0,
    expertS2Inputs: m.expertPart2Inputs,
    hasDigitalRoute: m.digitalRoute,
    hasCoaxial: m.coaxial,
    hasPlayer: m.player,
    hasMeters: fw.hasMeters,
    needsResetAfterFlash: fw.needsResetAfterFlash,
    expandedVolumeRange: fw.expandedVolumeRange,
    hasRta: false,
    hasDspBypass: false,
    inputTrimDb: fw.expandedVolumeRange ? { min: -20, max: 12 } : { min: -40, max: 6 },
    outputTrimDb: fw.expandedVolumeRange ? { min: -20, max: 12 } : { min: -20, max: 6 },
    inputTrimChannels: m.analogInputs + 2 + 2 + (m.player ? 2 : 0),
    presetSlots: QUELLA_PRESET_SLOTS,
  });
}

export const QUELLA_PRESET_SLOTS = 8;

export type TrimTarget =
  | { kind: 'analog'; index: number }
  | { kind: 'bluetooth'; index: number }
  | { kind: 'digital'; index: number }
  | { kind: 'player'; index: number };

/** What a trim channel number addresses: analog inputs, then two Bluetooth, two digital and two player channels. */
export function trimTarget(analogInputs: number, channel: number): TrimTarget | null {
  // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: channel numbers come from the model's own table
  if (channel < 0) throw new RangeError(`Quella trim channel ${channel} negative`);
  if (channel < analogInputs) return { kind: 'analog', index: channel };
  const rest = channel - analogInputs;
  if (rest < 2) return { kind: 'bluetooth', index: rest };
  if (rest < 4) return { kind: 'digital', index: rest - 2 };
  if (rest < 6) return { kind: 'player', index: rest - 4 };
  return null;
}

/** What a standard-EQ channel number addresses: analog inputs, then the two digital channels. */
export function standardEqTarget(analogInputs: number, channel: number): { kind: 'analog' | 'digital'; index: number } {
  // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: channel numbers come from the model's own table
  if (channel < 0) throw new RangeError(`Quella standard-EQ channel ${channel} negative`);
  if (channel < analogInputs) return { kind: 'analog', index: channel };
  if (channel < analogInputs + 2) return { kind: 'digital', index: channel - analogInputs };
  // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: channel numbers come from the model's own table
  throw new RangeError(`Quella standard-EQ channel ${channel} beyond analog+2`);
}

// ── Tables ──────────────────────────────────────────────────────────────────

export type Passband = 0 | 1 | 2 | 3 | 4;
export const PASSBAND = { full: 0, tweeter: 1, mid: 2, woofer: 3, subwoofer: 4 } as const;

export const QUELLA_OUTPUT_ALIASES: readonly { code: string; passband: Passband }[] = Object.freeze(
  (
    [
      ['No Alias', 0],
      ['F.L.Full', 0],
      ['F.R.Full', 0],
      ['F.L.Tw', 1],
      ['F.R.Tw', 1],
      ['F.L.Mid', 2],
      ['F.R.Mid', 2],
      ['F.L.Wf', 3],
      ['F.R.Wf', 3],
      ['F.L.U.Wf', 3],
      ['F.R.U.Wf', 3],
      ['F.L.F.Wf', 3],
      ['F.R.F.Wf', 3],
      ['F.L.F.S.W', 3],
      ['F.R.F.S.W', 3],
      ['R.L.Full', 0],
      ['R.R.Full', 0],
      ['R.L.Tw', 1],
      ['R.R.Tw', 1],
      ['R.L.Mid', 2],
      ['R.R.Mid', 2],
      ['R.L.Wf', 3],
      ['R.R.Wf', 3],
      ['C.Full', 0],
      ['C.Tw', 1],
      ['C.Mid', 2],
      ['C.Wf', 3],
      ['S.W.Mono', 4],
      ['S.W.Left', 4],
      ['S.W.Right', 4],
    ] as const
  ).map(([code, passband]) => Object.freeze({ code, passband: passband as Passband })),
);

export interface CrossoverLeg {
  enabled: boolean;
  /** QuellaCrossoverType: 0 Linkwitz-Riley, 1 Bessel, 2 Butterworth. */
  type: number;
  /** 0..7 for 6..48 dB/octave. */
  slope: number;
  freqHz: number;
}

const BUTTERWORTH = 2;
const leg = (enabled: boolean, freqHz: number): CrossoverLeg =>
  Object.freeze({ enabled, type: BUTTERWORTH, slope: 1, freqHz });

/** The crossover an alias of each passband suggests. */
export const QUELLA_CROSSOVER_PRESETS: readonly { highpass: CrossoverLeg; lowpass: CrossoverLeg }[] = Object.freeze([
  { highpass: leg(false, 20), lowpass: leg(false, 20000) },
  { highpass: leg(true, 3000), lowpass: leg(false, 20000) },
  { highpass: leg(true, 500), lowpass: leg(true, 3000) },
  { highpass: leg(false, 20), lowpass: leg(true, 500) },
  { highpass: leg(false, 20), lowpass: leg(true, 80) },
]);

const THIRD_OCTAVE_30 = [
  25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000,
  5000, 6300, 8000, 10000, 12500, 16000, 20000,
];
const ISO: Readonly<Record<number, readonly number[]>> = Object.freeze({
  5: [20, 40, 63, 100, 160],
  15: [20, 40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000],
  30: THIRD_OCTAVE_30,
  31: [20, ...THIRD_OCTAVE_30],
});

export function isoBandFrequencies(bands: number): readonly number[] {
  const table = ISO[bands];
  // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: band counts come from the model catalogue, which has a table for each
  if (!table) throw new RangeError(`Quella: no ISO table for ${bands} bands (5/15/30/31)`);
  return table;
}

// ── Value conversions ───────────────────────────────────────────────────────

export const QUELLA_RANGES = Object.freeze({
  eqGainDb: { min: -12, max: 12 },
  q: { min: 0.3, max: 15, default: 4.3 },
  shelfS: { min: 0.3, max: 2, default: 1 },
  freqHz: { min: 20, max: 20000 },
  volumeStep: { min: 0, max: 60, default: 60 },
  volumeDb: { min: -100, max: 0 },
  sensitivityDb: { min: -80, max: -20 },
  releaseS: { min: 1, max: 20 },
  mixRate: { min: 0, max: 100, default: 100 },
  sliderStepDb: 0.5,
});

const round1 = (x: number) => Math.round(x * 10) / 10;

export function volumeStepToDb(step: number): number {
  const s = Math.min(60, Math.max(0, Math.round(step)));
  if (s === 0) return -100;
  if (s <= 5) return round1(5 * s - 90);
  if (s <= 10) return round1(3 * (s - 5) - 65);
  if (s <= 20) return round1(2 * (s - 10) - 50);
  if (s <= 40) return round1(s - 50);
  return round1(0.5 * (s - 40) - 10);
}

export function volumeDbToStep(db: number): number {
  if (db > -10) return Math.min(60, Math.floor((db + 10) * 2 + 40.5));
  if (db > -30) return Math.floor(db + 50.5);
  if (db > -50) return Math.floor((db + 50) / 2 + 10.5);
  if (db > -65) return Math.floor((db + 65) / 3 + 5.5);
  if (db > -90) return Math.floor((db + 90) / 5 + 0.5);
  return 0;
}

export const delayMsToWire = (ms: number) => Math.round(ms * 1000);
export const delayWireToMs = (wire: number) => wire / 1000;
