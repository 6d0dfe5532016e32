/** QZ channel level and mute, phase, delay and level meters. */
import type { QzEngineEventName } from '@/devices/zuno/qz/dspEngine/events';
import { ChannelGroup } from '@/catalog';
import {
  type ChannelGainModel,
  type ChannelScope,
  type DelayModel,
  type LevelRange,
  type MeterKind,
  type MeterModel,
  type MeterScope,
  type PhaseModel,
  type SetDbOptions,
  scopeKey,
} from '@/models';
import { MAX_DELAY_SAMPLES } from '@/devices/zuno/qz/dspEngine/state';
import {
  isOutput,
  notOnThisChannel,
  onEvents,
  payloadChannel,
  qzWrite,
  RELOAD_EVENTS,
  scopedEvents,
  type QzEngine,
} from './common';
import { ANALOG_INPUT_COUNT } from './channels';

const NO_RANGE: LevelRange = { minDb: 0, maxDb: 0, stepDb: 0 };
const LEVEL_RANGE: LevelRange = { minDb: -60, maxDb: 12, stepDb: 0.5 };

const inRange = (engine: QzEngine, scope: ChannelScope): boolean =>
  Number.isInteger(scope.channel) &&
  scope.channel >= 0 &&
  scope.channel < (isOutput(scope) ? engine.outputChannelCount : engine.inputChannelCount);

// ── Level and mute ──────────────────────────────────────────────────────────

const GAIN_EVENTS: { output: readonly QzEngineEventName[]; input: readonly QzEngineEventName[] } = {
  output: ['outputLevel', 'outputMute'],
  input: ['inputAttenuation', 'inputMute'],
};

export function createChannelGainModel(engine: QzEngine): ChannelGainModel {
  const channel = (scope: ChannelScope) =>
    isOutput(scope) ? engine.getOutputChannel(scope.channel) : engine.getInputChannel(scope.channel);
  const subscribeAny = (listener: () => void) =>
    onEvents(engine, [...GAIN_EVENTS.output, ...GAIN_EVENTS.input, ...RELOAD_EVENTS], () => listener());
  return {
    supports: (scope) => inRange(engine, scope),
    getRange: (scope) => (inRange(engine, scope) ? { ...LEVEL_RANGE } : { ...NO_RANGE }),
    getDb(scope) {
      if (isOutput(scope)) return engine.getOutputChannel(scope.channel)?.outputLevel ?? 0;
      return engine.getInputChannel(scope.channel)?.attenuation ?? 0;
    },
    setDb(scope, db, options?: boolean | SetDbOptions) {
      if (!inRange(engine, scope)) return notOnThisChannel('The level');
      const mirror = typeof options === 'boolean' ? options : options?.mirrorLevelLink !== false;
      return qzWrite(engine, `level:${scopeKey(scope)}`, () =>
        isOutput(scope)
          ? engine.setOutputLevel(scope.channel, db, mirror)
          : engine.setInputAttenuation(scope.channel, db, mirror),
      );
    },
    getMute: (scope) => channel(scope)?.mute ?? false,
    setMute(scope, muted) {
      if (!inRange(engine, scope)) return notOnThisChannel('Mute');
      return qzWrite(engine, `mute:${scopeKey(scope)}`, () =>
        isOutput(scope) ? engine.setOutputMute(scope.channel, muted) : engine.setInputMute(scope.channel, muted),
      );
    },
    subscribe: (scope, listener) =>
      scope ? scopedEvents(engine, scope, GAIN_EVENTS, RELOAD_EVENTS, listener) : subscribeAny(listener),
    subscribeAny,
  };
}

// ── Phase ───────────────────────────────────────────────────────────────────

export function createPhaseModel(engine: QzEngine): PhaseModel {
  const supports = (scope: ChannelScope) =>
    Number.isInteger(scope.channel) &&
    scope.channel >= 0 &&
    scope.channel < (isOutput(scope) ? engine.outputChannelCount : ANALOG_INPUT_COUNT);
  return {
    supports,
    isInverted(scope) {
      const ch = isOutput(scope) ? engine.getOutputChannel(scope.channel) : engine.getInputChannel(scope.channel);
      return supports(scope) && ch?.phase === 180;
    },
    setInverted(scope, inverted) {
      if (!supports(scope)) return notOnThisChannel('Phase');
      return qzWrite(engine, `phase:${scopeKey(scope)}`, () =>
        isOutput(scope)
          ? engine.setOutputPhase(scope.channel, inverted ? 180 : 0)
          : engine.setInputPhase(scope.channel, inverted ? 180 : 0),
      );
    },
    subscribe: (scope, listener) =>
      scopedEvents(engine, scope, { output: ['outputPhase'], input: ['inputPhase'] }, RELOAD_EVENTS, listener),
  };
}

// ── Delay ───────────────────────────────────────────────────────────────────

/** Samples the A2B link adds to every output while it is active. */
export const A2B_OUTPUT_DELAY_OFFSET = 201;
export const QZ_SAMPLE_RATE = 96000;

export function createDelayModel(engine: QzEngine): DelayModel {
  const offset = () => (engine.getState().a2bActive ? A2B_OUTPUT_DELAY_OFFSET : 0);
  const hasDelay = (scope: ChannelScope) =>
    inRange(engine, scope) && (isOutput(scope) || scope.channel < ANALOG_INPUT_COUNT);
  return {
    availableScopes: ['per-input', 'per-output'],
    sampleRate: QZ_SAMPLE_RATE,
    getSamples(scope) {
      if (!hasDelay(scope)) return 0;
      if (isOutput(scope)) return (engine.getOutputChannel(scope.channel)?.delay ?? 0) + offset();
      return engine.getInputChannel(scope.channel)?.delay ?? 0;
    },
    setSamples(scope, samples) {
      if (!hasDelay(scope)) return notOnThisChannel('Delay');
      return qzWrite(engine, `delay:${scopeKey(scope)}`, () =>
        isOutput(scope)
          ? engine.setOutputDelay(scope.channel, Math.max(0, Math.round(samples) - offset()))
          : engine.setInputDelay(scope.channel, Math.min(MAX_DELAY_SAMPLES, Math.max(0, Math.round(samples)))),
      );
    },
    getMaxSamples(scope) {
      if (!hasDelay(scope)) return 0;
      return MAX_DELAY_SAMPLES + (isOutput(scope) ? offset() : 0);
    },
    supportsGroups: (scope) => isOutput(scope) && inRange(engine, scope),
    getGroup: (scope) =>
      isOutput(scope)
        ? String(engine.getOutputChannel(scope.channel)?.delayGroup ?? ChannelGroup.None)
        : ChannelGroup.None,
    setGroup(scope, group) {
      if (!isOutput(scope) || !inRange(engine, scope)) return notOnThisChannel('A delay group');
      const known = (Object.values(ChannelGroup) as string[]).includes(group);
      return qzWrite(engine, `delayGroup:${scopeKey(scope)}`, () =>
        engine.storeOutputDelayGroup(scope.channel, (known ? group : ChannelGroup.None) as ChannelGroup),
      );
    },
    subscribe: (scope, listener) =>
      scopedEvents(
        engine,
        scope,
        { output: ['outputDelay', 'outputDelayGroup'], input: ['inputDelay'] },
        RELOAD_EVENTS,
        listener,
      ),
  };
}

// ── Meters ──────────────────────────────────────────────────────────────────

export const SILENT_DB = -100;
export const INPUT_METER_MAX_DB = 6;

export function createMeterModel(engine: QzEngine): MeterModel & { attachConsumer(): () => void } {
  const users: Record<MeterKind, number> = { input: 0, output: 0 };
  const enable = (kind: MeterKind, on: boolean) => {
    if (kind === 'input') {
      if (on) engine.enableInputRMS();
      else engine.disableInputRMS();
    } else if (on) engine.enableOutputRMS();
    else engine.disableOutputRMS();
  };
  const attach = (kind: MeterKind) => {
    users[kind] += 1;
    if (users[kind] === 1) enable(kind, true);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      users[kind] = Math.max(0, users[kind] - 1);
      if (users[kind] === 0) enable(kind, false);
    };
  };
  return {
    availableKinds: ['input', 'output'],
    getDb(scope: MeterScope) {
      const s = engine.getState();
      if (scope.kind === 'output') {
        const v = s.outputMeters[scope.channel];
        return typeof v === 'number' && Number.isFinite(v) ? v : SILENT_DB;
      }
      const ch = s.inputChannels[scope.channel];
      const v = s.inputMeters[scope.channel];
      if (!ch || ch.mute || typeof v !== 'number' || !Number.isFinite(v)) return SILENT_DB;
      return Math.max(SILENT_DB, Math.min(INPUT_METER_MAX_DB, v + ch.attenuation));
    },
    attach,
    attachConsumer() {
      const a = attach('input');
      const b = attach('output');
      return () => {
        a();
        b();
      };
    },
    subscribe(scope, listener) {
      const stream = onEvents(engine, [scope.kind === 'input' ? 'inputMeters' : 'outputMeters'], () => listener());
      if (scope.kind !== 'input') return stream;
      const own = onEvents(engine, ['inputMute', 'inputAttenuation'], (payload) => {
        if (payloadChannel(payload) === scope.channel) listener();
      });
      return () => {
        stream();
        own();
      };
    },
  };
}
