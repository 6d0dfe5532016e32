/** The QZ crossover model: high- and low-pass legs of the outputs (inputs have none on QZ). */
import { CrossoverType, InputType } from '@/catalog';
import { scopeKey, type ChannelScope, type XoverFilter, type XoverFilterTypeInfo, type XoverModel } from '@/models';
import type { Filter } from '@/devices/zuno/qz/dspEngine/state';
import { isOutput, qzWrite, RELOAD_EVENTS, scopedEvents, type QzEngine } from './common';

const FULL = [6, 12, 18, 24, 30];

export const QZ_XOVER_TYPES: readonly XoverFilterTypeInfo[] = Object.freeze([
  { id: CrossoverType.Butterworth, label: 'Butterworth', slopes: FULL, hasQ: false },
  { id: CrossoverType.LinkwitzRiley, label: 'Linkwitz-Riley', slopes: [12, 24], hasQ: false },
  { id: CrossoverType.Bessel, label: 'Bessel', slopes: FULL, hasQ: false },
  { id: CrossoverType.Chebyshev, label: 'Chebyshev', slopes: FULL, hasQ: false },
  {
    id: CrossoverType.SelfDefined,
    label: 'Self defined',
    slopes: [12],
    hasQ: true,
    qRange: { min: 0.5, max: 1.9, step: 0.1 },
  },
]);

const toXover = (f: Filter): XoverFilter => ({
  freq: f.freq,
  slope: f.slope,
  filterType: String(f.filterType),
  q: f.q,
  bypass: f.bypass,
});

/** Only the fields given, as the engine takes them. */
function partialFilter(partial: Partial<XoverFilter>): Partial<Filter> {
  const out: Partial<Filter> = {};
  if (partial.freq !== undefined) out.freq = partial.freq;
  if (partial.slope !== undefined) out.slope = partial.slope;
  if (partial.filterType !== undefined) out.filterType = partial.filterType as CrossoverType;
  if (partial.q !== undefined) out.q = partial.q;
  if (partial.bypass !== undefined) out.bypass = partial.bypass;
  return out;
}

export function createXoverModel(engine: QzEngine): XoverModel {
  const supports = (scope: ChannelScope): boolean => {
    if (!Number.isInteger(scope.channel) || scope.channel < 0) return false;
    if (isOutput(scope)) return scope.channel < engine.outputChannelCount;
    const ch = engine.getInputChannel(scope.channel);
    if (!ch) return false;
    const f = engine.getState().features;
    return ch.inputType === InputType.Digital ? f.digitalInputXover : f.analogInputXover;
  };
  const leg = (scope: ChannelScope, which: 'hpf' | 'lpf'): XoverFilter | null => {
    if (!supports(scope)) return null;
    const ch = isOutput(scope) ? engine.getOutputChannel(scope.channel) : engine.getInputChannel(scope.channel);
    return ch ? toXover(ch[which]) : null;
  };
  return {
    supports,
    getHpf: (scope) => leg(scope, 'hpf'),
    getLpf: (scope) => leg(scope, 'lpf'),
    setHpf: (scope, partial) =>
      qzWrite(engine, `hpf:${scopeKey(scope)}`, () =>
        isOutput(scope)
          ? engine.setOutputHPF(scope.channel, partialFilter(partial))
          : engine.setInputHPF(scope.channel, partialFilter(partial)),
      ),
    setLpf: (scope, partial) =>
      qzWrite(engine, `lpf:${scopeKey(scope)}`, () =>
        isOutput(scope)
          ? engine.setOutputLPF(scope.channel, partialFilter(partial))
          : engine.setInputLPF(scope.channel, partialFilter(partial)),
      ),
    availableFilterTypes: (scope) => (supports(scope) ? QZ_XOVER_TYPES.map((t) => ({ ...t })) : []),
    subscribe: (scope, listener) =>
      scopedEvents(
        engine,
        scope,
        { output: ['outputHPF', 'outputLPF', 'outputXoverBypass'], input: [] },
        RELOAD_EVENTS,
        listener,
      ),
  };
}
