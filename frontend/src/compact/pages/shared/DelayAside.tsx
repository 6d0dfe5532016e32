/**
 * The put-aside toggle of a channel's delay: DELAY TO 0 writes 0 and keeps
 * the value, RESTORE DELAY writes it back. A delay the chain view set aside
 * is not toggled here; it can be taken back from the chain's store.
 */
import { useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { chainDelayAside, dspDelayAside, type DelayAccess } from '@/editors';
import type { ChannelScope, DelayModel } from '@/models';
import { useEndpoint, findFamilyPlugin } from '@/sessions';
import { useFormatFixed } from '@/ui/numberFormat';
import { Button } from '@/compact/controls/buttons';
import { samplesToMs } from '../logic/channels';

/** The delay of one channel through the delay model; a refused write throws. */
export function modelDelayAccess(delay: DelayModel, scope: ChannelScope, preset: () => number): DelayAccess {
  return {
    preset,
    read: () => delay.getSamples(scope),
    async write(samples) {
      const outcome = await delay.setSamples(scope, samples);
      if (outcome.status === 'refused') {
        throw outcome.error instanceof Error ? outcome.error : new Error(String(outcome.reason));
      }
    },
  };
}

export function DelayAsideToggle({ delay, scope }: { delay: DelayModel; scope: ChannelScope }) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const endpoint = useEndpoint();
  const [failed, setFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  useSyncExternalStore(dspDelayAside.subscribe, dspDelayAside.getSnapshot, dspDelayAside.getSnapshot);
  useSyncExternalStore(chainDelayAside.subscribe, chainDelayAside.getSnapshot, chainDelayAside.getSnapshot);
  const kept = findFamilyPlugin(endpoint.family)?.compact?.keptDelays;
  const engine = endpoint.engine;
  if (!kept || !engine) return null;
  const kind = scope.kind === 'per-input' ? 'in' : 'out';
  const key = kept.keyOf(engine, kind, scope.channel);
  const access = modelDelayAccess(delay, scope, () => kept.selectedPreset(engine));
  const current = access.read();
  const preset = access.preset();
  const saved = dspDelayAside.heldFor(key, preset, current);
  const inChain = chainDelayAside.heldFor(key, preset, current);
  const run = (store: typeof dspDelayAside) => {
    setFailed(false);
    setBusy(true);
    store
      .toggle(key, access, store === dspDelayAside ? { refuseWhileHeldBy: chainDelayAside } : {})
      .catch((error: unknown) => {
        console.warn('[compact] setting the delay aside failed:', error);
        setFailed(true);
      })
      .finally(() => setBusy(false));
  };
  return (
    <div className="delay-aside">
      <Button
        size="small"
        variant={saved !== null ? 'warn' : 'default'}
        disabled={busy || inChain !== null || (current === 0 && saved === null)}
        onClick={() => run(dspDelayAside)}
      >
        {saved !== null ? t('mobile.delayAside.restore') : t('mobile.delayAside.toZero')}
      </Button>
      {saved !== null && (
        <span className="field-value">
          {t('mobile.delayAside.saved', { ms: fmt(samplesToMs(saved, delay.sampleRate), 2) })}
        </span>
      )}
      {inChain !== null && (
        <>
          <p className="note">{t('mobile.delayAside.inChain')}</p>
          <Button size="small" variant="warn" disabled={busy} onClick={() => run(chainDelayAside)}>
            {t('mobile.delayAside.restoreFromChain')}
          </Button>
        </>
      )}
      {failed && (
        <p className="write-failure" role="alert">
          {t('mobile.delayAside.failed')}
        </p>
      )}
    </div>
  );
}
