/** QZ channel lists with their labels, the generic input labels of routing columns, and the analog input type. */
import type { QzEngineEventName } from '@/devices/zuno/qz/dspEngine/events';
import { BridgeMode, DeviceRole, InputType, SpeakerType, getModelSpec, type ModelSpec } from '@/catalog';
import { deriveOutputLabels, outputLabelFor } from '@/dsp';
import { i18n } from '@/i18n';
import {
  type AnalogInputTypeModel,
  type ChannelDescriptor,
  type ChannelDirection,
  type ChannelModel,
  PendingWrite,
} from '@/models';
import type { InputChannel, OutputChannel, QzDeviceState } from '@/devices/zuno/qz/dspEngine/state';
import { onEvents, qzWrite, type QzEngine, type Translate } from './common';

export const ANALOG_INPUT_COUNT = 10;

const translate: Translate = (key, params) => i18n.t(key, params ?? {}) as string;

const STORED_INPUT_LABELS: Readonly<Record<string, string>> = {
  'FRONT L': 'inputLabel.frontL',
  'FRONT R': 'inputLabel.frontR',
  'REAR L': 'inputLabel.rearL',
  'REAR R': 'inputLabel.rearR',
  RURERI: 'app.inputLabel.rureri',
};

const isDigital = (ch: InputChannel | undefined, index: number): boolean =>
  ch ? ch.inputType === InputType.Digital : index >= ANALOG_INPUT_COUNT;

/** Inputs 9 and 10 carry the A2B link on a slave. */
export const A2B_LINK_ANALOG_INPUTS: ReadonlySet<number> = new Set([8, 9]);

const isSlave = (s: Pick<QzDeviceState, 'role'>): boolean => s.role === DeviceRole.Slave;

/** The model's A2B input indices when the amplifier is a slave, else none. */
export function slaveA2bInputs(s: Pick<QzDeviceState, 'role' | 'model'>): ReadonlySet<number> {
  return new Set(isSlave(s) ? (getModelSpec(s.model).a2b?.inputIndices ?? []) : []);
}

/** An input that exists on this model: analog within the analog count (not the A2B link inputs of a slave), digital within the digital count. */
export function inputAvailable(
  s: Pick<QzDeviceState, 'role' | 'model' | 'inputChannels'>,
  index: number,
  spec: ModelSpec = getModelSpec(s.model),
): boolean {
  const ch = s.inputChannels[index];
  if (isDigital(ch, index)) return index - ANALOG_INPUT_COUNT < spec.digitalInputs.count;
  if (isSlave(s) && A2B_LINK_ANALOG_INPUTS.has(index)) return false;
  return index < spec.analogInputs.count;
}

/** A label that is the display text of an input signal type ("FullRange L", "Digital R", or "FullRangeL" as harness lists write it). */
const SIGNAL_TYPE_LABEL = /^(Tweeter|Midrange|Woofer|FullRange|Component|Sub|Aux|Digital) ?(Rureri|RL|RR|L|R|Mono)?$/;

/** A stored label that names a signal type, in the page's language; null for any other label. */
export function signalTypeLabel(stored: string, t: Translate): string | null {
  const signal = SIGNAL_TYPE_LABEL.exec(stored);
  return signal ? `${t(`app.inputSignal.${signal[1].toLowerCase()}`)} ${signal[2] ?? ''}`.trim() : null;
}

/**
 * The generic label of an input for routing columns: A2B inputs of a slave
 * "A2B IN L/R"; a stored label that is empty or "CH {n}" ("digital l/r" for
 * digital inputs) becomes "IN {n}" or "DIG L"/"DIG R".
 */
export function genericInputLabel(
  s: Pick<QzDeviceState, 'role' | 'model' | 'inputChannels'>,
  index: number,
  t: Translate = translate,
): string {
  const a2b = [...slaveA2bInputs(s)];
  const at = a2b.indexOf(index);
  if (at >= 0) return at % 2 === 0 ? 'A2B IN L' : 'A2B IN R';
  const ch = s.inputChannels[index];
  const stored = (ch?.label ?? '').trim();
  const digital = isDigital(ch, index);
  const generic = stored === '' || /^CH \d+$/i.test(stored) || (digital && /^digital [lr]$/i.test(stored));
  if (!generic) return signalTypeLabel(stored, t) ?? stored;
  if (digital) return (index - ANALOG_INPUT_COUNT) % 2 === 0 ? 'DIG L' : 'DIG R';
  return `IN ${index + 1}`;
}

/** The display label of an input: its stored label translated, else "CH {n}". */
export function inputLabel(ch: InputChannel | undefined, index: number, t: Translate = translate): string {
  const stored = (ch?.label ?? '').trim();
  if (stored === '') return `CH ${index + 1}`;
  const key = STORED_INPUT_LABELS[stored.toUpperCase()];
  if (key) return t(key);
  return signalTypeLabel(stored, t) ?? stored;
}

const isParallelPair = (outputs: readonly OutputChannel[], even: number): boolean => {
  const a = outputs[even]?.bridged;
  const b = outputs[even + 1]?.bridged;
  return (a === BridgeMode.First && b === BridgeMode.Second) || (a === BridgeMode.Second && b === BridgeMode.First);
};

/** The output channel list: labels from the speaker types, parallel pairs, repeated labels told apart. */
export function outputDescriptors(s: QzDeviceState, visible: number, t: Translate = translate): ChannelDescriptor[] {
  const outputs = s.outputChannels.slice(0, visible);
  const derived = deriveOutputLabels(outputs, (key) => t(key));
  const rows = outputs.map((ch, i) => {
    const pairEven = i & ~1;
    const parallel = isParallelPair(outputs, pairEven);
    const second = parallel && ch.bridged === BridgeMode.Second;
    const connected = ch.speakerType !== SpeakerType.NotConnected;
    return {
      ch,
      i,
      second,
      first: parallel && !second,
      connected,
      label: derived[i] || `CH ${i + 1}`,
      speaker: outputLabelFor(ch.speakerType, (key) => t(key)),
    };
  });
  const count = (values: string[], v: string) => values.filter((x) => x === v).length;
  const ownLabels = rows.filter((r) => !r.second).map((r) => r.label);
  const speakerLabels = rows.filter((r) => r.connected && !r.second).map((r) => r.speaker);
  return rows.map((r) => {
    const generic = /^CH \d+$/.test(r.label);
    const repeated = !r.second && !generic && count(ownLabels, r.label) > 1;
    const label = repeated ? `${r.label}-${r.i + 1}` : r.label;
    let subLabel: string | undefined;
    if (r.connected && r.speaker) {
      const shared = count(speakerLabels, r.speaker) > 1;
      subLabel = shared && (repeated || generic) ? `${r.speaker}-${r.i + 1}` : r.speaker;
    }
    const d: ChannelDescriptor = {
      index: r.i,
      enabled: r.connected && !r.second,
      label,
      speakerType: String(r.ch.speakerType),
    };
    if (subLabel) d.subLabel = subLabel;
    if (r.first) d.bridged = true;
    if (r.second) d.bridgedSecond = true;
    return d;
  });
}

/** The input channel list: every input channel with its subtype, availability and A2B mark. */
export function inputDescriptors(s: QzDeviceState, t: Translate = translate): ChannelDescriptor[] {
  const spec = getModelSpec(s.model);
  const a2b = slaveA2bInputs(s);
  return s.inputChannels.map((ch, i) => {
    const d: ChannelDescriptor = {
      index: i,
      enabled: inputAvailable(s, i, spec) && !ch.notConnected,
      label: a2b.has(i) ? genericInputLabel(s, i) : inputLabel(ch, i, t),
      subtype: isDigital(ch, i) ? 'digital' : 'analog',
    };
    if (a2b.has(i)) d.a2b = true;
    return d;
  });
}

const CHANNEL_EVENTS: readonly QzEngineEventName[] = [
  'stateLoaded',
  'connected',
  'outputOutputSpeakerType',
  'outputBridged',
  'presetReplaced',
];

export function createChannelModel(engine: QzEngine): ChannelModel {
  const cache = new Map<string, { out: ChannelDescriptor[]; in: ChannelDescriptor[] }>();
  const listeners = new Set<() => void>();
  const invalidate = () => {
    cache.clear();
    for (const l of [...listeners]) l();
  };
  let stop: (() => void) | null = null;
  const start = () => {
    const offEngine = onEvents(engine, CHANNEL_EVENTS, invalidate);
    i18n.on('languageChanged', invalidate);
    stop = () => {
      offEngine();
      i18n.off('languageChanged', invalidate);
    };
  };
  const lists = () => {
    const language = i18n.language ?? 'en';
    let entry = stop ? cache.get(language) : undefined;
    if (!entry) {
      const s = engine.getState();
      entry = { out: outputDescriptors(s, engine.visibleOutputCount), in: inputDescriptors(s) };
      if (stop) cache.set(language, entry);
    }
    return entry;
  };
  return {
    getChannels: (direction: ChannelDirection) => lists()[direction],
    subscribe(listener) {
      listeners.add(listener);
      if (!stop) start();
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0 && stop) {
          stop();
          stop = null;
          cache.clear();
        }
      };
    },
  };
}

// ── Analog input type ───────────────────────────────────────────────────────

const INPUT_TYPES = [
  { id: 'rca', label: 'RCA', analogChannelCount: 8 },
  { id: 'highlevel', label: 'HIGH LEVEL', analogChannelCount: 10 },
] as const;

export function createAnalogInputTypeModel(engine: QzEngine): AnalogInputTypeModel {
  return {
    availableTypes: () => INPUT_TYPES.map((t) => ({ ...t })),
    getActiveId: () => (engine.getState().analogInputType === 1 ? 'highlevel' : 'rca'),
    setActiveId(id) {
      if (id !== 'rca' && id !== 'highlevel')
        return PendingWrite.notMade('unsupported', `No analog input type "${id}"`);
      return qzWrite(engine, 'analogInputType', () => engine.setAnalogInputType(id === 'highlevel' ? 1 : 0));
    },
    subscribe: (listener) => onEvents(engine, ['stateLoaded', 'connected'], () => listener()),
  };
}
