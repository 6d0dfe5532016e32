/**
 * The routing page: for every output in use, the share (0 … 100 %) with
 * which each input feeds it. A tablet shows the whole matrix as a grid, a
 * phone one tile per output with the selected output's mix below it. Every
 * change is one write of the routing model; the page keeps only view state.
 */
import { Fragment, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { NavBar } from '@/compact/frame/NavBar';
import { PageFrame } from '@/compact/frame/PageFrame';
import { Button, Section } from '@/compact/controls/buttons';
import { useBreakpoint } from '@/compact/state/breakpoints';
import { failureText } from '@/i18n/errors';
import type { RoutingModel } from '@/models';
import { findFamilyPlugin, type CompactA2bSend, useEndpoint, setActiveEndpoint, useWriteRefusals } from '@/sessions';
import { hasCompactPage } from '../index';
import { ConfirmDialog, Slider } from '../shared/controls';
import { NumericEntry } from '../shared/NumericEntry';
import { useChannels, useLiveModel } from '../shared/hooks';
import {
  allColumns,
  clampWeight,
  columnGroups,
  digitalIsA2b,
  fixWrites,
  gridLayout,
  routingRows,
  rowSources,
  rowSums,
  visibleColumns,
  weightOf,
  type RoutingColumn,
  type RoutingRow,
  type RowSum,
} from './routingView';
import './routing.css';

const GROUP_CAPTION: Record<string, string> = {
  analog: 'app.mobile.routing.groupAnalog',
  digital: 'app.mobile.routing.groupDigital',
  a2b: 'app.mobile.routing.groupA2b',
  sym: 'app.mobile.routing.groupSym',
};

/** The window width, kept current. */

/** The sum texts of an input group and their tooltips. */
const SUM_KEYS = {
  A: ['mobile.routing.sumAnalog', 'mobile.routing.sumAnalogTitle'],
  A2b: ['mobile.routing.sumA2b', 'mobile.routing.sumA2bTitle'],
  D: ['mobile.routing.sumDigital', 'mobile.routing.sumDigitalTitle'],
} as const;
function useWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setWidth(window.innerWidth);
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return width;
}

/** A weight as a button that opens the percent dialog. */
export function PercentField({
  value,
  title,
  disabled,
  onCommit,
}: {
  value: number;
  title?: string;
  disabled?: boolean;
  onCommit(value: number): void;
}) {
  const { t } = useTranslation();
  return (
    <NumericEntry
      value={value}
      min={0}
      max={100}
      step={1}
      decimals={0}
      unit="%"
      title={title ?? t('mobile.percentInput.title')}
      quickValues={[0, 25, 50, 75, 100]}
      nudges={[-10, -1, 1, 10]}
      rangeText={t('mobile.percentInput.range', { min: 0, max: 100 })}
      format={(v) => `${Math.round(v)}%`}
      disabled={disabled}
      className="percent-field"
      onCommit={(v) => onCommit(clampWeight(v))}
    />
  );
}

export function RoutingPage() {
  const { t } = useTranslation();
  const routing = useLiveModel('createRoutingModel');
  let body: ReactNode;
  if (!routing || routing.shape === 'none') body = <p className="note">{t('mobile.routing.noRouter')}</p>;
  else if (routing.shape !== 'full-matrix')
    body = <p className="note">{t('mobile.routing.unsupportedShape', { shape: routing.shape })}</p>;
  else body = <RoutingMatrix routing={routing} />;
  return (
    <PageFrame nav={<NavBar title={t('mobile.routing.title')} />} className="page-routing">
      <div className="tab-body">{body}</div>
    </PageFrame>
  );
}

interface SumText {
  text: string;
  tip: string;
  over: boolean;
}

/** The texts of the reset of a whole routing (the page's CLEAR ALL, a chain node's RESET). */
export interface RoutingResetTexts {
  label: string;
  title: string;
  body: string;
}

/** What a chain view adds to a node's routing: its tag, where its A2B inputs come from and where it forwards. */
export interface RoutingChainContext {
  tag: string;
  /** "← M CH 11": where an A2B input's signal comes from, or null for other inputs. */
  a2bSource(input: number): string | null;
  /** The next node's tag and receiving input of the k-th forwarding output, or null without a downstream device. */
  forwardTarget(k: number): string | null;
  /** The forwarding hint stands under the first node that forwards. */
  forwardHint: boolean;
}

/** At this window width the chain view's mix stands in a side column beside the tiles. */
export const SIDE_MIX_WIDTH = 1000;

/**
 * The routing of the endpoint in scope: the grid or the output tiles with
 * their mix, the A2B sends, the automatic forwarding and the reset. A chain
 * view shows it per node (inside that node's endpoint scope) with tiles only.
 */
export function RoutingMatrix({
  routing,
  tilesOnly = false,
  reset,
  chain,
}: {
  routing: RoutingModel;
  tilesOnly?: boolean;
  reset?: RoutingResetTexts;
  chain?: RoutingChainContext;
}) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const endpoint = useEndpoint();
  const refusals = useWriteRefusals();
  const ins = useChannels('in');
  const outs = useChannels('out');
  const tablet = useBreakpoint('tablet');
  const touchSized = useBreakpoint('touchSizes');
  const width = useWidth();
  const [selected, setSelected] = useState<number | null>(null);
  const [cleared, setCleared] = useState(false);
  const [clearFailure, setClearFailure] = useState<string | null>(null);
  const [askClearAll, setAskClearAll] = useState(false);
  const [askClearMix, setAskClearMix] = useState<number | null>(null);

  const matrix = routing.getMatrix();
  const sends: CompactA2bSend[] = findFamilyPlugin(endpoint.family)?.compact?.a2bSends?.(endpoint.endpointId) ?? [];
  const columns = allColumns(routing, ins);
  const { rows, hidden } = routingRows(routing, outs);
  const shown = visibleColumns(columns, matrix, rows);
  const groups = columnGroups(shown);
  const a2bDigital = digitalIsA2b(columns);
  const locked = (o: number, i: number) => !!routing.isCellLocked?.(o, i);
  const sendOf = (o: number) => sends.find((s) => s.output === o);
  const rowIndices = new Set(rows.map((r) => r.index));
  const unsetRows = sends.filter((s) => s.verdict === 'unset' && !rowIndices.has(s.output));
  const hiddenCount = hidden.filter((o) => !unsetRows.some((s) => s.output === o)).length;
  const grid = !tilesOnly && gridLayout({ width, tablet, touchSized }, shown.length);
  const resetTexts = reset ?? {
    label: t('mobile.routing.resetAll'),
    title: t('mobile.routing.resetTitle'),
    body: t('mobile.routing.resetBody'),
  };

  const write = (o: number, i: number, value: number) => {
    setCleared(false);
    refusals.track('cell', routing.setWeight(o, i, clampWeight(value)));
  };
  const fix = (o: number) => fixWrites(matrix[o], columns).forEach((w) => write(o, w.input, w.weight));
  const openWizard = (send: CompactA2bSend) => {
    setActiveEndpoint(send.endpointId);
    navigate('/wizard');
  };
  const sumTexts = (sums: RowSum[]): SumText[] =>
    sums.map(({ group, sum, over }) => {
      const [text, tip] = SUM_KEYS[group === 'analog' ? 'A' : a2bDigital ? 'A2b' : 'D'];
      return { text: t(text, { sum }), tip: t(tip, { sum }), over };
    });
  const inputLabel = (i: number) => columns.find((c) => c.index === i)?.label ?? `IN ${i + 1}`;
  const outputLabel = (o: number) => rows.find((r) => r.index === o)?.label ?? routing.rowLabels?.[o] ?? `OUT ${o + 1}`;

  const clearAll = () => {
    setAskClearAll(false);
    setClearFailure(null);
    Promise.resolve()
      .then(() => routing.reset())
      .then(
        () => setCleared(true),
        (error: unknown) => {
          console.warn('[RoutingPage] clearing the routing failed:', error);
          setClearFailure(failureText('app.failure.mixerReset', error, {}, i18n));
        },
      );
  };
  const clearMix = (o: number) => {
    setAskClearMix(null);
    for (const c of columns) if (!locked(o, c.index) && weightOf(matrix[o], c.index) > 0) write(o, c.index, 0);
  };

  const rowHead = (row: RoutingRow) => {
    const send = sendOf(row.index);
    const over = rowSums(matrix[row.index], columns).some((s) => s.over);
    return (
      <>
        <div className="routing-row-title">
          <strong>{row.label}</strong>
          {row.bridged && <span className="badge">{t('mobile.routing.bridgedBadge')}</span>}
          {send && <span className="badge">{t('app.mobile.routing.toA2b')}</span>}
          {over && <span className="badge is-warn">{t('mobile.routing.overBadge')}</span>}
        </div>
        {row.subLabel && <div className="routing-sub">{row.subLabel}</div>}
        <Sums items={sumTexts(rowSums(matrix[row.index], columns))} />
        {send?.verdict === 'silent' && <div className="note is-warn">{t('mobile.chain.sendSilent')}</div>}
      </>
    );
  };
  const unsetHead = (send: CompactA2bSend) => (
    <>
      <div className="routing-row-title">
        <strong>{outputLabel(send.output)}</strong>
        <span className="badge">{t('app.mobile.routing.toA2b')}</span>
      </div>
      <div className="routing-sub">{t('mobile.chain.feeds', { to: send.to })}</div>
      <Button size="small" variant="warn" disabled={!hasCompactPage('wizard')} onClick={() => openWizard(send)}>
        {t('mobile.chain.sendUnset')}
      </Button>
      {!hasCompactPage('wizard') && <p className="note">{t('app.mobile.routing.wizardElsewhere')}</p>}
    </>
  );
  const ordered: Array<{ key: number; row?: RoutingRow; send?: CompactA2bSend }> = [
    ...rows.map((row) => ({ key: row.index, row })),
    ...unsetRows.map((send) => ({ key: send.output, send })),
  ].sort((a, b) => a.key - b.key);

  const gridCell = (row: RoutingRow, c: RoutingColumn) => {
    const w = weightOf(matrix[row.index], c.index);
    if (!c.routable || locked(row.index, c.index))
      return <span className="routing-cell is-readonly">{w > 0 ? `${w}%` : ''}</span>;
    if (w > 0)
      return (
        <PercentField value={w} title={`${c.label} → ${row.label}`} onCommit={(v) => write(row.index, c.index, v)} />
      );
    return (
      <button
        type="button"
        className="routing-cell is-empty"
        aria-label={t('app.mobile.routing.routeCell', { input: c.label, output: row.label })}
        onClick={() => write(row.index, c.index, 100)}
      >
        ·
      </button>
    );
  };

  const mixPanel = (o: number) => {
    const row = rows.find((r) => r.index === o);
    if (!row) return null;
    const mixColumns = shown.filter((c) => c.group === 'a2b' || !locked(o, c.index));
    const folded = shown.filter((c) => c.group !== 'a2b' && locked(o, c.index));
    const stillRouted = folded.filter((c) => weightOf(matrix[o], c.index) > 0);
    const clearable = columns.some((c) => !locked(o, c.index) && weightOf(matrix[o], c.index) > 0);
    const overs = rowSums(matrix[o], columns).filter((s) => s.over);
    return (
      <div className="routing-mix" data-mix={o}>
        <h3 className="routing-mix-title">{t('mobile.routing.mix', { output: row.label })}</h3>
        <p className="note">{t(a2bDigital ? 'mobile.routing.hintA2b' : 'mobile.routing.hint')}</p>
        {overs.map((s) => (
          <p key={s.group} className="note is-warn">
            {t(
              s.group === 'analog'
                ? 'mobile.routing.overloadAnalog'
                : a2bDigital
                  ? 'mobile.routing.overloadA2b'
                  : 'mobile.routing.overloadDigital',
              { sum: s.sum },
            )}{' '}
            <Button size="small" variant="warn" onClick={() => fix(o)}>
              {t('mobile.routing.fix')}
            </Button>
          </p>
        ))}
        {columnGroups(mixColumns).map((g) => (
          <div key={g.group} className="routing-mix-group">
            <h4 className="routing-caption">{t(GROUP_CAPTION[g.group])}</h4>
            {g.columns.map((c) => {
              const w = weightOf(matrix[o], c.index);
              const readOnly = locked(o, c.index) || !c.routable;
              return (
                <div key={c.index} className="routing-mix-row">
                  <span className="routing-mix-label">
                    {c.label}
                    {chain?.a2bSource(c.index) && (
                      <small className="routing-a2b-source"> {chain.a2bSource(c.index)}</small>
                    )}
                  </span>
                  {readOnly ? (
                    <span className="routing-sub">
                      {t('mobile.routing.inputNotConnected')} · {w}%
                    </span>
                  ) : (
                    <>
                      <Slider
                        value={w}
                        min={0}
                        max={100}
                        step={1}
                        label={`${c.label} → ${row.label}`}
                        onCommit={(v) => write(o, c.index, v)}
                      />
                      <PercentField
                        value={w}
                        title={`${c.label} → ${row.label}`}
                        onCommit={(v) => write(o, c.index, v)}
                      />
                    </>
                  )}
                </div>
              );
            })}
          </div>
        ))}
        {folded.length > 0 && (
          <p className="note">
            {t('app.mobile.routing.hiddenInputs', { count: folded.length })}
            {stillRouted.length > 0 &&
              ` ${t('app.mobile.routing.stillRouted', {
                list: stillRouted.map((c) => `${c.label} ${weightOf(matrix[o], c.index)} %`).join(', '),
              })}`}
          </p>
        )}
        {clearable && (
          <Button size="small" variant="ghost" onClick={() => setAskClearMix(o)}>
            {t('mobile.routing.clearMix')}
          </Button>
        )}
      </div>
    );
  };

  let main: ReactNode;
  if (ordered.length === 0) main = <p className="note">{t('mobile.routing.noOutputs')}</p>;
  else if (grid)
    main = (
      <>
        <div
          className="routing-grid"
          role="grid"
          aria-label={t('mobile.routing.gridLabel')}
          style={{ gridTemplateColumns: `minmax(132px, 1.6fr) repeat(${shown.length}, minmax(52px, 1fr))` }}
        >
          <div className="routing-corner" />
          {groups.map((g) => (
            <div key={g.group} className="routing-caption" style={{ gridColumn: `span ${g.columns.length}` }}>
              {t(GROUP_CAPTION[g.group])}
            </div>
          ))}
          <div className="routing-corner">
            <span>{t('mobile.routing.gridCornerOutputs')}</span> <span>{t('mobile.routing.gridCornerInputs')}</span>
          </div>
          {groups.flatMap((g) =>
            g.columns.map((c) => (
              <div key={c.index} className={`routing-col-label${c.routable ? '' : ' is-muted'}`}>
                {c.label}
              </div>
            )),
          )}
          {ordered.map(({ key, row, send }) => (
            <Fragment key={key}>
              <div className="routing-row-head" role="rowheader">
                {row ? rowHead(row) : send && unsetHead(send)}
                {row && rowSums(matrix[row.index], columns).some((s) => s.over) && (
                  <Button size="small" variant="warn" onClick={() => fix(row.index)}>
                    {t('mobile.routing.fix')}
                  </Button>
                )}
              </div>
              {groups.flatMap((g) =>
                g.columns.map((c) => (
                  <div key={c.index} className="routing-grid-cell" role="gridcell">
                    {row ? gridCell(row, c) : <span className="routing-cell is-readonly" />}
                  </div>
                )),
              )}
            </Fragment>
          ))}
        </div>
        <p className="note">{t(a2bDigital ? 'mobile.routing.gridHintA2b' : 'mobile.routing.gridHint')}</p>
      </>
    );
  else if (tilesOnly && width >= SIDE_MIX_WIDTH)
    main = (
      <div className="routing-split">
        <div>
          <PhoneList
            ordered={ordered}
            selected={selected}
            onSelect={setSelected}
            rowHead={rowHead}
            unsetHead={unsetHead}
            sources={(o) => rowSources(matrix[o], columns)}
            silent={(o) => sendOf(o)?.verdict === 'silent'}
            mixPanel={mixPanel}
            inlineMix={false}
          />
        </div>
        <aside className="routing-side">{mixPanel(selected ?? ordered.find((e) => e.row)?.row?.index ?? -1)}</aside>
      </div>
    );
  else
    main = (
      <PhoneList
        ordered={ordered}
        selected={selected}
        onSelect={setSelected}
        rowHead={rowHead}
        unsetHead={unsetHead}
        sources={(o) => rowSources(matrix[o], columns)}
        silent={(o) => sendOf(o)?.verdict === 'silent'}
        mixPanel={mixPanel}
      />
    );

  return (
    <>
      {main}
      {hiddenCount > 0 && <p className="note">{t('mobile.routing.outputsHidden', { count: hiddenCount })}</p>}
      {cleared && (
        <p className="note" role="status">
          {t('mobile.routing.clearedAll')}
        </p>
      )}
      {clearFailure && (
        <p className="write-failure" role="alert">
          {clearFailure}
        </p>
      )}
      {refusals.textOf('cell', t('mobile.routing.title')) && (
        <p className="write-failure" role="alert">
          {refusals.textOf('cell', t('mobile.routing.title'))}
        </p>
      )}
      {(routing.fixedOutputs?.length ?? 0) > 0 && (
        <Section title={t('app.mobile.routing.forwarding')}>
          {routing.fixedOutputs!.map((f, k) => (
            <p key={f.id} className="routing-forward">
              {chain
                ? `${inputLabel(f.sourceInput)} → ${chain.tag} ${f.label} · 100 % ${
                    chain.forwardTarget(k) !== null ? `→ ${chain.forwardTarget(k)}` : t('app.mobile.chain.noDownstream')
                  }`
                : `${inputLabel(f.sourceInput)} → ${f.label} · 100%`}
            </p>
          ))}
          {(!chain || chain.forwardHint) && <p className="note">{t('app.mobile.routing.forwardingHint')}</p>}
        </Section>
      )}
      <Button variant="danger" fullWidth onClick={() => setAskClearAll(true)}>
        {resetTexts.label}
      </Button>
      {askClearAll && (
        <ConfirmDialog
          danger
          title={resetTexts.title}
          message={resetTexts.body}
          confirmLabel={resetTexts.label}
          onConfirm={clearAll}
          onCancel={() => setAskClearAll(false)}
        />
      )}
      {askClearMix !== null && (
        <ConfirmDialog
          danger
          title={t('mobile.routing.clearMixTitle', { output: outputLabel(askClearMix) })}
          message={t('mobile.routing.clearMixBody', {
            output: outputLabel(askClearMix),
            list: rowSources(
              matrix[askClearMix],
              columns.filter((c) => !locked(askClearMix, c.index)),
            )
              .map((s) => `${s.label} ${s.weight} %`)
              .join(', '),
          })}
          confirmLabel={t('mobile.routing.clearMix')}
          onConfirm={() => clearMix(askClearMix)}
          onCancel={() => setAskClearMix(null)}
        />
      )}
    </>
  );
}

function Sums({ items }: { items: SumText[] }) {
  return (
    <div className="routing-sums">
      {items.map((s, i) => (
        <Fragment key={s.text}>
          {i > 0 && ' · '}
          <span title={s.tip} className={s.over ? 'is-over' : undefined}>
            {s.text}
          </span>
        </Fragment>
      ))}
    </div>
  );
}

function PhoneList({
  ordered,
  selected,
  onSelect,
  rowHead,
  unsetHead,
  sources,
  silent,
  mixPanel,
  inlineMix = true,
}: {
  ordered: Array<{ key: number; row?: RoutingRow; send?: CompactA2bSend }>;
  selected: number | null;
  onSelect(o: number): void;
  rowHead(row: RoutingRow): ReactNode;
  unsetHead(send: CompactA2bSend): ReactNode;
  sources(o: number): Array<{ label: string; weight: number }>;
  silent(o: number): boolean;
  mixPanel(o: number): ReactNode;
  /** The mix stands under the tapped tile (else the page shows it elsewhere). */
  inlineMix?: boolean;
}) {
  const { t } = useTranslation();
  const panel = useRef<HTMLDivElement>(null);
  const first = ordered.find((e) => e.row)?.row?.index ?? null;

  useLayoutEffect(() => {
    const el = panel.current;
    if (selected === null || !el) return;
    // The page head stands above the scrolling body, so the panel keeps 12 px below the body's top.
    const scroller = el.closest('.page-body') as HTMLElement | null;
    const margin = 12;
    el.style.scrollMarginTop = `${margin}px`;
    const fits = !scroller || el.offsetHeight + margin <= scroller.clientHeight;
    el.scrollIntoView({ block: fits ? 'nearest' : 'start' });
  }, [selected]);

  return (
    <>
      <Section title={t('mobile.routing.outputs', { count: ordered.length })}>
        <div className="routing-tiles">
          {ordered.map(({ key, row, send }) => (
            <Fragment key={key}>
              {row ? (
                <button
                  type="button"
                  className={`routing-tile${selected === row.index ? ' is-selected' : ''}`}
                  aria-pressed={selected === row.index}
                  onClick={() => onSelect(row.index)}
                >
                  {rowHead(row)}
                  {!silent(row.index) && (
                    <div className="routing-sources">
                      {sources(row.index).length === 0
                        ? t('mobile.routing.noSources')
                        : sources(row.index)
                            .map((s) => `${s.label} ${s.weight}%`)
                            .join(' · ')}
                    </div>
                  )}
                </button>
              ) : (
                send && <div className="routing-tile is-unset">{unsetHead(send)}</div>
              )}
              {inlineMix && row && selected === row.index && <div ref={panel}>{mixPanel(row.index)}</div>}
            </Fragment>
          ))}
        </div>
      </Section>
      {inlineMix && selected === null && first !== null && <Section>{mixPanel(first)}</Section>}
    </>
  );
}
