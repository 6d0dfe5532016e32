/**
 * The put-aside toggle of a channel's delay: DELAY TO 0 writes 0 and keeps
 * the value, RESTORE DELAY writes it back. A delay the chain view set aside
 * is not toggled here; it can be taken back from the chain's store.
 */
import { createContext, useContext, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { chainDelayAside, dspDelayAside, type DelayAccess } from '@/editors';
import type { ChannelScope, DelayModel } from '@/models';
import { useEndpoint, findFamilyPlugin } from '@/sessions';
import { useFormatFixed } from '@/ui/numberFormat';
import { Button } from '@/compact/controls/buttons';
import { samplesToMs } from '../logic/channels';

/**
 * The delay of one channel as the amplifier holds it (the kept-delay reading,
 * without what an active A2B bus adds to every output), written through the
 * delay model with that addition put back; a refused write throws.
 */
export function modelDelayAccess(
  delay: DelayModel,
  scope: ChannelScope,
  preset: () => number,
  own: () => number = () => delay.getSamples(scope),
): DelayAccess {
  return {
    preset,
    read: own,
    async write(samples) {
      const added = Math.max(0, delay.getSamples(scope) - own());
      const outcome = await delay.setSamples(scope, samples + added);
      if (outcome.status === 'refused') {
        throw outcome.error instanceof Error ? outcome.error : new Error(String(outcome.reason));
      }
    },
  };
}

/**
 * Which store the toggles below set delays aside in: a DSP's own tuning page
 * ("dsp"), or the A2B chain view ("chain", the chain-wide store).
 */
export const DelayAsideStoreContext = createContext<'dsp' | 'chain'>('dsp');

/** The put-aside mark of a channel: set aside chain-wide, or on its DSP's tuning page. */
export function delayAsideMark(
  t: (key: string, options?: Record<string, unknown>) => string,
  key: string,
  kind: 'in' | 'out',
  preset: number,
  current: number,
): string | null {
  if (chainDelayAside.heldFor(key, preset, current) !== null) return t('app.mobile.chain.markDelayAside');
  if (dspDelayAside.heldFor(key, preset, current) !== null)
    return t('mobile.chain.markDelayAsideDsp', {
      page: t(kind === 'in' ? 'mobile.tuning.inputTuning' : 'mobile.tuning.outputTuning'),
    });
  return null;
}

export function DelayAsideToggle({ delay, scope }: { delay: DelayModel; scope: ChannelScope }) {
  const where = useContext(DelayAsideStoreContext);
  return where === 'chain' ? (
    <ChainDelayAsideToggle delay={delay} scope={scope} />
  ) : (
    <DspDelayAsideToggle delay={delay} scope={scope} />
  );
}

/**
 * What both DELAY 0 toggles read and do: the channel's key in the stores, its
 * delay access and reading, and a run that toggles one store with a failure
 * shown until the next press; null while the family keeps no delays.
 */
function useDelayAsideChannel(delay: DelayModel, scope: ChannelScope, failureLog: string) {
  const endpoint = useEndpoint();
  const [failed, setFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  useSyncExternalStore(dspDelayAside.subscribe, dspDelayAside.getSnapshot, dspDelayAside.getSnapshot);
  useSyncExternalStore(chainDelayAside.subscribe, chainDelayAside.getSnapshot, chainDelayAside.getSnapshot);
  const kept = findFamilyPlugin(endpoint.family)?.compact?.keptDelays;
  const engine = endpoint.engine;
  if (!kept || !engine) return null;
  const kind = scope.kind === 'per-input' ? ('in' as const) : ('out' as const);
  const key = kept.keyOf(engine, kind, scope.channel);
  const access = modelDelayAccess(
    delay,
    scope,
    () => kept.selectedPreset(engine),
    () => kept.delayOf(engine, kind, scope.channel),
  );
  const run = (store: typeof dspDelayAside, options: { refuseWhileHeldBy?: typeof dspDelayAside }) => {
    setFailed(false);
    setBusy(true);
    store
      .toggle(key, access, options)
      .catch((error: unknown) => {
        console.warn(failureLog, error);
        setFailed(true);
      })
      .finally(() => setBusy(false));
  };
  return { kind, key, current: access.read(), preset: access.preset(), busy, failed, run };
}

/** The chain view's DELAY 0: sets the delay aside in the chain-wide store; a DSP page's put-aside is restored there. */
function ChainDelayAsideToggle({ delay, scope }: { delay: DelayModel; scope: ChannelScope }) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const channel = useDelayAsideChannel(delay, scope, '[compact] setting the delay aside on the chain failed:');
  if (!channel) return null;
  const { kind, key, current, preset, busy, failed } = channel;
  const saved = chainDelayAside.heldFor(key, preset, current);
  const onDsp = dspDelayAside.heldFor(key, preset, current);
  const run = () => channel.run(chainDelayAside, { refuseWhileHeldBy: dspDelayAside });
  return (
    <div className="delay-aside">
      <Button
        size="small"
        variant={saved !== null ? 'warn' : 'default'}
        disabled={busy || onDsp !== null || (current === 0 && saved === null)}
        onClick={run}
      >
        {saved !== null ? t('mobile.delayToggle.restore') : t('app.mobile.chain.delayZero')}
      </Button>
      {saved !== null && (
        <span className="field-value">
          {t('app.mobile.chain.markDelayAside')} ·{' '}
          {t(kind === 'in' ? 'mobile.inputTuning.delaySaved' : 'mobile.output.delaySaved', {
            ms: fmt(samplesToMs(saved, delay.sampleRate), 2),
          })}
        </span>
      )}
      {onDsp !== null && <p className="note">{delayAsideMark(t, key, kind, preset, current)}</p>}
      {failed && (
        <p className="write-failure" role="alert">
          {t('app.mobile.delayAside.failed')}
        </p>
      )}
    </div>
  );
}

function DspDelayAsideToggle({ delay, scope }: { delay: DelayModel; scope: ChannelScope }) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const channel = useDelayAsideChannel(delay, scope, '[compact] setting the delay aside failed:');
  if (!channel) return null;
  const { kind, key, current, preset, busy, failed } = channel;
  const saved = dspDelayAside.heldFor(key, preset, current);
  const inChain = chainDelayAside.heldFor(key, preset, current);
  const run = (store: typeof dspDelayAside) =>
    channel.run(store, store === dspDelayAside ? { refuseWhileHeldBy: chainDelayAside } : {});
  return (
    <div className="delay-aside">
      <Button
        size="small"
        variant={saved !== null ? 'warn' : 'default'}
        disabled={busy || inChain !== null || (current === 0 && saved === null)}
        onClick={() => run(dspDelayAside)}
      >
        {saved !== null ? t('mobile.delayToggle.restore') : t('mobile.delayToggle.zero')}
      </Button>
      {saved !== null && (
        <span className="field-value">
          {t(kind === 'in' ? 'mobile.inputTuning.delaySaved' : 'mobile.output.delaySaved', {
            ms: fmt(samplesToMs(saved, delay.sampleRate), 2),
          })}
        </span>
      )}
      {inChain !== null && (
        <>
          <p className="note">{t('mobile.output.delayAsideInChain')}</p>
          <Button size="small" variant="warn" disabled={busy} onClick={() => run(chainDelayAside)}>
            {t('mobile.delayToggle.restoreFromChain')}
          </Button>
        </>
      )}
      {failed && (
        <p className="write-failure" role="alert">
          {t('app.mobile.delayAside.failed')}
        </p>
      )}
    </div>
  );
}
