/**
 * The delay set-aside toggle of the QZ DSP pages: the selected channel's
 * delay is written as 0 while its value is kept, and written back on the
 * second press. Refused while the chain view holds the same channel and
 * while a measurement holds the outputs.
 */
import { useEffect, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { chainChannelKey } from '@/devices/zuno/qz/pages/chain/chainKeys';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { ChainNode } from '@/devices/zuno/qz/pages/chain/chainModel';
import { useScopedModelChanges, useSemanticModel } from '@/sessions';
import { useQzEngine } from './qzEngine';
import { qzDelayAccess } from '@/devices/zuno/qz/pages/chain/chainDelay';
import { chainDelayAside, dspDelayAside, type DelayEngine, type DelayToggle } from '@/editors';

export interface DspDelayAside {
  /** The toggle of the selected channel; null without a delay on it. */
  toggle: DelayToggle | null;
  /** Channels of this direction whose delay is set aside here. */
  aside: ReadonlySet<number>;
  /** What the last press did, or why it failed. */
  note: string | null;
}

export function useDspDelayAside(direction: 'in' | 'out', channel: number, channelCount: number): DspDelayAside {
  const { t } = useTranslation();
  const engine = useQzEngine() as unknown as (DelayEngine & ChainNode['engine']) | null;
  const delay = useSemanticModel('createDelayModel');
  const kind = direction === 'out' ? 'per-output' : 'per-input';
  useScopedModelChanges(delay, { kind, channel });
  useSyncExternalStore(dspDelayAside.subscribe, dspDelayAside.getSnapshot, dspDelayAside.getSnapshot);
  useSyncExternalStore(chainDelayAside.subscribe, chainDelayAside.getSnapshot, chainDelayAside.getSnapshot);
  const [error, setError] = useState<string | null>(null);
  // While a measurement holds the outputs, the delays belong to the measurement.
  const [held, setHeld] = useState(false);
  useEffect(() => {
    const dsp = engine as unknown as DSP | null;
    if (!dsp) return undefined;
    setHeld(dsp.outputsHeldForMeasurement);
    return dsp.on('measurementHold', ({ held: now }) => setHeld(now));
  }, [engine]);

  if (!engine || !delay?.availableScopes.includes(kind)) return { toggle: null, aside: new Set(), note: null };
  const keyOf = (index: number) => chainChannelKey({ engine }, direction, index);
  const heldBy = (store: typeof dspDelayAside, index: number) => {
    const access = qzDelayAccess({ engine }, direction, index);
    return store.heldFor(keyOf(index), access.preset(), access.read()) !== null;
  };
  const aside = new Set<number>();
  for (let i = 0; i < channelCount; i++) if (heldBy(dspDelayAside, i)) aside.add(i);
  if (delay.getMaxSamples({ kind, channel }) <= 0) return { toggle: null, aside, note: null };

  const here = aside.has(channel);
  const elsewhere = !here && heldBy(chainDelayAside, channel);
  const elsewhereNote = t('chain.markDelayAsideDsp', { page: t('app.qzApp.delayAside.chainView') });
  const refusal = held ? t('app.qzApp.delayAside.measurementHold') : elsewhere ? elsewhereNote : null;
  const access = qzDelayAccess({ engine }, direction, channel);
  const key = keyOf(channel);
  const settle = (step: Promise<unknown>) =>
    step
      .then((outcome) => {
        if (outcome === 'refused') setError(elsewhereNote);
      })
      .catch((e: unknown) => {
        console.warn('[QZ] setting the delay aside failed:', e);
        setError(t('app.qzChain.delayAsideFailed'));
      });
  const run = () => {
    setError(null);
    if (held) return;
    void settle(dspDelayAside.toggle(key, access, { refuseWhileHeldBy: chainDelayAside }));
  };
  // A delay the chain view put aside can be written back from here as well.
  const restoreFromChain = () => {
    setError(null);
    if (held) return;
    void settle(chainDelayAside.restoreOne(key, access, { refuseWhileHeldBy: dspDelayAside }));
  };
  const leftAlone = dspDelayAside.leftAloneFor(key, access.preset());
  return {
    toggle: {
      asideHere: here && !held,
      onSetAside: run,
      onRestore: run,
      elsewhere: refusal ? { note: refusal, ...(elsewhere && !held ? { onRestore: restoreFromChain } : {}) } : null,
      leftAloneNote:
        here && leftAlone.length ? t('delay.asideLeftAlone', { list: leftAlone.map((c) => c.label).join(', ') }) : null,
    },
    aside,
    note: error ?? (here ? t('param.markDelayAside') : null),
  };
}
