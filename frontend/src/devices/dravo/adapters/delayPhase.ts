/** Delay and output-phase adapters. */
import type { DravoDSP } from '../engine/engine';
import { DRAVO_SAMPLE_RATE } from '../controller/registerMap';
import type { PendingWrite } from '@/models';
import { ScopedValues, notOnThisChannel, type ChannelScope, type Listener, type Unsubscribe, keyOf } from './shared';

export const DRAVO_MAX_DELAY_SAMPLES = 5840;

export function createDelayModel(engine: DravoDSP) {
  const caps = () => engine.state.capabilities;
  const values = new ScopedValues<number>(
    engine,
    0,
    (c, s) =>
      s.kind === 'per-output' ? c.getOutputDelaySamples(s.channel + 1) : c.getInputDelaySamples(s.channel + 1),
    (c, s, v) =>
      s.kind === 'per-output' ? c.setOutputDelaySamples(s.channel + 1, v) : c.setInputDelaySamples(s.channel + 1, v),
    'delay',
  );
  const supports = (s: ChannelScope) =>
    s.channel >= 0 &&
    (s.kind === 'per-output'
      ? s.channel < caps().outputChannels
      : caps().hasPerInputDelay && s.channel < caps().analogInputs);
  return {
    get availableScopes(): Array<'per-input' | 'per-output'> {
      return caps().hasPerInputDelay ? ['per-input', 'per-output'] : ['per-output'];
    },
    sampleRate: DRAVO_SAMPLE_RATE,
    getMaxSamples: (s: ChannelScope) => (supports(s) ? DRAVO_MAX_DELAY_SAMPLES : 0),
    getSamples: (s: ChannelScope) => values.get(s),
    setSamples(s: ChannelScope, samples: number): PendingWrite {
      if (!supports(s)) return notOnThisChannel('delay');
      const v = Math.max(0, Math.min(DRAVO_MAX_DELAY_SAMPLES, Math.round(Number.isFinite(samples) ? samples : 0)));
      return values.set(s, v);
    },
    supportsGroups: () => false,
    getGroup: () => 'None',
    setGroup: (): PendingWrite => notOnThisChannel('a delay group'),
    subscribe: (s: ChannelScope, l: Listener): Unsubscribe => values.listeners.add(keyOf(s), l),
    load: (s: ChannelScope) => values.load(s),
    async ensureLoaded(scope?: ChannelScope): Promise<void> {
      if (scope) return values.load(scope);
      for (let i = 0; i < caps().outputChannels; i++) await values.load({ kind: 'per-output', channel: i });
      if (caps().hasPerInputDelay)
        for (let i = 0; i < caps().analogInputs; i++) await values.load({ kind: 'per-input', channel: i });
    },
  };
}

export type DravoDelayModel = ReturnType<typeof createDelayModel>;

export function createPhaseModel(engine: DravoDSP) {
  const caps = () => engine.state.capabilities;
  const values = new ScopedValues<boolean>(
    engine,
    false,
    (c, s) => c.getOutputPhaseInverted(s.channel + 1),
    (c, s, v) => c.setOutputPhaseInverted(s.channel + 1, v),
    'phase',
  );
  const supports = (s: ChannelScope) =>
    s.kind === 'per-output' && caps().hasPhaseOut && s.channel >= 0 && s.channel < caps().outputChannels;
  return {
    supports,
    isInverted: (s: ChannelScope) => (supports(s) ? values.get(s) : false),
    setInverted: (s: ChannelScope, inverted: boolean): PendingWrite =>
      supports(s) ? values.set(s, inverted) : notOnThisChannel('phase'),
    subscribe: (s: ChannelScope, l: Listener): Unsubscribe => values.listeners.add(keyOf(s), l),
    load: (s: ChannelScope) => values.load(s),
    async ensureLoaded(scope?: ChannelScope): Promise<void> {
      if (scope) return values.load(scope);
      for (let i = 0; i < caps().outputChannels; i++) await values.load({ kind: 'per-output', channel: i });
    },
  };
}

export type DravoPhaseModel = ReturnType<typeof createPhaseModel>;
