/**
 * Wiring of the shared panels to a family's editing models: the EQ band
 * panel to the EQ chain (and the pair link for the bypass), a crossover leg
 * to the crossover model, and the level, delay and phase panel to the gain,
 * delay and phase models.
 */
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureText } from '@/i18n/errors';
import { useModelChanges, useScopedModelChanges, useWriteRefusals } from '@/sessions';
import {
  type ChannelGainModel,
  type ChannelLinkingModel,
  type ChannelScope,
  type DelayModel,
  type EqChainBand,
  type EqChainModel,
  type PhaseModel,
  type XoverFilter,
  type XoverModel,
  scopeKey,
} from '@/models';
import type { BandValue } from './eqBandLogic';
import type { EqBandPanelProps } from './EqBandPanel';
import type { LevelDelayPhasePanelProps } from './LevelDelayPhasePanel';
import { noteOf, type RefusalNote } from './RefusalNotes';

export const toBandValue = (b: EqChainBand): BandValue => ({
  gain: b.gainDb,
  freq: b.freq,
  q: b.q,
  mode: b.filterType,
});
export const toChainBand = (b: BandValue, slope = 0): EqChainBand => ({
  filterType: b.mode,
  freq: b.freq,
  gainDb: b.gain,
  q: b.q,
  slope,
});

/** The history key of a channel scope: "out:3", "in:1"; other scopes a family has keep their kind ("per-master:0"). */
export const scopeHistoryKey = (scope: { kind: string; channel: number }): string =>
  `${scope.kind === 'per-output' ? 'out' : scope.kind === 'per-input' ? 'in' : scope.kind}:${scope.channel}`;

type EqPanelBinding = Pick<
  EqBandPanelProps,
  | 'bands'
  | 'onBandChange'
  | 'gainMin'
  | 'gainMax'
  | 'filterTypes'
  | 'filterCategories'
  | 'defaultFrequencies'
  | 'bypassed'
  | 'onBypassToggle'
  | 'scopeKey'
  | 'bandGroups'
  | 'readError'
>;

/** The EQ band panel's values and callbacks for one channel of the chain. */
export function useEqPanelBinding(
  chain: EqChainModel | null,
  linking: ChannelLinkingModel | null,
  scope: ChannelScope,
): EqPanelBinding | null {
  const chainVersion = useScopedModelChanges(chain, scope);
  const linkVersion = useModelChanges(linking);
  const { i18n } = useTranslation();
  const [readError, setReadError] = useState<{ key: string; error: unknown } | null>(null);
  const readKey = scopeHistoryKey(scope);
  useEffect(() => {
    void chain?.ensureLoaded(scope).catch((error: unknown) => {
      console.warn('[EQBandPanel] EQ could not be read:', error);
      setReadError({ key: readKey, error });
    });
  }, [chain, scope.kind, scope.channel]); // eslint-disable-line react-hooks/exhaustive-deps
  return useMemo(() => {
    if (!chain) return null;
    const count = chain.getBandCount(scope);
    const bands = Array.from({ length: count }, (_, i) => {
      const b = chain.getBand(scope, i);
      return b ? toBandValue(b) : null;
    });
    const range = chain.gainRange(scope);
    const bypassed = linking ? linking.isEqsBypassed(scope) : (chain.isEqsBypassed?.(scope) ?? false);
    return {
      bands,
      onBandChange: (index: number, band: BandValue) =>
        chain.setBand(scope, index, toChainBand(band, chain.getBand(scope, index)?.slope ?? 0)),
      gainMin: range.minDb,
      gainMax: range.maxDb,
      filterTypes: chain.filterTypes(scope),
      filterCategories: chain.filterCategories(scope),
      defaultFrequencies: chain.defaultFrequencies?.(scope),
      bandGroups: Array.from({ length: count }, (_, i) => chain.getBandGroup(scope, i)),
      bypassed,
      onBypassToggle: linking
        ? () => linking.setEqsBypassed(scope, !bypassed)
        : chain.setEqsBypassed
          ? () => chain.setEqsBypassed!(scope, !bypassed)
          : undefined,
      scopeKey: scopeHistoryKey(scope),
      // A failed read is shown on its own channel only.
      readError: readError?.key === readKey ? failureText('app.failure.eqRead', readError.error, {}, i18n) : null,
    };
    // The versions change with every notification of the chain and the link, so the values are read again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chain, linking, scope.kind, scope.channel, chainVersion, linkVersion, readError, i18n.language]);
}

/** A crossover leg's filter and change callback, or null where the channel has none; a refused write shows on the leg. */
export function useXoverBinding(
  xover: XoverModel | null,
  scope: ChannelScope,
  leg: 'hpf' | 'lpf',
): { filter: XoverFilter | null; onChange(partial: Partial<XoverFilter>): void; refusal: RefusalNote | null } | null {
  useScopedModelChanges(xover, scope);
  const refusals = useWriteRefusals();
  const { t } = useTranslation();
  if (!xover || !xover.supports(scope)) return null;
  const control = `${leg}:${scopeKey(scope)}`;
  return {
    filter: leg === 'hpf' ? xover.getHpf(scope) : xover.getLpf(scope),
    onChange: (partial) =>
      refusals.track(control, leg === 'hpf' ? xover.setHpf(scope, partial) : xover.setLpf(scope, partial)),
    refusal: noteOf(refusals, control, t(leg === 'hpf' ? 'xover.highPassFilter' : 'xover.lowPassFilter')),
  };
}

/** Level, mute, delay and phase of one channel for the level, delay and phase panel; refused writes show by their control. */
export function useLevelDelayPhaseBinding(
  gain: ChannelGainModel | null,
  delay: DelayModel | null,
  phase: PhaseModel | null,
  scope: ChannelScope,
): Omit<LevelDelayPhasePanelProps, 'interactionLocked'> | null {
  useScopedModelChanges<ChannelScope>(gain, scope);
  useScopedModelChanges(delay, scope);
  useScopedModelChanges(phase, scope);
  const refusals = useWriteRefusals();
  const { t } = useTranslation();
  if (!gain || !gain.supports(scope)) return null;
  const range = gain.getRange(scope);
  const maxDelay = delay?.getMaxSamples(scope) ?? 0;
  const key = scopeKey(scope);
  return {
    level: {
      value: gain.getDb(scope),
      min: range.minDb,
      max: range.maxDb,
      step: range.stepDb || 1,
      onChange: (db) => refusals.track(`level:${key}`, gain.setDb(scope, db)),
      refusal: noteOf(refusals, `level:${key}`, t('param.level')),
    },
    mute: {
      muted: gain.getMute(scope),
      onChange: (muted) => refusals.track(`mute:${key}`, gain.setMute(scope, muted)),
      refusal: noteOf(refusals, `mute:${key}`, t('param.mute')),
    },
    phase: phase
      ? {
          supported: phase.supports(scope),
          inverted: phase.isInverted(scope),
          onChange: (inverted) => refusals.track(`phase:${key}`, phase.setInverted(scope, inverted)),
          refusal: noteOf(refusals, `phase:${key}`, t('param.phase')),
        }
      : null,
    delay:
      delay && maxDelay > 0
        ? {
            samples: delay.getSamples(scope),
            max: maxDelay,
            rate: delay.sampleRate,
            onChange: (samples) => refusals.track(`delay:${key}`, delay.setSamples(scope, samples)),
            refusal: noteOf(refusals, `delay:${key}`, t('param.delay')),
          }
        : null,
  };
}
