/** Channel list, channel levels and mutes, phase and delay of a Quella processor. */
import { SpeakerType } from '@/catalog';
import {
  type ChannelDescriptor,
  type ChannelGainModel,
  type ChannelModel,
  type ChannelScope,
  type DelayModel,
  type GainModel,
  type LevelRange,
  type PhaseModel,
  scopeKey,
} from '@/models';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { QUELLA_OUTPUT_ALIASES, QUELLA_RANGES } from '@/devices/quella/model/catalogue';
import { QuellaCommands as C } from '@/devices/quella/protocol/commands';
import { clampTo, live, notOnThisChannel, onEngineChange, quellaWrite, roundTo, type Listener } from './common';
import { aliasCode, currentNamespace, outputLabel, trimChannelOf } from './namespaces';
import { viewStateOf } from './viewState';

/** Change of the device state or of the view state (which decides the input channels). */
export function onAnyChange(engine: QuellaDSP, listener: Listener): () => void {
  const a = onEngineChange(engine, listener);
  const b = viewStateOf(engine).subscribe(listener);
  return () => {
    a();
    b();
  };
}

const PASSBAND_WORD = ['FullRange', 'Tweeter', 'Midrange', 'Woofer', 'Sub'] as const;
const POSITIONS: ReadonlyArray<[string, string]> = [
  ['S.W.', 'Mono'],
  ['F.L.', 'FL'],
  ['F.R.', 'FR'],
  ['R.L.', 'RL'],
  ['R.R.', 'RR'],
  ['C.', 'Rureri'],
];
const SPEAKER_TYPES = new Set<string>(Object.values(SpeakerType));

/** The speaker type an output alias stands for (NotConnected for "No Alias" and anything unknown). */
export function speakerTypeOfAlias(alias: number): SpeakerType {
  const entry = QUELLA_OUTPUT_ALIASES[alias];
  if (!entry || alias === 0) return SpeakerType.NotConnected;
  const position = POSITIONS.find(([prefix]) => entry.code.startsWith(prefix))?.[1];
  if (!position) return SpeakerType.NotConnected;
  const name = `${PASSBAND_WORD[entry.passband]}${position}`;
  return SPEAKER_TYPES.has(name) ? (name as SpeakerType) : SpeakerType.NotConnected;
}

export function createQuellaChannelModel(engine: QuellaDSP): ChannelModel {
  return {
    getChannels(direction): ChannelDescriptor[] {
      const now = live(engine);
      if (!now) return [];
      if (direction === 'out') {
        return now.state.outputs.map((o, i) => ({
          index: i,
          enabled: true,
          label: outputLabel(now.caps, i),
          subLabel: o.alias ? aliasCode(o.alias) : undefined,
          speakerType: speakerTypeOfAlias(o.alias),
        }));
      }
      const ns = currentNamespace(engine);
      return (ns?.channels ?? []).map((c) => ({
        index: c.index,
        enabled: true,
        label: c.label,
        subLabel:
          c.kind === 'analog' && ns?.id !== 'expertS2'
            ? aliasCode(now.state.analogInputs[c.source]?.alias ?? 0)
            : undefined,
        subtype: c.kind === 'digital' ? 'digital' : 'analog',
      }));
    },
    subscribe: (listener) => onAnyChange(engine, listener),
  };
}

const isOut = (scope: ChannelScope) => scope.kind === 'per-output';

/** The trim channel of an input scope of the current namespace, or null. */
function inputTrim(engine: QuellaDSP, channel: number): { trim: number; gainDb: number } | null {
  const now = live(engine);
  const ns = currentNamespace(engine);
  const c = ns?.channels[channel];
  if (!now || !c) return null;
  const trim = trimChannelOf(now.caps, c);
  if (trim === null) return null;
  const gainDb =
    c.kind === 'analog' ? now.state.analogInputs[c.source]?.gainDb : now.state.digitalInputs[c.source]?.gainDb;
  return { trim, gainDb: gainDb ?? 0 };
}

export function createQuellaChannelGainModel(engine: QuellaDSP): ChannelGainModel {
  const range = (scope: ChannelScope): LevelRange => {
    const caps = engine.caps();
    const r = isOut(scope) ? caps?.outputTrimDb : caps?.inputTrimDb;
    return { minDb: r?.min ?? -20, maxDb: r?.max ?? 6, stepDb: QUELLA_RANGES.sliderStepDb };
  };
  const supports = (scope: ChannelScope) => {
    const now = live(engine);
    if (!now || !Number.isInteger(scope.channel) || scope.channel < 0) return false;
    return isOut(scope) ? scope.channel < now.caps.outputs : inputTrim(engine, scope.channel) !== null;
  };
  return {
    supports,
    getRange: range,
    getDb(scope) {
      if (isOut(scope)) return engine.deviceState()?.outputs[scope.channel]?.gainDb ?? 0;
      return inputTrim(engine, scope.channel)?.gainDb ?? 0;
    },
    setDb(scope, db) {
      if (!supports(scope) || !Number.isFinite(db)) return notOnThisChannel('this level');
      const r = range(scope);
      const value = clampTo(roundTo(db, r.stepDb), r.minDb, r.maxDb);
      const command = isOut(scope)
        ? C.setOutputGain(scope.channel, value)
        : C.setInputGain(inputTrim(engine, scope.channel)!.trim, value);
      return quellaWrite(engine, `level:${scopeKey(scope)}`, 'gain', [command]);
    },
    getMute: (scope) => (isOut(scope) ? (engine.deviceState()?.outputs[scope.channel]?.mute ?? false) : false),
    setMute(scope, muted) {
      if (!isOut(scope) || !supports(scope)) return notOnThisChannel('mute');
      return quellaWrite(engine, `mute:${scopeKey(scope)}`, 'gain', [C.setMute([[scope.channel, muted]])]);
    },
    subscribe: (_scope, listener) => onAnyChange(engine, listener),
    subscribeAny: (listener) => onAnyChange(engine, listener),
  };
}

/** The main volume as the single master level, with the main mute. */
export function createQuellaGainModel(engine: QuellaDSP): GainModel {
  const range: LevelRange = { minDb: QUELLA_RANGES.volumeDb.min, maxDb: QUELLA_RANGES.volumeDb.max, stepDb: 0.5 };
  return {
    shape: 'single-master',
    list() {
      const state = engine.deviceState();
      if (!state) return [];
      return [
        {
          id: 'master',
          label: 'MASTER',
          valueDb: state.mainVolumeDb ?? 0,
          range,
          supportsMute: true,
          muted: state.mainMute,
        },
      ];
    },
    setGain(_id, db) {
      if (!Number.isFinite(db)) return notOnThisChannel('this volume');
      return quellaWrite(engine, 'gain:master', 'master', [
        C.setMainVolume(clampTo(roundTo(db, 0.5), range.minDb, range.maxDb)),
      ]);
    },
    setMute: (_id, muted) => quellaWrite(engine, 'mute:master', 'master', [C.setMainMute(muted)]),
    subscribe: (listener) => onEngineChange(engine, listener),
  };
}

export function createQuellaPhaseModel(engine: QuellaDSP): PhaseModel {
  const analogInput = (channel: number) => {
    const ns = currentNamespace(engine);
    const c = ns?.channels[channel];
    return ns && ns.id !== 'expertS2' && c?.kind === 'analog' ? c.source : null;
  };
  return {
    supports(scope) {
      if (isOut(scope)) return scope.channel >= 0 && scope.channel < (engine.caps()?.outputs ?? 0);
      return analogInput(scope.channel) !== null;
    },
    isInverted(scope) {
      const state = engine.deviceState();
      if (isOut(scope)) return state?.outputs[scope.channel]?.phase === 180;
      const i = analogInput(scope.channel);
      return i !== null && state?.analogInputs[i]?.phase === 180;
    },
    setInverted(scope, inverted) {
      const phase = inverted ? 180 : 0;
      const writeKey = `phase:${scopeKey(scope)}`;
      if (isOut(scope)) {
        if (scope.channel >= 0 && scope.channel < (engine.caps()?.outputs ?? 0))
          return quellaWrite(engine, writeKey, 'phase', [C.setOutputPhase(scope.channel, phase)]);
        return notOnThisChannel('phase');
      }
      const i = analogInput(scope.channel);
      return i !== null
        ? quellaWrite(engine, writeKey, 'phase', [C.setInputPhase(i, phase)])
        : notOnThisChannel('phase');
    },
    subscribe: (_scope, listener) => onAnyChange(engine, listener),
  };
}

export const QUELLA_DELAY_SAMPLE_RATE = 96000;
export const QUELLA_MAX_DELAY_MS = 20;
export const QUELLA_MAX_DELAY_SAMPLES = (QUELLA_DELAY_SAMPLE_RATE * QUELLA_MAX_DELAY_MS) / 1000;

export function createQuellaDelayModel(engine: QuellaDSP): DelayModel {
  const outputExists = (scope: ChannelScope) =>
    isOut(scope) && scope.channel >= 0 && scope.channel < (engine.caps()?.outputs ?? 0);
  return {
    availableScopes: ['per-output'],
    sampleRate: QUELLA_DELAY_SAMPLE_RATE,
    getSamples: (scope) =>
      outputExists(scope)
        ? Math.round(((engine.deviceState()?.outputs[scope.channel]?.delayMs ?? 0) * QUELLA_DELAY_SAMPLE_RATE) / 1000)
        : 0,
    setSamples(scope, samples) {
      if (!outputExists(scope) || !Number.isFinite(samples)) return notOnThisChannel('delay');
      const clamped = clampTo(Math.round(samples), 0, QUELLA_MAX_DELAY_SAMPLES);
      // Sent in whole microseconds.
      const ms = Math.round((clamped / QUELLA_DELAY_SAMPLE_RATE) * 1e6) / 1000;
      return quellaWrite(engine, `delay:${scopeKey(scope)}`, 'delay', [C.setDelay(scope.channel, ms)]);
    },
    getMaxSamples: (scope) => (outputExists(scope) ? QUELLA_MAX_DELAY_SAMPLES : 0),
    supportsGroups: () => false,
    getGroup: () => 'None',
    setGroup: () => notOnThisChannel('a delay group'),
    subscribe: (_scope, listener) => onEngineChange(engine, listener),
  };
}
