/**
 * The setup wizard's catalogues: speaker layouts per QZ model, vehicle cable
 * trees, analog input presets and the A2B role plan, with the rules that fit
 * a catalogue entry to the connected amplifier and find its texts.
 */
import { BridgeMode, DeviceModel, DeviceRole, InputSpeakerType, SpeakerType, getModelSpec } from '@/catalog';

export type CatalogueKey = 'qz_compact' | 'qz_grand';
export type AnalogType = 'highlevel' | 'rca';
export type A2bMode = 'standalone' | 'master' | 'slave';

export interface SpeakerChannel {
  speakerType: SpeakerType;
  bridged: BridgeMode;
}

export interface PreviewDot {
  x: number;
  y: number;
  color: string;
}

export interface LayoutPreset {
  id: string;
  title: string;
  desc: string;
  usedChannels: number;
  channels: SpeakerChannel[];
  dots: PreviewDot[];
  catalogue: CatalogueKey;
}

export interface CableTree {
  id: string;
  title: string;
  desc: string;
  brand?: string;
  analogType: AnalogType;
  inputs: InputSpeakerType[];
  outputs: SpeakerChannel[];
  /** Output index → analog input index → weight 1..100. */
  routing: Record<number, Record<number, number>>;
}

export interface InputPreset {
  id: string;
  title: string;
  desc: string;
  inputCount: number;
  signalTypes: InputSpeakerType[];
}

export type RoutingMap = Record<number, Record<number, number>>;

// ── Helpers to write the tables compactly ───────────────────────────────────

const SPEAKERS = new Set<string>(Object.values(SpeakerType));
const INPUT_TYPES = new Set<string>(Object.values(InputSpeakerType));

/** "WooferFL/1" → WooferFL First; "—" → NotConnected. */
function channel(text: string): SpeakerChannel {
  const [name, half] = text.split('/');
  const speakerType = SPEAKERS.has(name) ? (name as SpeakerType) : SpeakerType.NotConnected;
  const bridged = half === '1' ? BridgeMode.First : half === '2' ? BridgeMode.Second : BridgeMode.None;
  return { speakerType, bridged };
}

const channels = (list: string): SpeakerChannel[] => list.split(/,\s*/).map(channel);

const inputType = (name: string): InputSpeakerType =>
  INPUT_TYPES.has(name) ? (name as InputSpeakerType) : InputSpeakerType.NotConnected;
const inputsOf = (list: string): InputSpeakerType[] => list.split(/,\s*/).map(inputType);

/** "1←1:100, 5←3:50" (1-based) → routing map (0-based). */
function routes(list: string): RoutingMap {
  const map: RoutingMap = {};
  for (const cell of list.split(/,\s*/)) {
    const m = /^(\d+)←(\d+):(\d+)$/.exec(cell.trim());
    if (!m) continue;
    const out = Number(m[1]) - 1;
    (map[out] ??= {})[Number(m[2]) - 1] = Number(m[3]);
  }
  return map;
}

const oneToOne = (n: number): string => Array.from({ length: n }, (_, i) => `${i + 1}←${i + 1}:100`).join(', ');

// ── Speaker layout presets ──────────────────────────────────────────────────

const TW = '#e55';
const MID = '#5ae';
const WO = '#5c5';
const REAR = '#c8f';
const CTR = '#fff';
const SUB = '#fa0';

const pair = (y: number, color: string): PreviewDot[] => [
  { x: 18, y, color },
  { x: 82, y, color },
];
const twoSubs: PreviewDot[] = [
  { x: 42, y: 85, color: SUB },
  { x: 58, y: 85, color: SUB },
];
const monoSub: PreviewDot[] = [{ x: 50, y: 85, color: SUB }];
const rear: PreviewDot[] = pair(68, REAR);
const centre: PreviewDot[] = [{ x: 50, y: 12, color: CTR }];
const twoWay = [...pair(25, TW), ...pair(48, WO)];
const twoWayRear = [...pair(22, TW), ...pair(44, WO)];
const threeWay = [...pair(22, TW), ...pair(38, MID), ...pair(54, WO)];
const threeWayBridged = [...pair(20, TW), ...pair(34, MID), ...pair(48, WO), ...pair(56, WO)];

const DESC = {
  '2way-sub': '2-way active front stage with subwoofer',
  '2way-rear-sub': '2-way front, coaxial rear fill and subwoofer',
  '2way-rear-center-sub': '2-way front, rear fill, center and subwoofer',
  '3way-center-sub': '3-way front stage with center and subwoofer',
  '3way-rear-sub': '3-way front, coaxial rear fill and subwoofer',
};

type LayoutRow = Omit<LayoutPreset, 'catalogue' | 'channels'> & { channels: string };

const LAYOUT_ROWS: Record<CatalogueKey, LayoutRow[]> = {
  qz_compact: [
    {
      id: '2way-sub',
      title: '2-WAY + SUB',
      desc: DESC['2way-sub'],
      usedChannels: 6,
      channels: 'TweeterFL, TweeterFR, WooferFL, WooferFR, —, —, SubRear, SubRear',
      dots: [...twoWay, ...twoSubs],
    },
    {
      id: '2way-rear-sub',
      title: '2-WAY + REAR + SUB',
      desc: DESC['2way-rear-sub'],
      usedChannels: 8,
      channels: 'TweeterFL, TweeterFR, WooferFL, WooferFR, CoaxialRL, CoaxialRR, SubRear, SubRear',
      dots: [...twoWayRear, ...rear, ...twoSubs],
    },
    {
      id: '3way-sub',
      title: '3-WAY + SUB',
      desc: '3-way fully active front stage with subwoofer (QZ Compact lacks the headroom for bridged woofers — use the QZ Grand layout for that)',
      usedChannels: 8,
      channels: 'TweeterFL, TweeterFR, MidrangeFL, MidrangeFR, WooferFL, WooferFR, SubRear, SubRear',
      dots: [...threeWay, ...twoSubs],
    },
    {
      id: '3way-mono-sub',
      title: '3-WAY + MONO SUB',
      desc: '3-way fully active front stage with one mono subwoofer on the last output',
      usedChannels: 7,
      channels: 'TweeterFL, TweeterFR, MidrangeFL, MidrangeFR, WooferFL, WooferFR, —, SubMono',
      dots: [...threeWay, ...monoSub],
    },
  ],
  qz_grand: [
    {
      id: '2way-sub',
      title: '2-WAY + SUB',
      desc: DESC['2way-sub'],
      usedChannels: 6,
      channels: 'TweeterFL, TweeterFR, WooferFL, WooferFR, —, —, —, —, —, —, SubRear, SubRear',
      dots: [...twoWay, ...twoSubs],
    },
    {
      id: '2way-rear-sub',
      title: '2-WAY + REAR + SUB',
      desc: DESC['2way-rear-sub'],
      usedChannels: 8,
      channels: 'TweeterFL, TweeterFR, WooferFL, WooferFR, CoaxialRL, CoaxialRR, —, —, —, —, SubRear, SubRear',
      dots: [...twoWayRear, ...rear, ...twoSubs],
    },
    {
      id: '2way-rear-center-sub',
      title: '2-WAY + REAR + CTR + SUB',
      desc: DESC['2way-rear-center-sub'],
      usedChannels: 10,
      channels:
        'TweeterFL, TweeterFR, WooferFL, WooferFR, CoaxialRL, CoaxialRR, CoaxialRureri, —, —, —, SubRear, SubRear',
      dots: [...twoWayRear, ...rear, ...centre, ...twoSubs],
    },
    {
      id: '3way-sub',
      title: '3-WAY + SUB',
      desc: '3-way front stage with bridged woofers and subwoofer',
      usedChannels: 10,
      channels:
        'TweeterFL, TweeterFR, MidrangeFL, MidrangeFR, WooferFL/1, WooferFL/2, WooferFR/2, WooferFR/1, —, —, SubRear, SubRear',
      dots: [...threeWayBridged, ...twoSubs],
    },
    {
      id: '3way-mono-sub',
      title: '3-WAY + MONO SUB',
      desc: '3-way front stage with bridged woofers and one mono subwoofer on the last output',
      usedChannels: 9,
      channels:
        'TweeterFL, TweeterFR, MidrangeFL, MidrangeFR, WooferFL/1, WooferFL/2, WooferFR/2, WooferFR/1, —, —, —, SubMono',
      dots: [...threeWayBridged, ...monoSub],
    },
    {
      id: '3way-center-sub',
      title: '3-WAY + RURERI + SUB',
      desc: DESC['3way-center-sub'],
      usedChannels: 10,
      channels:
        'TweeterFL, TweeterFR, MidrangeFL, MidrangeFR, WooferFL, WooferFR, CoaxialRureri, —, —, —, SubRear, SubRear',
      dots: [...threeWay, ...centre, ...twoSubs],
    },
    {
      id: '3way-rear-sub',
      title: '3-WAY + REAR + SUB',
      desc: DESC['3way-rear-sub'],
      usedChannels: 10,
      channels:
        'TweeterFL, TweeterFR, MidrangeFL, MidrangeFR, WooferFL, WooferFR, CoaxialRL, CoaxialRR, —, —, SubRear, SubRear',
      dots: [...threeWay, ...rear, ...twoSubs],
    },
  ],
};

export const SPEAKER_LAYOUT_PRESETS: Readonly<Record<CatalogueKey, readonly LayoutPreset[]>> = {
  qz_compact: LAYOUT_ROWS.qz_compact.map((r) => ({ ...r, channels: channels(r.channels), catalogue: 'qz_compact' })),
  qz_grand: LAYOUT_ROWS.qz_grand.map((r) => ({ ...r, channels: channels(r.channels), catalogue: 'qz_grand' })),
};

/** The catalogue of a model: its lower-case enum name, else the QZ Grand's. */
export function catalogueOf(model: DeviceModel | number): CatalogueKey {
  const name = (DeviceModel[model as DeviceModel] ?? '').toLowerCase();
  return name === 'qz_compact' ? 'qz_compact' : 'qz_grand';
}

export const layoutPresetsOf = (model: DeviceModel | number): readonly LayoutPreset[] =>
  SPEAKER_LAYOUT_PRESETS[catalogueOf(model)];

// ── Cable trees ─────────────────────────────────────────────────────────────

/** A cable tree as the catalogue may hold it, before normalising. */
export interface RawCableTree {
  id?: string;
  title?: string;
  desc?: string;
  brand?: string;
  analogType?: string;
  inputs?: ReadonlyArray<string | null | undefined>;
  outputs?: ReadonlyArray<{ speakerType?: string | null; bridged?: string | null }>;
  routing?: unknown;
}

function normaliseRouting(raw: unknown): RoutingMap {
  const map: RoutingMap = {};
  const entries = (value: unknown): Array<[string, unknown]> =>
    Array.isArray(value)
      ? value.map((v, i) => [String(i), v])
      : value && typeof value === 'object'
        ? Object.entries(value)
        : [];
  for (const [outKey, row] of entries(raw)) {
    const out = Number(outKey);
    if (!Number.isInteger(out) || out < 0) continue;
    for (const [inKey, weight] of entries(row)) {
      const input = Number(inKey);
      if (!Number.isInteger(input) || input < 0 || typeof weight !== 'number' || !Number.isFinite(weight)) continue;
      const w = Math.min(100, Math.round(weight));
      if (w <= 0) continue;
      (map[out] ??= {})[input] = w;
    }
  }
  return map;
}

/** Normalises catalogue records: records without an id are dropped, every field takes its default. */
export function normaliseCableTrees(raw: readonly RawCableTree[]): CableTree[] {
  const out: CableTree[] = [];
  for (const r of raw) {
    const id = typeof r.id === 'string' ? r.id.trim() : '';
    if (!id) continue;
    out.push({
      id,
      title: r.title || id,
      desc: r.desc ?? '',
      ...(r.brand ? { brand: r.brand } : {}),
      analogType: r.analogType === 'rca' ? 'rca' : 'highlevel',
      inputs: (r.inputs ?? []).map((n) => inputType(n ?? '')),
      outputs: (r.outputs ?? []).map((o) => ({
        speakerType: SPEAKERS.has(o.speakerType ?? '') ? (o.speakerType as SpeakerType) : SpeakerType.NotConnected,
        bridged:
          o.bridged === BridgeMode.First || o.bridged === BridgeMode.Second
            ? (o.bridged as BridgeMode)
            : BridgeMode.None,
      })),
      routing: normaliseRouting(r.routing),
    });
  }
  return out;
}

const tree = (
  id: string,
  title: string,
  brand: string,
  inputs: string,
  outputs: string,
  routing: string,
): RawCableTree => ({
  id,
  title,
  brand,
  analogType: 'highlevel',
  inputs: inputsOf(inputs),
  outputs: channels(outputs),
  routing: routes(routing),
});

const CABLE_DESC: Record<string, string> = {
  'HXC676-10': 'Plug & play wiring harness for several BMW models with HiFi sound system (Option 676).',
  HXCASD:
    'Plug & play wiring harness for BMW vehicles with a standard sound system and ASD (Active Sound Design module).',
  HXCISO: 'Plug & play wiring harness for vehicles with an ISO radio connector for connecting QZ amplifiers.',
  HXCMBASD:
    'Plug & play wiring harness for Mercedes-Benz vehicles with standard sound system and ASD (Active Sound Design module).',
  HXCMBUR9: 'Plug & play wiring harness for Mercedes-Benz vehicles with Burmester sound system.',
  HXCMBUX: 'Plug & play wiring harness for Mercedes-Benz vehicles with the MBUX sound system.',
  HXCMQS:
    'Plug & play wiring harness for VAG group vehicles (VW, Audi, Seat, Skoda) with an MQS Quadlock audio output on the factory radio.',
  HXCQL1:
    'Plug & play wiring harness for vehicles in the VAG group (VW, Audi, Seat, Skoda) with a 52-pin Power Quadlock connector. Allows connection of the QZ Grand or, alternatively, via an integrated loop, the 4-channel connection of a QZ Compact.',
  HXCRAM:
    'Plug & play wiring harness for BMW audio systems with RAM (Receiver Audio Module) from mid-2019 onward. Compatible with the factory-installed standard and hi-fi audio systems.',
  HXCRAMHK:
    'Plug & play wiring harness for BMW vehicles equipped with RAM (Receiver Audio Module) and Harman Kardon sound system, model year 2019 and later. Compatible with the factory-installed Harman Kardon sound system.',
  HXCTESLA: 'Plug & play wiring harness for the Tesla Model 3 and Model Y for connecting the QZ amplifiers.',
  HXCTRYZ:
    'Plug & play wiring harness for the Tesla Model 3 and Model Y with the Ryzen chipset (facelift) for connecting the QZ amplifiers.',
  HXCMBUX9: 'Plug & play wiring harness for Mercedes-Benz vehicles with the Burmester sound system combined with MBUX.',
};
CABLE_DESC.HXCQL1_4 = CABLE_DESC.HXCQL1;

const FR4 = 'FullRangeL, FullRangeR, FullRangeRL, FullRangeRR';
const CO4 = 'ComponentFL, ComponentFR, ComponentRL, ComponentRR';
const TESLA_IN = `${FR4}, WooferL, WooferR, FullRangeRureri`;
const TESLA_OUT = `${CO4}, WooferFL, WooferFR, ComponentRureri`;

const RAW_TREES: Record<CatalogueKey, RawCableTree[]> = {
  qz_grand: [
    tree(
      'HXC676-10',
      'HXC676-10',
      'BMW',
      FR4,
      `${CO4}, WooferFL, WooferFR, ComponentRureri`,
      '1←1:100, 2←2:100, 3←3:100, 4←4:100, 5←1:50, 5←3:50, 6←2:50, 6←4:50, 7←1:50, 7←2:50',
    ),
    tree(
      'HXCASD',
      'HXC-ASD',
      'BMW',
      `${FR4}, WooferL, WooferR`,
      CO4,
      '1←1:50, 1←5:50, 2←2:50, 2←6:50, 3←3:100, 4←4:100',
    ),
    tree('HXCISO', 'HXC-ISO', 'ISO', FR4, CO4, oneToOne(4)),
    tree(
      'HXCMBASD',
      'HXC-MBASD',
      'Mercedes-Benz',
      `${FR4}, —, —, —, —, —, SubMono`,
      CO4,
      '1←1:50, 1←10:50, 2←2:50, 2←10:50, 3←3:50, 3←10:50, 4←4:50, 4←10:50',
    ),
    tree(
      'HXCMBUR9',
      'HXC-MBUR9',
      'Mercedes-Benz',
      `${FR4}, ComponentRL, ComponentRR, WooferL, WooferR, —, FullRangeRureri`,
      `${CO4}, ComponentRL, ComponentRR, ComponentRureri, —, WooferFL, WooferFR`,
      '1←1:100, 2←2:100, 3←3:100, 4←4:100, 5←5:100, 6←6:100, 7←10:100, 9←7:100, 10←8:100',
    ),
    tree(
      'HXCMBUX',
      'HXC-MBUX',
      'Mercedes-Benz',
      `${FR4}, —, —, —, —, SubMono`,
      `${CO4}, WooferFL, WooferFR, ComponentRureri`,
      '1←1:100, 2←2:100, 3←3:100, 4←4:100, 5←9:100, 6←9:100, 7←1:50, 7←2:50',
    ),
    tree('HXCMQS', 'HXC-MQS', 'VAG', FR4, CO4, oneToOne(4)),
    tree(
      'HXCQL1',
      'HXC-QL1 QZ-G',
      'VAG',
      `${FR4}, SubMono, FullRangeRureri`,
      `${CO4}, SubMono, ComponentRureri`,
      oneToOne(6),
    ),
    tree('HXCRAM', 'HXC-RAM', 'BMW', `${FR4}, SubL, SubR, FullRangeRureri`, TESLA_OUT, oneToOne(7)),
    tree(
      'HXCRAMHK',
      'HXC-RAM-HK',
      'BMW',
      `${FR4}, ComponentRL, ComponentRR, SubL, SubR, ComponentRureri`,
      `${CO4}, ComponentRL, ComponentRR, ComponentRureri, —, WooferFL, WooferFR`,
      `${oneToOne(6)}, 7←9:100, 9←7:100, 10←8:100`,
    ),
    tree('HXCTESLA', 'HXC-TESLA', 'Tesla', TESLA_IN, TESLA_OUT, oneToOne(7)),
    tree('HXCTRYZ', 'HXC-TRYZ', 'Tesla', TESLA_IN, TESLA_OUT, oneToOne(7)),
    // Carried as the harness maker lists it: input 9 repeats FullRangeRR, and outputs 8 to 10 are routed
    // although the harness leaves them unconnected.
    tree(
      'HXCMBUX9',
      'HXC-MBUX9',
      'Mercedes-Benz',
      `${FR4}, ComponentRL, ComponentRR, WooferL, WooferR, FullRangeRR, ComponentRureri`,
      `${CO4}, ComponentRL, ComponentRR, FullRangeRureri`,
      `${oneToOne(6)}, 7←10:100, 8←9:100, 9←7:100, 10←8:100`,
    ),
  ],
  qz_compact: [
    tree(
      'HXCASD',
      'HXC-ASD',
      'BMW',
      `${FR4}, WooferL, WooferR`,
      'FullRangeFL, FullRangeFR, ComponentRL, ComponentRR, WooferFL, WooferFR',
      oneToOne(6),
    ),
    tree('HXCISO', 'HXC-ISO', 'ISO', FR4, CO4, oneToOne(4)),
    tree(
      'HXCMBASD',
      'HXC-MBASD',
      'Mercedes-Benz',
      `${FR4}, —, SubMono`,
      CO4,
      '1←1:50, 1←6:50, 2←2:50, 2←6:50, 3←3:50, 3←6:50, 4←4:50, 4←6:50',
    ),
    tree('HXCMQS', 'HXC-MQS', 'VAG', FR4, CO4, oneToOne(4)),
    tree('HXCQL1_4', 'HXC-QL1 QZ-C', 'VAG', FR4, CO4, oneToOne(4)),
  ],
};

export const CABLE_TREE_PRESETS: Readonly<Record<CatalogueKey, readonly CableTree[]>> = {
  qz_grand: normaliseCableTrees(RAW_TREES.qz_grand.map((t) => ({ ...t, desc: CABLE_DESC[t.id ?? ''] ?? '' }))),
  qz_compact: normaliseCableTrees(RAW_TREES.qz_compact.map((t) => ({ ...t, desc: CABLE_DESC[t.id ?? ''] ?? '' }))),
};

export const cableTreesOf = (model: DeviceModel | number): readonly CableTree[] =>
  CABLE_TREE_PRESETS[catalogueOf(model)];

export const connectedInputCount = (t: CableTree): number =>
  t.inputs.filter((i) => i !== InputSpeakerType.NotConnected).length;
export const connectedOutputCount = (t: CableTree): number =>
  t.outputs.filter((o) => o.speakerType !== SpeakerType.NotConnected).length;

/** The trees whose connected inputs and outputs fit the amplifier's visible channels. */
export const cableTreesFor = (model: DeviceModel | number, analogInputs: number, outputs: number): CableTree[] =>
  cableTreesOf(model).filter((t) => connectedInputCount(t) <= analogInputs && connectedOutputCount(t) <= outputs);

export interface Route {
  output: number;
  input: number;
  weight: number;
}

/** The routed cells of a map, sorted by output then input. */
export function routesOf(routing: RoutingMap): Route[] {
  const out: Route[] = [];
  for (const [o, row] of Object.entries(routing))
    for (const [i, w] of Object.entries(row ?? {})) {
      const output = Number(o);
      const input = Number(i);
      if (Number.isInteger(output) && Number.isInteger(input) && typeof w === 'number' && w > 0)
        out.push({ output, input, weight: w });
    }
  return out.sort((a, b) => a.output - b.output || a.input - b.input);
}

export interface ConvertedTree {
  id: string;
  analogType: AnalogType;
  inputLabels: Array<InputSpeakerType | null>;
  speakerChannels: SpeakerChannel[];
  routingMatrix: RoutingMap | null;
}

/** A tree as the amplifier can take it: its first inputs and outputs, and the routes inside both. */
export function convertCableTree(t: CableTree, analogInputs: number, outputs: number): ConvertedTree {
  const inputLabels = Array.from({ length: analogInputs }, (_, i) => {
    const type = t.inputs[i] ?? InputSpeakerType.NotConnected;
    return type === InputSpeakerType.NotConnected ? null : type;
  });
  const speakerChannels = Array.from({ length: outputs }, (_, i) => {
    const o = t.outputs[i];
    if (!o || o.speakerType === SpeakerType.NotConnected)
      return { speakerType: SpeakerType.NotConnected, bridged: BridgeMode.None };
    return { ...o };
  });
  let routingMatrix: RoutingMap | null = null;
  for (const r of routesOf(t.routing)) {
    if (r.output >= outputs || r.input >= analogInputs) continue;
    ((routingMatrix ??= {})[r.output] ??= {})[r.input] = r.weight;
  }
  return { id: t.id, analogType: t.analogType, inputLabels, speakerChannels, routingMatrix };
}

/** Each brand once in first-seen order, "ISO" last. */
export function brandsOf(trees: readonly CableTree[]): string[] {
  const seen: string[] = [];
  for (const t of trees) if (t.brand && !seen.includes(t.brand)) seen.push(t.brand);
  return [...seen.filter((b) => b !== 'ISO'), ...seen.filter((b) => b === 'ISO')];
}

// ── Fitting a layout to the amplifier ───────────────────────────────────────

const isFree = (c: SpeakerChannel | undefined): boolean =>
  !!c && c.speakerType === SpeakerType.NotConnected && c.bridged === BridgeMode.None;

/**
 * Fits a layout's channels to an amplifier with `outputCount` outputs and the
 * given locked outputs: entries beyond the count or on a locked output move to
 * the first free output. Null when a bridged entry would have to move or no
 * output is free: the layout is then not offered.
 */
export function fitLayout(
  source: readonly SpeakerChannel[],
  outputCount: number,
  locked: ReadonlySet<number> = new Set(),
): SpeakerChannel[] | null {
  const size = Math.max(outputCount, source.length);
  const out: SpeakerChannel[] = Array.from({ length: size }, (_, i) =>
    source[i] ? { ...source[i] } : { speakerType: SpeakerType.NotConnected, bridged: BridgeMode.None },
  );
  for (let i = 0; i < size; i++) {
    const c = out[i];
    if (c.speakerType === SpeakerType.NotConnected) continue;
    if (i < outputCount && !locked.has(i)) continue;
    if (c.bridged !== BridgeMode.None) return null;
    const target = out.findIndex((o, k) => k < outputCount && !locked.has(k) && isFree(o));
    if (target < 0) return null;
    out[target] = { ...c };
    out[i] = { speakerType: SpeakerType.NotConnected, bridged: BridgeMode.None };
  }
  return out.slice(0, outputCount);
}

/** The model's A2B bus outputs, locked when the wizard sets the amplifier up as master. */
export function lockedOutputs(model: DeviceModel | number, mode: A2bMode | null | undefined): Set<number> {
  if (mode !== 'master') return new Set();
  return new Set(getModelSpec(model).a2b?.outputIndices ?? []);
}

export interface FittedLayout {
  preset: LayoutPreset;
  channels: SpeakerChannel[];
}

export function fittedLayouts(model: DeviceModel | number, outputCount: number, mode: A2bMode | null): FittedLayout[] {
  const locked = lockedOutputs(model, mode);
  const out: FittedLayout[] = [];
  for (const preset of layoutPresetsOf(model)) {
    const fitted = fitLayout(preset.channels, outputCount, locked);
    if (fitted) out.push({ preset, channels: fitted });
  }
  return out;
}

// ── Input presets ───────────────────────────────────────────────────────────

const inputPreset = (id: string, title: string, desc: string, types: string): InputPreset => {
  const signalTypes = inputsOf(types);
  return { id, title, desc, inputCount: signalTypes.length, signalTypes };
};

const IP = {
  front: inputPreset('front', 'FRONT L/R', 'Full range front stereo', 'FullRangeL, FullRangeR'),
  frontRear: inputPreset('front-rear', 'FRONT + REAR', 'Full range front and rear stereo', FR4),
  frontSub: inputPreset(
    'front-sub',
    'FRONT + SUB',
    'Full range front + sub stereo',
    'FullRangeL, FullRangeR, SubL, SubR',
  ),
  frontRearSub: inputPreset(
    'front-rear-sub',
    'FRONT + REAR + SUB',
    'Full range front, rear and sub stereo',
    `${FR4}, SubL, SubR`,
  ),
  twoWay: inputPreset('2way', '2-WAY FRONT', 'TW + WO stereo', 'TweeterL, TweeterR, WooferL, WooferR'),
  twoWayRear: inputPreset(
    '2way-rear',
    '2-WAY FRONT + REAR',
    'TW + WO front, full range rear',
    'TweeterL, TweeterR, WooferL, WooferR, FullRangeRL, FullRangeRR',
  ),
  componentWoofer: inputPreset(
    'component-woofer',
    'HT/MT + WOOFER',
    'Passive 2-way (HT/MT) + woofer stereo',
    'ComponentL, ComponentR, WooferL, WooferR',
  ),
  threeWay: inputPreset(
    '3way',
    '3-WAY ACTIVE',
    'HT + MT + WO stereo',
    'TweeterL, TweeterR, MidrangeL, MidrangeR, WooferL, WooferR',
  ),
  threeWayRear: inputPreset(
    '3way-rear',
    '3-WAY + REAR',
    '3-way front, full range rear',
    'TweeterL, TweeterR, MidrangeL, MidrangeR, WooferL, WooferR, FullRangeRL, FullRangeRR',
  ),
  threeWaySub: inputPreset(
    '3way-sub',
    '3-WAY + SUB',
    'HT + MT + WO + sub stereo',
    'TweeterL, TweeterR, MidrangeL, MidrangeR, WooferL, WooferR, SubL, SubR',
  ),
};

export const INPUT_PRESETS: Readonly<Record<AnalogType, readonly InputPreset[]>> = {
  highlevel: [
    IP.front,
    IP.frontRear,
    IP.frontSub,
    IP.frontRearSub,
    IP.twoWay,
    IP.twoWayRear,
    IP.componentWoofer,
    IP.threeWay,
    IP.threeWayRear,
  ],
  rca: [IP.front, IP.frontRear, IP.frontSub, IP.frontRearSub, IP.threeWay, IP.threeWaySub],
};

/** The largest channel count of an analog path. */
export const ANALOG_PATH_MAX: Readonly<Record<AnalogType, number>> = { highlevel: 10, rca: 8 };

export const usableAnalogChannels = (type: AnalogType, visibleAnalogInputs: number): number =>
  Math.max(0, Math.min(ANALOG_PATH_MAX[type], visibleAnalogInputs));

export const inputPresetsFor = (type: AnalogType, visibleAnalogInputs: number): InputPreset[] =>
  INPUT_PRESETS[type].filter((p) => p.inputCount <= usableAnalogChannels(type, visibleAnalogInputs));

// ── Texts of catalogue entries ──────────────────────────────────────────────

export type TextLookup = {
  /** The English text the table holds under a key, or undefined. */
  english(key: string): string | undefined;
  /** The current language's text of a key. */
  current(key: string): string;
};

/** A record's built-in English text, or the current language's when the table holds the same English text under one of the keys. */
export function catalogueText(builtIn: string, keys: readonly string[], lookup: TextLookup): string {
  for (const key of keys) if (lookup.english(key) === builtIn) return lookup.current(key);
  return builtIn;
}

export const layoutTextKeys = (p: LayoutPreset, field: 'title' | 'desc'): string[] => [
  `wizard.layout.${p.id}.${p.catalogue}.${field}`,
  `wizard.layout.${p.id}.${field}`,
];
export const inputPresetTextKeys = (p: InputPreset, field: 'title' | 'desc'): string[] => [
  `wizard.cablePreset.${p.id}.${field}`,
];
export const cableTreeDescKeys = (t: CableTree): string[] => [`wizard.cableTree.${t.id}.desc`];

// ── A2B role plan ───────────────────────────────────────────────────────────

export const A2B_ROLES: readonly A2bMode[] = ['standalone', 'master', 'slave'];

export const A2B_ROLE_KEYS: Readonly<Record<A2bMode, { label: string; desc: string }>> = {
  standalone: { label: 'wizard.a2bRole.standalone', desc: 'wizard.a2bRole.standaloneDesc' },
  master: { label: 'wizard.a2bRole.master', desc: 'wizard.a2bRole.masterDesc' },
  slave: { label: 'wizard.a2bRole.slave', desc: 'wizard.a2bRole.slaveDesc' },
};

export function a2bModeOfRole(role: DeviceRole | string | null | undefined): A2bMode {
  if (role === DeviceRole.Master) return 'master';
  if (role === DeviceRole.Slave) return 'slave';
  return 'standalone';
}

export interface A2bChainInfo {
  liveRole: A2bMode;
  slaveCount: number;
  linkActive: boolean;
  busOutputs: number[];
}

/** Chain facts of an engine: the live role, slaves seen on the bus (master reached directly), link state, bus outputs. */
export function readA2bChainInfo(input: {
  role: DeviceRole | string;
  model: DeviceModel | number;
  direct: boolean;
  reportedSlaves: number;
  attachedSlaves: number;
  linkActive: boolean;
}): A2bChainInfo {
  const liveRole = a2bModeOfRole(input.role);
  const slaveCount = liveRole === 'master' && input.direct ? Math.max(input.reportedSlaves, input.attachedSlaves) : 0;
  return {
    liveRole,
    slaveCount,
    linkActive: input.linkActive,
    busOutputs: [...(getModelSpec(input.model).a2b?.outputIndices ?? [])],
  };
}

export interface RoleWarning {
  id: 'reboot' | 'slavesGoSilent' | 'secondMaster' | 'noMaster' | 'busPair';
  key: string;
  params?: Record<string, number>;
}

export function a2bRoleWarnings(target: A2bMode, info: A2bChainInfo): RoleWarning[] {
  if (target === info.liveRole) return [];
  const out: RoleWarning[] = [{ id: 'reboot', key: 'wizard.a2bRole.warn.reboot' }];
  if (info.liveRole === 'master' && info.slaveCount > 0)
    out.push({ id: 'slavesGoSilent', key: 'wizard.a2bRole.warn.slavesGoSilent', params: { count: info.slaveCount } });
  if (target === 'master' && info.liveRole === 'slave' && info.linkActive)
    out.push({ id: 'secondMaster', key: 'wizard.a2bRole.warn.secondMaster' });
  if (target === 'slave') out.push({ id: 'noMaster', key: 'wizard.a2bRole.warn.noMaster' });
  if (target === 'master' && info.busOutputs.length >= 2)
    out.push({
      id: 'busPair',
      key: 'wizard.a2bRole.warn.busPair',
      params: { a: info.busOutputs[0] + 1, b: info.busOutputs[1] + 1 },
    });
  return out;
}

export type RoleLock = 'node' | 'host';
export const READ_ONLY_ROLE_KEYS: Readonly<Record<RoleLock, string>> = {
  node: 'wizard.a2bRole.readOnly',
  host: 'wizard.a2bRole.readOnlyHost',
};
