/**
 * The A2B chain view: every DSP of a chain as one amplifier. Inputs and
 * outputs of all nodes in one bar, level row, delay tables and routing
 * matrix; each edit goes to the node that owns the channel. Channels of
 * different nodes can share their EQ in link groups. Each view has its own
 * file (PARAMETER, LEVEL, DELAY, routing); `chainParts` holds what they share.
 */
import './chain.css';
import { Fragment, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate, useNavigate } from 'react-router-dom';
import { compareVersions } from '@/catalog';
import { canOpenLinkedWindows, openLinkedWindow, ChainSlaveDropNotices } from '@/desktop';
import { QZ_FEATURE_GATES } from '@/devices/zuno/qz/protocol/featureGates';
import { useChainModel, useChainSubscription, type ChainNode } from '@/devices/zuno/qz/pages/chain/chainModel';
import { BypassLeftNotice } from './chainParts';
import { ParameterTab } from './ParameterView';
import { LevelTab } from './LevelView';
import { DelayTab } from './DelayView';
import { RoutingView } from './RoutingView';
import { firmwareLabel } from './chainRules';

type View = 'in' | 'out' | 'routing';
type Tab = 'parameter' | 'level' | 'delay';

/** The node's firmware lacks slave notifications. */
function slaveEventsMissing(node: ChainNode): boolean {
  if (node.role !== 'slave') return false;
  const fw = String((node.engine as { firmware?: string }).firmware ?? '');
  const min = QZ_FEATURE_GATES['qz.slaveEvents'].minFirmware ?? '0';
  return fw !== '' && compareVersions(fw, min) < 0;
}

export default function ChainPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const model = useChainModel();
  useChainSubscription(model);
  const [view, setView] = useState<View>('out');
  const [tab, setTab] = useState<Tab>('parameter');
  const [selected, setSelected] = useState<string | null>(null);
  if (!model) return <Navigate to="/app" replace />;

  const multi = model.nodes.length > 1;
  const linkable = canOpenLinkedWindows();
  const entries = view === 'in' ? model.inputs : model.outputs;
  const current = entries.find((e) => e.key === selected && e.enabled) ?? entries.find((e) => e.enabled) ?? null;

  return (
    <section className="qz-chain" data-page="qz-chain">
      <header className="qz-chain__head">
        <div>
          <div className="qz-chain__eyebrow">{t('app.qzChain.eyebrow')}</div>
          <h1>{t('chain.title')}</h1>
          <p className="qz-hint">
            {t('chain.counts', {
              nodes: model.nodes.length,
              inputs: model.inputs.length,
              outputs: model.outputs.length,
            })}
          </p>
        </div>
        <div className="qz-chain__chips">
          {model.nodes.map((n, i) => (
            <Fragment key={n.endpoint.endpointId}>
              {i > 0 && <span aria-hidden="true">→</span>}
              <span className="qz-chain__chip" data-node={n.tag}>
                <strong>{n.tag}</strong> {n.name}{' '}
                <small className="qz-chain__version" data-testid={`chain-fw-${n.tag}`}>
                  {firmwareLabel((n.engine as { firmware?: unknown }).firmware)}
                </small>
                {slaveEventsMissing(n) && (
                  <em
                    title={t('chain.slaveEventsHint', { fw: QZ_FEATURE_GATES['qz.slaveEvents'].minFirmware })}
                    className="qz-chain__fw"
                  >
                    FW
                  </em>
                )}
                {linkable && (
                  <button
                    type="button"
                    className="qz-chain__open"
                    title={t('app.qzChain.openNode', { name: n.name })}
                    aria-label={t('app.qzChain.openNode', { name: n.name })}
                    onClick={() =>
                      openLinkedWindow(
                        { endpointId: n.endpoint.endpointId, view: 'dsp', name: n.name },
                        '[Chain] opening a linked window failed:',
                      )
                    }
                  >
                    ↗
                  </button>
                )}
              </span>
            </Fragment>
          ))}
        </div>
        <div className="qz-chain__actions">
          {linkable && (
            <button
              type="button"
              onClick={() =>
                openLinkedWindow(
                  { view: 'chain', name: t('app.qzChain.eyebrow') },
                  '[Chain] opening a linked window failed:',
                )
              }
            >
              {t('app.qzChain.ownWindow')}
            </button>
          )}
          <button type="button" onClick={() => navigate('/app')}>
            {t('chain.back')}
          </button>
        </div>
      </header>
      <ChainSlaveDropNotices />
      <BypassLeftNotice />
      <div className="qz-chain__body">
        <nav className="qz-chain__rail" aria-label={t('app.qzChain.views')}>
          {(
            [
              ['in', 'chain.input'],
              ['out', 'chain.output'],
              ['routing', 'chain.routing'],
            ] as const
          ).map(([v, labelKey]) => (
            <button key={v} type="button" aria-pressed={view === v} onClick={() => setView(v)}>
              {t(labelKey)}
            </button>
          ))}
        </nav>
        <div className="qz-chain__main">
          {view === 'routing' ? (
            <RoutingView model={model} />
          ) : (
            <>
              <div className="qz-tabs" role="tablist">
                {(
                  [
                    ['parameter', 'chain.parameter'],
                    ['level', 'chain.level'],
                    ['delay', 'chain.tabDelay'],
                  ] as const
                ).map(([id, labelKey]) => (
                  <button key={id} type="button" role="tab" aria-selected={tab === id} onClick={() => setTab(id)}>
                    {t(labelKey)}
                  </button>
                ))}
              </div>
              {tab === 'parameter' && (
                <ParameterTab model={model} kind={view} current={current} onSelect={(e) => setSelected(e.key)} />
              )}
              {tab === 'level' && (
                <LevelTab
                  model={model}
                  kind={view}
                  multi={multi}
                  onPick={(e) => {
                    setSelected(e.key);
                    setTab('parameter');
                  }}
                />
              )}
              {tab === 'delay' && <DelayTab model={model} kind={view} />}
            </>
          )}
        </div>
      </div>
    </section>
  );
}
