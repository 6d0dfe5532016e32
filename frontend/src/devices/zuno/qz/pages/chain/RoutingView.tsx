/** The chain view's routing matrix: every node's outputs and inputs, cells only within a node, the A2B paths. */
import { Fragment, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import {
  chainWeight,
  setChainWeight,
  type ChainEntry,
  type ChainModel,
  type ChainNode,
} from '@/devices/zuno/qz/pages/chain/chainModel';
import { Modal } from '@/ui';
import { cellEntry, sumFix, sumWarning } from '@/pages';
import { chainColumnType, forwardingRows, isA2bLinkCell, sendVerdict } from './chainRules';
import { linkNodeOf, entryName, entryByKey } from './chainParts';

export function RoutingView({ model }: { model: ChainModel }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [editing, setEditing] = useState<{ out: string; input: string; text: string } | null>(null);
  const [reset, setReset] = useState<ChainNode | null>(null);
  const [resetError, setResetError] = useState<string | null>(null);
  const multi = model.nodes.length > 1;
  const inputs = model.inputs;
  const types = inputs.map((e) => chainColumnType(e.subtype, e.a2b));

  useEffect(() => {
    if (!editing) return undefined;
    const close = (e: PointerEvent) => {
      if (!(e.target as Element | null)?.closest?.('.qz-chain__cell.is-editing')) setEditing(null);
    };
    window.addEventListener('pointerdown', close);
    return () => window.removeEventListener('pointerdown', close);
  }, [editing]);

  const feedsBus = (e: ChainEntry) => multi && e.node.role === 'master' && e.node.a2bOutputs.includes(e.index);
  const rowOf = (out: ChainEntry) => inputs.filter((i) => i.node === out.node).map((i) => chainWeight(out, i) ?? 0);
  const verdictOf = (out: ChainEntry) => sendVerdict(out.enabled, rowOf(out));
  const sendWarnings = model.outputs.filter(feedsBus).filter((o) => verdictOf(o) !== 'ok');
  const warnText = (o: ChainEntry) =>
    verdictOf(o) === 'unset'
      ? t('app.qzChain.sendUnset', { ch: entryName(o) })
      : t('app.qzChain.sendSilent', { label: entryName(o) });
  const commit = () => {
    if (!editing) return;
    const out = entryByKey(model, editing.out);
    const input = entryByKey(model, editing.input);
    if (out && input) setChainWeight(out, input, cellEntry(editing.text, chainWeight(out, input) ?? 0));
    setEditing(null);
  };

  const cell = (out: ChainEntry, input: ChainEntry, index: number) => {
    const key = `${out.key}|${input.key}`;
    const weight = chainWeight(out, input);
    if (weight === null) {
      const link = isA2bLinkCell(linkNodeOf(out.node), out.index, linkNodeOf(input.node), input.index);
      return (
        <td key={key} className={`qz-chain__cell ${link ? 'is-a2b' : ''}`}>
          {link && (
            <span title={t('chain.a2bLink', { from: entryName(out), to: `${input.node.tag} ${entryName(input)}` })}>
              A2B
            </span>
          )}
        </td>
      );
    }
    const inert = !out.enabled || !input.enabled;
    if (editing?.out === out.key && editing.input === input.key) {
      return (
        <td key={key} className="qz-chain__cell is-editing">
          <input
            autoFocus
            inputMode="numeric"
            aria-label={t('chain.weightCell')}
            value={editing.text}
            onChange={(e) => setEditing({ ...editing, text: e.target.value })}
            onBlur={commit}
            onKeyDown={(e) => {
              if (e.key === 'Enter') commit();
              if (e.key === 'Escape') setEditing(null);
            }}
          />
        </td>
      );
    }
    return (
      <td
        key={key}
        className={`qz-chain__cell ${weight > 0 ? 'is-routed' : ''}`}
        data-cell={`${out.position}:${index + 1}`}
      >
        {weight > 0 ? (
          <>
            <button
              type="button"
              disabled={inert}
              onClick={() => setEditing({ out: out.key, input: input.key, text: String(weight) })}
            >
              {`${weight}%`}
            </button>
            <button
              type="button"
              className="qz-chain__clear"
              disabled={inert}
              aria-label={t('chain.remove')}
              onClick={() => setChainWeight(out, input, 0)}
            >
              ×
            </button>
          </>
        ) : (
          <button type="button" disabled={inert} onClick={() => setChainWeight(out, input, 100)}>
            ·
          </button>
        )}
      </td>
    );
  };

  return (
    <div className="qz-chain__routing" data-qz-view="chain-routing">
      {sendWarnings.map((o) => (
        <p key={o.key} role="alert" className="qz-chain__send" data-send={verdictOf(o)}>
          {warnText(o)}{' '}
          {verdictOf(o) === 'unset' && (
            <button
              type="button"
              onClick={() =>
                navigate(`${getFamilyDescriptor(DeviceFamily.QZ).routePrefix}/app`, { state: { openQzWizard: true } })
              }
            >
              {t('chain.sendOpenWizard')}
            </button>
          )}
        </p>
      ))}
      <div className="qz-chain__matrixwrap">
        <table className="qz-chain__matrix">
          <thead>
            <tr>
              <th />
              {model.nodes.map((n) => {
                const span = inputs.filter((i) => i.node === n).length;
                return span === 0 ? null : (
                  <th key={n.endpoint.endpointId} colSpan={span} className="qz-chain__nodehead">
                    {n.tag} · {n.name}{' '}
                    {n.routing && (
                      <button type="button" onClick={() => setReset(n)}>
                        {t('chain.resetRouting')}
                      </button>
                    )}
                  </th>
                );
              })}
            </tr>
            <tr>
              <th />
              {inputs.map((i) => (
                <th key={i.key} className={i.enabled ? '' : 'is-off'}>
                  {i.a2b ? `A2B ${i.label}` : i.label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {model.nodes.map((node, ni) => {
              const outs = model.outputs.filter((o) => o.node === node);
              const next = model.nodes[ni + 1]?.tag ?? null;
              const fixed = forwardingRows(
                (node.routing as { fixedOutputs?: { id: string; label: string; sourceInput: number }[] } | null)
                  ?.fixedOutputs,
                next,
              );
              return (
                <Fragment key={node.endpoint.endpointId}>
                  {outs.map((o) => {
                    const row = inputs.map((i) => chainWeight(o, i) ?? 0);
                    const idx = inputs.map((_, k) => k).filter((k) => inputs[k].node === node);
                    const warn = o.enabled ? sumWarning(row, idx, types) : null;
                    const verdict = feedsBus(o) ? verdictOf(o) : 'ok';
                    return (
                      <tr key={o.key} className={o.enabled ? '' : 'is-off'} data-row={o.position}>
                        <th scope="row">
                          {verdict !== 'ok' && <span title={warnText(o)}>⚠ </span>}
                          {entryName(o)}
                          {warn && (
                            <div className="qz-chain__sum" role="alert">
                              <span>{t('chain.sumExceeds')}</span>
                              {warn.analog !== null && <span>{t('app.qzChain.sumAnalog', { sum: warn.analog })}</span>}
                              {warn.digital !== null && (
                                <span>{t('app.qzChain.sumDigital', { sum: warn.digital })}</span>
                              )}
                              <button
                                type="button"
                                onClick={() => {
                                  for (const w of sumFix(row, idx, types)) setChainWeight(o, inputs[w.input], w.weight);
                                }}
                              >
                                {t('app.qzChain.fix')}
                              </button>
                            </div>
                          )}
                        </th>
                        {inputs.map((i, k) => cell(o, i, k))}
                      </tr>
                    );
                  })}
                  {fixed.map((f) => (
                    <tr key={`${node.tag}:${f.id}`} className="qz-chain__fixed" data-fixed={f.id}>
                      <th scope="row">
                        {f.label}
                        <small>
                          {t('app.qzChain.autoForward')} · {f.next ? `→ ${f.next}` : t('chain.noDownstream')}
                        </small>
                      </th>
                      {inputs.map((i) => (
                        <td key={i.key} className="qz-chain__cell is-fixed">
                          {i.node === node && i.index === f.sourceInput ? '100%' : ''}
                        </td>
                      ))}
                    </tr>
                  ))}
                </Fragment>
              );
            })}
          </tbody>
        </table>
      </div>
      {resetError && <p role="alert">{resetError}</p>}
      <p className="qz-hint">{t('chain.routingHint')}</p>
      <p className="qz-chain__legend">
        <span className="is-free">{t('chain.legendFree')}</span>
        <span className="is-routed">{t('chain.legendRouted')}</span>
        <span className="is-a2b">{t('chain.legendLink')}</span>
      </p>
      {reset && (
        <Modal
          title={t('chain.resetRoutingTitle', { name: reset.name })}
          closeLabel={t('chain.linkCancel')}
          onClose={() => setReset(null)}
        >
          <p>
            {t(
              multi && reset.role === 'master' && reset.a2bOutputs.length > 0
                ? 'chain.resetConfirmBodyMaster'
                : 'chain.resetConfirmBody',
              { name: reset.name },
            )}
          </p>
          <footer>
            <button type="button" onClick={() => setReset(null)}>
              {t('app.qzChain.cancelCaps')}
            </button>
            <button
              type="button"
              onClick={() => {
                const node = reset;
                setReset(null);
                setResetError(null);
                void Promise.resolve((node.routing as { reset(): Promise<void> | void } | null)?.reset()).catch(
                  (e: unknown) => {
                    console.warn('[Chain] routing reset failed:', e);
                    setResetError(t('app.qzChain.resetFailed', { name: node.name }));
                  },
                );
              }}
            >
              {t('chain.resetRouting')}
            </button>
          </footer>
        </Modal>
      )}
    </div>
  );
}
