/**
 * The chain view's DELAY tab: the delay table across the chain with the
 * set-aside marks, and the outputs' or inputs' delays set to 0 and restored
 * as a whole (the values kept in the chain view's set-aside store).
 */
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import { chainDelayAside, dspDelayAside } from '@/editors';
import { type DelayModel, type PhaseModel } from '@/models';
import { DelayTable } from '@/pages/DelayTable';
import { EndpointProvider } from '@/sessions';
import { DoneNotice, FailureNotice } from '@/ui';
import { type ChainModel } from '@/devices/zuno/qz/pages/chain/chainModel';
import { gainOf, useAsideStores, AsideMark, LinkModeBar } from './chainParts';
import { chainInputDelaySnapshot, chainOutputDelaySnapshot } from './chainKeys';

/** The delays of one direction of the chain as the batch set-aside reads and writes them. */
function directionDelays(model: ChainModel, kind: 'in' | 'out') {
  if (kind === 'out') {
    const snap = chainOutputDelaySnapshot(model);
    return {
      read: () => snap.read().map((e) => ({ key: e.key, preset: e.selectedPreset, samples: e.samples })),
      // Every output goes to 0 on its own: no delay-group companion moves with it.
      zero: (key: string) => snap.zero(key, () => true),
      restore: (key: string, samples: number) => snap.restoreOne(key, samples),
    };
  }
  const snap = chainInputDelaySnapshot(model);
  return {
    read: () => snap.read().map((e) => ({ key: e.key, preset: e.selectedPreset, samples: e.samples })),
    zero: (key: string) => snap.zero(key),
    restore: (key: string, samples: number) => snap.restoreOne(key, samples),
  };
}

/** Set every delay of the direction to 0 (values kept) and restore them all. */
function AsideAllBar({ model, kind }: { model: ChainModel; kind: 'in' | 'out' }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const batch = `chain-${kind}`;
  const delays = directionDelays(model, kind);
  const kept = chainDelayAside.batchKeys(batch).length;
  const zeroable = delays.read().filter((c) => c.samples > 0).length;
  const run = async (job: () => Promise<string>) => {
    setBusy(true);
    setDone(null);
    setFailed(null);
    try {
      setDone(await job());
    } catch (error) {
      setFailed(t('app.qzChain.delayAllFailed', { message: describeError(error) }));
    } finally {
      setBusy(false);
    }
  };
  const zeroAll = () =>
    run(async () => {
      const r = await chainDelayAside.setAsideAll(batch, delays.read(), delays.zero, {
        refuseWhileHeldBy: dspDelayAside,
      });
      return t('app.qzChain.delayAllZeroed', { count: r.aside.length, left: r.leftAlone.length });
    });
  const restoreAll = () =>
    run(async () => {
      const now = new Map(delays.read().map((c) => [c.key, c]));
      const r = await chainDelayAside.restoreAll(batch, (key) => now.get(key) ?? null, delays.restore, {
        refuseWhileHeldBy: dspDelayAside,
      });
      return t('app.qzChain.delayAllRestored', {
        count: r.restored.length,
        dropped: r.dropped.length + r.refused.length,
      });
    });
  const dismissDone = useCallback(() => setDone(null), []);
  return (
    <div className="qz-chain__aside-all" data-testid={`chain-aside-all-${kind}`}>
      <button
        type="button"
        data-testid={`chain-zero-all-${kind}`}
        disabled={busy || zeroable === 0}
        title={zeroable === 0 ? t('app.qzChain.delayAllNothing') : undefined}
        onClick={() => void zeroAll()}
      >
        {t(kind === 'out' ? 'app.qzChain.delayAllZeroOut' : 'app.qzChain.delayAllZeroIn')}
      </button>
      <button
        type="button"
        data-testid={`chain-restore-all-${kind}`}
        disabled={busy || kept === 0}
        title={kept === 0 ? t('app.qzChain.delayAllNoneKept') : undefined}
        onClick={() => void restoreAll()}
      >
        {t('app.qzChain.delayAllRestore', { count: kept })}
      </button>
      <DoneNotice text={done} onDismiss={dismissDone} />
      <FailureNotice text={failed} onDismiss={() => setFailed(null)} />
    </div>
  );
}

export function DelayTab({ model, kind }: { model: ChainModel; kind: 'in' | 'out' }) {
  const { t } = useTranslation();
  useAsideStores();
  const entries = kind === 'in' ? model.inputs : model.outputs;
  return (
    <div className="qz-chain__delays">
      <AsideAllBar model={model} kind={kind} />
      <LinkModeBar
        model={model}
        kind={kind}
        pickable={(e) => e.enabled && !e.a2b && (kind === 'out' || e.subtype !== 'digital')}
      />
      {model.nodes.map((node) => {
        const list = entries.filter(
          (e) => e.node === node && (kind === 'out' || (e.enabled && e.subtype !== 'digital' && !e.a2b)),
        );
        return (
          <EndpointProvider key={node.endpoint.endpointId} endpointId={node.endpoint.endpointId}>
            <DelayTable
              channels={list.map((e) => ({ index: e.index, label: e.label, subLabel: e.subLabel }))}
              direction={kind}
              title={`${node.tag} · ${node.name}`}
              emptyMessage={t('app.qzChain.noDelay')}
              allowDistanceMode={kind === 'out'}
              showGroups={kind === 'out'}
              channelTag={(c) => String(list.find((e) => e.index === c.index)?.position ?? c.index + 1)}
              rowMark={(c) => {
                const e = list.find((x) => x.index === c.index);
                return e ? <AsideMark entry={e} /> : null;
              }}
              delay={node.delay as DelayModel}
              phase={node.phase as PhaseModel}
              gain={gainOf(node)}
            />
          </EndpointProvider>
        );
      })}
    </div>
  );
}
