/**
 * The device state of a Quella processor: immutable, replaced by every
 * reply that is folded into it, so that views can compare references.
 */
import {
  standardEqTarget,
  trimTarget,
  type CrossoverLeg,
  type QuellaCapabilities,
} from '@/devices/quella/model/catalogue';
import {
  parseAlias,
  parseBool,
  parseChannelList,
  parseCrossover,
  parseEqModeVector,
  parseGeneralRoute,
  parseInteger,
  parseLoudnessGain,
  parseNumber,
  parsePhase,
  parseRoute,
  parseValidConfig,
  parseVector,
  readDigitalChannel,
  readRtaSpeed,
  readSlot,
  type PresetEntry,
  type RouteEntry,
} from '@/devices/quella/protocol/replies';

export interface QuellaEq {
  gainDb: readonly number[];
  q: readonly number[];
  s: readonly number[];
  freqHz: readonly number[];
  type: readonly number[];
  bypass: boolean;
}

export interface QuellaLoudness {
  channelEnable: boolean;
  bandEnable: readonly boolean[];
  q: readonly number[];
  s: readonly number[];
  freqHz: readonly number[];
  type: readonly number[];
  /** Band gains per level 0..11. */
  gain: readonly (readonly number[])[];
}

export interface QuellaRouteSet {
  analog: readonly RouteEntry[];
  digital: readonly RouteEntry[];
}

export interface QuellaOutputState {
  alias: number;
  phase: 0 | 180;
  delayMs: number;
  mute: boolean;
  gainDb: number;
  eq: QuellaEq;
  highpass: CrossoverLeg;
  lowpass: CrossoverLeg;
  generalRoute: QuellaRouteSet;
  digitalOnlyRoute: readonly RouteEntry[];
  expertRoute: readonly RouteEntry[];
  expertDigitalOnly: readonly RouteEntry[];
}

export interface QuellaSignalSensing {
  releaseTimeS: number;
  sensitivityDb: number;
}

export type SignalKey = 'digital' | 'optical' | 'coaxial' | 'bluetooth' | 'player';

export interface QuellaDeviceState {
  chipId: string | null;
  mainVolumeDb: number | null;
  mainMute: boolean;
  operationMode: number;
  digitalRouteEnable: boolean;
  digitalSource: number;
  roadsterPreset: number | null;
  currentPreset: number | null;
  presets: readonly PresetEntry[];
  rkBypass: boolean;
  btVersion: string | null;
  signal: Readonly<Record<SignalKey, QuellaSignalSensing>>;
  outputs: readonly QuellaOutputState[];
  analogInputs: readonly { alias: number; phase: 0 | 180; gainDb: number; eq: QuellaEq; loudness: QuellaLoudness }[];
  digitalInputs: readonly { gainDb: number; eq: QuellaEq; loudness: QuellaLoudness }[];
  bluetoothInputs: readonly { gainDb: number }[];
  playerInputs: readonly { gainDb: number }[];
  expertS1: readonly { eq: QuellaEq; loudness: QuellaLoudness }[];
  expertS2: readonly { eq: QuellaEq; route: QuellaRouteSet; digitalOnly: readonly RouteEntry[] }[];
  rta: {
    mode: number;
    enable: boolean;
    speed: number | null;
    pinkNoiseGain: number;
    channelEnable: readonly boolean[];
    gain: readonly number[];
  };
  meters: { gainDetectEnable: boolean; input: readonly number[]; output: readonly number[] };
}

const EMPTY_EQ: QuellaEq = Object.freeze({ gainDb: [], q: [], s: [], freqHz: [], type: [], bypass: false });
const EMPTY_LOUDNESS: QuellaLoudness = Object.freeze({
  channelEnable: false,
  bandEnable: [],
  q: [],
  s: [],
  freqHz: [],
  type: [],
  gain: [],
});
const NO_ROUTE: QuellaRouteSet = Object.freeze({ analog: [], digital: [] });
const OFF = (freqHz: number): CrossoverLeg => ({ enabled: false, type: 2, slope: 0, freqHz });
const SENSING: QuellaSignalSensing = Object.freeze({ releaseTimeS: 5, sensitivityDb: -70 });

const fill = <T>(n: number, make: () => T): T[] => Array.from({ length: n }, make);

export function emptyDeviceState(caps: QuellaCapabilities): QuellaDeviceState {
  return {
    chipId: null,
    mainVolumeDb: null,
    mainMute: false,
    operationMode: 0,
    digitalRouteEnable: false,
    // Without a digital route the only digital source is Bluetooth.
    digitalSource: caps.hasDigitalRoute ? 0 : 2,
    roadsterPreset: null,
    currentPreset: null,
    presets: [],
    rkBypass: false,
    btVersion: null,
    signal: { digital: SENSING, optical: SENSING, coaxial: SENSING, bluetooth: SENSING, player: SENSING },
    outputs: fill(caps.outputs, () => ({
      alias: 0,
      phase: 0,
      delayMs: 0,
      mute: false,
      gainDb: 0,
      eq: EMPTY_EQ,
      highpass: OFF(20),
      lowpass: OFF(20000),
      generalRoute: NO_ROUTE,
      digitalOnlyRoute: [],
      expertRoute: [],
      expertDigitalOnly: [],
    })),
    analogInputs: fill(caps.analogInputs, () => ({
      alias: 0,
      phase: 0,
      gainDb: 0,
      eq: EMPTY_EQ,
      loudness: EMPTY_LOUDNESS,
    })),
    digitalInputs: fill(2, () => ({ gainDb: 0, eq: EMPTY_EQ, loudness: EMPTY_LOUDNESS })),
    bluetoothInputs: fill(2, () => ({ gainDb: 0 })),
    playerInputs: fill(caps.hasPlayer ? 2 : 0, () => ({ gainDb: 0 })),
    expertS1: fill(caps.expertS1Channels, () => ({ eq: EMPTY_EQ, loudness: EMPTY_LOUDNESS })),
    expertS2: fill(caps.expertS2Inputs, () => ({ eq: EMPTY_EQ, route: NO_ROUTE, digitalOnly: [] })),
    rta: { mode: 0, enable: false, speed: null, pinkNoiseGain: -20, channelEnable: [], gain: [] },
    meters: { gainDetectEnable: false, input: [], output: [] },
  };
}

// ── Fold ────────────────────────────────────────────────────────────────────

function at<T>(list: readonly T[], i: number, change: (item: T) => T): readonly T[] {
  if (i < 0 || i >= list.length) return list;
  const copy = list.slice();
  copy[i] = change(list[i]);
  return copy;
}

const EQ_FIELD: Record<string, keyof Omit<QuellaEq, 'bypass'>> = {
  eq: 'gainDb',
  q: 'q',
  s: 's',
  freq: 'freqHz',
  eq_mode: 'type',
};
const LOUDNESS_FIELD: Record<string, 'bandEnable' | 'q' | 's' | 'freqHz' | 'type'> = {
  enable: 'bandEnable',
  q: 'q',
  s: 's',
  freq: 'freqHz',
  mode: 'type',
};
const SIGNAL_KEYS: readonly SignalKey[] = ['digital', 'optical', 'coaxial', 'bluetooth', 'player'];

type S = QuellaDeviceState;
type ChannelItem = { eq: QuellaEq; loudness: QuellaLoudness };

/** Applies a change to the standard-EQ channel ch (analog inputs, then the two digital ones). */
function standardChannel(
  state: S,
  caps: QuellaCapabilities,
  ch: number,
  change: (item: ChannelItem) => ChannelItem,
): S {
  let target;
  try {
    target = standardEqTarget(caps.analogInputs, ch);
  } catch {
    return state;
  }
  if (target.kind === 'analog')
    return { ...state, analogInputs: at(state.analogInputs, target.index, (x) => ({ ...x, ...change(x) })) };
  return { ...state, digitalInputs: at(state.digitalInputs, target.index, (x) => ({ ...x, ...change(x) })) };
}

function expertS1Channel(state: S, ch: number, change: (item: ChannelItem) => ChannelItem): S {
  return { ...state, expertS1: at(state.expertS1, ch, (x) => ({ ...x, ...change(x) })) };
}

function eqOf(part: string, state: S, caps: QuellaCapabilities, ch: number, change: (eq: QuellaEq) => QuellaEq): S {
  switch (part) {
    case 'output':
      return { ...state, outputs: at(state.outputs, ch, (o) => ({ ...o, eq: change(o.eq) })) };
    case 'input':
      return standardChannel(state, caps, ch, (x) => ({ ...x, eq: change(x.eq) }));
    case 'expert_part1':
      return expertS1Channel(state, ch, (x) => ({ ...x, eq: change(x.eq) }));
    case 'expert_part2':
      return { ...state, expertS2: at(state.expertS2, ch, (x) => ({ ...x, eq: change(x.eq) })) };
  }
  return state;
}

function eachOutput<T>(
  state: S,
  key: string,
  data: string,
  parse: (k: string, t: string) => T,
  change: (o: QuellaOutputState, v: T) => QuellaOutputState,
): S {
  let outputs = state.outputs;
  for (const [ch, v] of parseChannelList(key, data, parse)) outputs = at(outputs, ch, (o) => change(o, v));
  return { ...state, outputs };
}

const numbersOf = (key: string, data: string) =>
  data.trim() === '' ? [] : data.split(',').map((v) => parseNumber(key, v));
const listValues = (key: string, data: string) =>
  parseChannelList(key, data, parseNumber)
    .sort((a, b) => a[0] - b[0])
    .map(([, v]) => v);

/**
 * Folds one `config` reply into the state. Returns the same state object
 * (and reports false) for keys it does not know.
 */
export function foldReply(state: S, caps: QuellaCapabilities, key: string, data: string): { state: S; known: boolean } {
  const next = fold(state, caps, key, data);
  return next === undefined ? { state, known: false } : { state: next, known: true };
}

function fold(state: S, caps: QuellaCapabilities, key: string, data: string): S | undefined {
  switch (key) {
    case 'CID':
      return { ...state, chipId: data };
    case 'bt_version':
      return { ...state, btVersion: data };
    case 'bluetooth_exist':
    case 'input_bypass_exist':
    case 'allpass_exist':
    case 'loudness_eq_exist':
      return state;
    case 'mainvolume':
      return { ...state, mainVolumeDb: parseNumber(key, data) };
    case 'mainmute':
      return { ...state, mainMute: parseBool(key, data) };
    case 'operation_mode':
      return { ...state, operationMode: parseInteger(key, data) };
    case 'digital_route_enable':
      return { ...state, digitalRouteEnable: parseBool(key, data) };
    case 'digital_channel':
      return { ...state, digitalSource: readDigitalChannel(parseInteger(key, data)) };
    case 'roadster_config':
      return { ...state, roadsterPreset: readSlot(parseInteger(key, data)) };
    case 'current_config':
      return { ...state, currentPreset: readSlot(parseInteger(key, data)) };
    case 'valid_config':
      return { ...state, presets: parseValidConfig(key, data) };
    case 'rk_bypass':
      return { ...state, rkBypass: parseBool(key, data) };
    case 'output_alias':
      return eachOutput(state, key, data, parseAlias, (o, alias) => ({ ...o, alias }));
    case 'output_phase':
      return eachOutput(state, key, data, parsePhase, (o, phase) => ({ ...o, phase }));
    case 'delay':
      return eachOutput(state, key, data, parseNumber, (o, us) => ({ ...o, delayMs: us / 1000 }));
    case 'mute':
      return eachOutput(
        state,
        key,
        data,
        (k, t) => parseBool(k, t, true),
        (o, mute) => ({ ...o, mute }),
      );
    case 'output_gain':
      return eachOutput(state, key, data, parseNumber, (o, gainDb) => ({ ...o, gainDb }));
    case 'bypass':
      return eachOutput(
        state,
        key,
        data,
        (k, t) => parseBool(k, t, true),
        (o, bypass) => ({ ...o, eq: { ...o.eq, bypass } }),
      );
    case 'lowpass':
      return eachOutput(state, key, data, parseCrossover, (o, lowpass) => ({ ...o, lowpass }));
    case 'highpass':
      return eachOutput(state, key, data, parseCrossover, (o, highpass) => ({ ...o, highpass }));
    case 'analog_input_alias': {
      let analogInputs = state.analogInputs;
      for (const [ch, alias] of parseChannelList(key, data, parseAlias))
        analogInputs = at(analogInputs, ch, (x) => ({ ...x, alias }));
      return { ...state, analogInputs };
    }
    case 'analog_input_phase': {
      let analogInputs = state.analogInputs;
      for (const [ch, phase] of parseChannelList(key, data, parsePhase))
        analogInputs = at(analogInputs, ch, (x) => ({ ...x, phase }));
      return { ...state, analogInputs };
    }
    case 'input_gain': {
      let s = state;
      for (const [ch, gainDb] of parseChannelList(key, data, parseNumber)) {
        const t = trimTarget(caps.analogInputs, ch);
        if (!t) continue;
        const list = (
          {
            analog: 'analogInputs',
            bluetooth: 'bluetoothInputs',
            digital: 'digitalInputs',
            player: 'playerInputs',
          } as const
        )[t.kind];
        s = { ...s, [list]: at(s[list] as readonly { gainDb: number }[], t.index, (x) => ({ ...x, gainDb })) };
      }
      return s;
    }
    case 'input_bypass': {
      let s = state;
      for (const [ch, bypass] of parseChannelList(key, data, (k, t) => parseBool(k, t, true))) {
        s = standardChannel(s, caps, ch, (x) => ({ ...x, eq: { ...x.eq, bypass } }));
      }
      return s;
    }
    case 'expert_part1_bypass':
    case 'expert_part2_bypass': {
      let s = state;
      for (const [ch, bypass] of parseChannelList(key, data, (k, t) => parseBool(k, t, true))) {
        s = eqOf(key === 'expert_part1_bypass' ? 'expert_part1' : 'expert_part2', s, caps, ch, (eq) => ({
          ...eq,
          bypass,
        }));
      }
      return s;
    }
    case 'general_route': {
      const r = parseGeneralRoute(key, data, caps.analogInputs);
      return {
        ...state,
        outputs: at(state.outputs, r.channel, (o) => ({
          ...o,
          generalRoute: { analog: r.analog, digital: r.digital },
        })),
      };
    }
    case 'digital_route':
    case 'expert_part2_general_route':
    case 'expert_part2_digital_route': {
      const r = parseRoute(key, data);
      const field = (
        {
          digital_route: 'digitalOnlyRoute',
          expert_part2_general_route: 'expertRoute',
          expert_part2_digital_route: 'expertDigitalOnly',
        } as const
      )[key];
      return { ...state, outputs: at(state.outputs, r.channel, (o) => ({ ...o, [field]: r.entries })) };
    }
    case 'expert_part1_general_route': {
      const r = parseGeneralRoute(key, data, caps.expertPart1AnalogInputs);
      return {
        ...state,
        expertS2: at(state.expertS2, r.channel, (x) => ({ ...x, route: { analog: r.analog, digital: r.digital } })),
      };
    }
    case 'expert_part1_digital_route': {
      const r = parseRoute(key, data);
      return { ...state, expertS2: at(state.expertS2, r.channel, (x) => ({ ...x, digitalOnly: r.entries })) };
    }
    case 'loudness_channel_enable':
    case 'expert_loudness_channel_enable': {
      let s = state;
      for (const [ch, on] of parseChannelList(key, data, (k, t) => parseBool(k, t, true))) {
        const change = (x: ChannelItem) => ({ ...x, loudness: { ...x.loudness, channelEnable: on } });
        s = key === 'loudness_channel_enable' ? standardChannel(s, caps, ch, change) : expertS1Channel(s, ch, change);
      }
      return s;
    }
    case 'input_detect_gain':
      return { ...state, meters: { ...state.meters, input: listValues(key, data) } };
    case 'output_detect_gain':
      return { ...state, meters: { ...state.meters, output: listValues(key, data) } };
    case 'gain_detect_enable':
      return { ...state, meters: { ...state.meters, gainDetectEnable: parseBool(key, data) } };
    case 'rta_model':
    case 'rta_mode':
      return { ...state, rta: { ...state.rta, mode: parseInteger(key, data) } };
    case 'rta_enable':
      return { ...state, rta: { ...state.rta, enable: parseBool(key, data) } };
    case 'rta_speed':
      return { ...state, rta: { ...state.rta, speed: readRtaSpeed(parseInteger(key, data)) } };
    case 'pink_noise_gain':
      return { ...state, rta: { ...state.rta, pinkNoiseGain: parseNumber(key, data) } };
    case 'rta_channel':
      return { ...state, rta: { ...state.rta, channelEnable: listValues(key, data).map((v) => v === 1) } };
    case 'rta_gain':
      return { ...state, rta: { ...state.rta, gain: numbersOf(key, data) } };
  }

  const signal = /^(digital|optical|coaxial|bluetooth|player)_(release_time|sensitivity)$/.exec(key);
  if (signal) {
    const src = signal[1] as SignalKey;
    const value = parseNumber(key, data);
    const field = signal[2] === 'release_time' ? 'releaseTimeS' : 'sensitivityDb';
    return { ...state, signal: { ...state.signal, [src]: { ...state.signal[src], [field]: value } } };
  }
  const eq = /^(output|input|expert_part1|expert_part2)_(eq|q|s|freq|eq_mode)$/.exec(key);
  if (eq) {
    const v = eq[2] === 'eq_mode' ? parseEqModeVector(key, data) : parseVector(key, data);
    return eqOf(eq[1], state, caps, v.channel, (x) => ({ ...x, [EQ_FIELD[eq[2]]]: v.values }));
  }
  const loud = /^(expert_)?loudness_eq_band_(enable|q|s|freq|mode|gain)$/.exec(key);
  if (loud) {
    const expert = !!loud[1];
    const apply = (s: S, ch: number, change: (l: QuellaLoudness) => QuellaLoudness) => {
      const c = (x: ChannelItem) => ({ ...x, loudness: change(x.loudness) });
      return expert ? expertS1Channel(s, ch, c) : standardChannel(s, caps, ch, c);
    };
    if (loud[2] === 'gain') {
      let s = state;
      for (const g of parseLoudnessGain(key, data)) {
        s = apply(s, g.channel, (l) => {
          const gain = l.gain.slice();
          while (gain.length <= g.level) gain.push([]);
          gain[g.level] = g.gains;
          return { ...l, gain };
        });
      }
      return s;
    }
    const v = loud[2] === 'mode' ? parseEqModeVector(key, data) : parseVector(key, data);
    const field = LOUDNESS_FIELD[loud[2]];
    return apply(state, v.channel, (l) => ({
      ...l,
      [field]: field === 'bandEnable' ? v.values.map((x) => x === 1) : v.values,
    }));
  }
  return undefined;
}

export { SIGNAL_KEYS };
