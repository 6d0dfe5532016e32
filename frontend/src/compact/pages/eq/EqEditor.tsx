/**
 * The compact parametric EQ of one channel: response graph with band
 * handles, band pills, faders with a magnifier drag, the selected band's
 * panel, undo and redo, reset and sort, band off switches and EQ bypass.
 */
import { ArrowDownUp, History, Power, Redo2, RotateCcw, Undo2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Section } from '@/compact/controls/buttons';
import { ConfirmDialog } from '../shared/controls';
import { HistoryList, historyKeyOf, typeOf, typeHasGain, useEqHistory, type BandValue } from '@/editors';
import { CompactModal } from '@/compact/controls/Modal';
import {
  clearHistory,
  updateHistory,
  useEndpoint,
  useModelChanges,
  useScopedModelChanges,
  useSemanticModel,
} from '@/sessions';
import { describeError } from '@/i18n/errors';
import type { BandMarker, EqBandExtension, EqChainModel, EqScope, EqScopeKind } from '@/models';
import { useFormatFixed, clamp } from '@/ui';
import {
  bandActive,
  bandList,
  faderFraction,
  freqWithUnit,
  gainGrid,
  graphPath,
  graphX,
  graphY,
  LIN_FREQ_GRID,
  LOG_FREQ_GRID,
  logFrequencies,
  magnifierBox,
  magnifierGain,
  MAGNIFIER,
  pillFreq,
  toChainBand,
  toggleTrace,
  typeToken,
  type CompactBand,
  type TraceState,
} from '../logic/eq';
import { channelPhase, phaseGrid, phasePath, phaseY } from '../logic/eqTraces';
import { legOn } from '../logic/outputs';
import { EqRtaControls, EqRtaLayer, EqRtaLevel, EqRtaSheet, useEqRta } from './EqRta';
import { NumericEntry } from '../shared/NumericEntry';
import { Slider } from '../shared/controls';
import { useLiveModel } from '../shared/hooks';
import { ChOverlays, ChViewChips, chViewColor, useChView } from '../shared/ChView';
import { createBandEditor } from './bandEditor';
import { PairLinkButton } from './PairLinkButton';

const FREQ = { min: 10, max: 20000, entryMin: 20, step: 1 };
const Q = { min: 0.1, max: 15, step: 0.1 };
const DEFAULT_GAIN = { minDb: -15, maxDb: 15 };

/**
 * The editor shown inside the A2B chain view: its EQ model also writes the
 * channels chain-linked to this one on other DSPs, and its history is kept
 * under the chain view's own key.
 */
export interface EqChainBinding {
  chain: EqChainModel;
  historyKey: string;
  /** The history keys of the chain-linked channels, whose switched-off bands follow this one's. */
  linkedKeys?: readonly string[];
}

export interface EqEditorProps {
  kind: Extract<EqScopeKind, 'per-input' | 'per-output'>;
  channel: number;
  channels: ReadonlyArray<{ index: number; tag: string }>;
  binding?: EqChainBinding;
}

export function EqEditor({ kind, channel, channels, binding }: EqEditorProps) {
  const { t } = useTranslation();
  const live = useLiveModel('createEqChain');
  const chain = binding?.chain ?? live;
  const scope = useMemo<EqScope>(() => ({ kind, channel }), [kind, channel]);
  useScopedModelChanges(chain, scope);
  useEffect(() => {
    chain?.ensureLoaded(scope).catch((error: unknown) => console.warn('[EqEditor] loading the EQ failed:', error));
  }, [chain, scope]);
  const has = !!chain && chain.availableScopes.includes(kind) && chain.getBandCount(scope) > 0;
  if (!chain || !has)
    return (
      <Section title={t('mobile.tuning.parametricEq')}>
        <p className="empty-note">
          {t(kind === 'per-input' ? 'mobile.inputTuning.noPerInputEq' : 'mobile.tuning.noPerOutput')}
        </p>
      </Section>
    );
  return (
    <ChannelEq
      chain={chain}
      scope={scope}
      channels={channels}
      historyKey={binding?.historyKey}
      linkedKeys={binding?.linkedKeys}
    />
  );
}

function ChannelEq({
  chain,
  scope,
  channels,
  historyKey,
  linkedKeys,
}: {
  chain: EqChainModel;
  scope: EqScope;
  channels: EqEditorProps['channels'];
  historyKey?: string;
  linkedKeys?: readonly string[];
}) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const endpoint = useEndpoint();
  const linking = useLiveModel('createChannelLinking');
  const key =
    historyKey ?? historyKeyOf(endpoint.endpointId, `${scope.kind === 'per-input' ? 'in' : 'out'}:${scope.channel}`);
  const history = useEqHistory(key);
  const types = chain.filterTypes(scope);
  const range = chain.gainRange(scope) ?? DEFAULT_GAIN;
  const gainMin = Number.isFinite(range.minDb) ? range.minDb : DEFAULT_GAIN.minDb;
  const gainMax = Number.isFinite(range.maxDb) ? range.maxDb : DEFAULT_GAIN.maxDb;
  const bands = bandList(chain, scope);
  const latest = useRef<CompactBand[]>(bands);
  latest.current = bands;
  const ref = { kind: scope.kind as 'per-input' | 'per-output', channel: scope.channel };
  const bypassed = chain.isEqsBypassed?.(scope) ?? linking?.isEqsBypassed(ref) ?? false;
  const bypassRef = useRef(bypassed);
  bypassRef.current = bypassed;
  const [selected, setSelected] = useState(1);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState<{ kind: 'reset' | 'sort'; done: number; total: number } | null>(null);
  const [confirm, setConfirm] = useState<'reset' | 'sort' | null>(null);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [logAxis, setLogAxis] = useState(true);
  const [traces, setTraces] = useState<TraceState>({ freq: true, phase: false });
  const [rtaSheet, setRtaSheet] = useState(false);
  const phaseModel = useLiveModel('createPhaseModel');
  const delayModel = useLiveModel('createDelayModel');
  const xover = useLiveModel('createXoverModel');
  const channelScope = { kind: ref.kind, channel: scope.channel };
  const rtaKind = scope.kind === 'per-input' ? 'in' : 'out';
  const ownTag = channels.find((c) => c.index === scope.channel)?.tag ?? `CH ${scope.channel + 1}`;
  const rta = useEqRta(rtaKind, scope.channel, ownTag);
  const hp = rtaKind === 'out' && xover?.supports(channelScope) ? xover.getHpf(channelScope) : null;
  const lp = rtaKind === 'out' && xover?.supports(channelScope) ? xover.getLpf(channelScope) : null;
  const legs = { hpHz: legOn(hp) ? hp!.freq : null, lpHz: legOn(lp) ? lp!.freq : null };
  const ext = useBandExtension(`${rtaKind}:${scope.channel}`);
  const markerOf = (b: CompactBand) => (ext.extension ? ext.extension.getBandMarker(b.slot) : null);
  const [drag, setDrag] = useState<{ index: number; top: number; left: number; gain: number } | null>(null);

  const editor = useMemo(
    () =>
      createBandEditor({
        key,
        extraKeys: linkedKeys,
        bands: () => latest.current.map((b) => b.band),
        cascade: (i) => latest.current[i]?.cascade ?? false,
        defaultOf: (i) => latest.current[i]?.defaults ?? { gain: 0, freq: 1000, q: 4.3, mode: types[0]?.id ?? '' },
        types,
        gainRange: { min: gainMin, max: gainMax },
        bypassed: () => bypassRef.current,
        write: (i, band) => chain.setBand(scope, latest.current[i]?.slot ?? i, toChainBand(band)),
        onBusy: setBusy,
      }),
    // The editor reads the bands through the ref; it is rebuilt when the channel or its limits change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [key, chain, scope, gainMin, gainMax, types.length, linkedKeys],
  );

  const count = bands.length;
  const sel = clamp(selected, 1, count) - 1;
  const current = bands[sel];
  const fail = (error: unknown, n: number) =>
    setFailure(t('app.eqPanel.writeFailed', { n, message: describeError(error) }));
  const change = (index: number, patch: Partial<BandValue>) => {
    setFailure(null);
    editor.change(index, patch).catch((error: unknown) => fail(error, index + 1));
  };
  const offCount = history.disabled.length;

  const freqs = useMemo(() => logFrequencies(241), []);
  const curve = chain.getCurve(scope, freqs);
  const path = curve.freqs.length > 0 ? graphPath(curve.freqs, curve.magnitudeDb, gainMin, gainMax, logAxis) : '';
  const phaseCapable = !!curve.phaseDeg && curve.phaseDeg.length === curve.freqs.length && curve.freqs.length > 0;
  const showFreq = traces.freq || !phaseCapable;
  const showPhase = traces.phase && phaseCapable;
  // The phase as the channel plays it: its polarity and, for inputs, its delay.
  const phaseOf = (channel: number, c: { freqs: number[]; phaseDeg?: number[] }) => {
    const at = { kind: channelScope.kind, channel };
    const delaySeconds =
      rtaKind === 'in' && delayModel?.availableScopes.includes('per-input') && delayModel.sampleRate > 0
        ? delayModel.getSamples(at) / delayModel.sampleRate
        : 0;
    const inverted = !!phaseModel?.supports(at) && phaseModel.isInverted(at);
    return c.phaseDeg && c.freqs.length > 0
      ? phasePath(c.freqs, channelPhase(c.freqs, c.phaseDeg, { inverted, delaySeconds }), logAxis)
      : '';
  };
  const phaseD = showPhase ? phaseOf(scope.channel, curve) : '';
  const chView = useChView();
  const others = channels.filter((c) => c.index !== scope.channel);
  const overlays = others
    .filter((c) => chView.shown.includes(c.index))
    .map((c) => {
      const other = chain.getCurve({ ...scope, channel: c.index }, freqs);
      return {
        index: c.index,
        color: chViewColor(channels, c.index),
        d: other.freqs.length > 0 ? graphPath(other.freqs, other.magnitudeDb, gainMin, gainMax, logAxis) : '',
        phase: showPhase ? phaseOf(c.index, other) : '',
      };
    });
  const grid = gainGrid(gainMin, gainMax);
  const signed = (v: number) => `${v > 0 ? '+' : ''}${fmt(v, 1)}`;
  const typeOfBand = (b: CompactBand) => typeOf(b.band.mode, types);
  const hasGain = (b: CompactBand) => !b.cascade && typeHasGain(b.band.mode, types);
  const shownBand = (i: number) => (editor.isOff(i) ? (history.saved[i] ?? bands[i].band) : bands[i].band);

  const bulk = async (kind: 'reset' | 'sort') => {
    setConfirm(null);
    setFailure(null);
    const result = await editor.bulk(kind);
    if (!result.ok)
      setFailure(
        t(kind === 'reset' ? 'app.eqPanel.resetFailed' : 'app.eqPanel.sortFailed', {
          message: describeError(result.error),
        }),
      );
    else if (kind === 'sort') setSelected(1);
  };
  const jump = (target: number) => {
    setFailure(null);
    editor
      .jump(target)
      .catch((error: unknown) => setFailure(t('app.eqPanel.undoFailed', { message: describeError(error) })));
  };
  const toggleBypass = () => {
    setFailure(null);
    const done = chain.setEqsBypassed
      ? chain.setEqsBypassed(scope, !bypassed)
      : (linking?.setEqsBypassed(ref, !bypassed) ?? Promise.resolve());
    done.catch((error: unknown) => setFailure(describeError(error)));
  };

  const startDrag = (e: ReactPointerEvent<HTMLElement>, index: number) => {
    setSelected(index + 1);
    const b = bands[index];
    if (!b || !hasGain(b) || editor.isOff(index) || bypassed) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const box = magnifierBox(
      { x: e.clientX, y: e.clientY },
      b.band.gain,
      { min: gainMin, max: gainMax },
      {
        width: window.innerWidth,
        height: window.innerHeight,
      },
    );
    setDrag({ index, top: box.top, left: box.left, gain: b.band.gain });
  };
  const moveDrag = (e: ReactPointerEvent<HTMLElement>) => {
    if (!drag) return;
    const gain = magnifierGain(e.clientY, drag.top, { min: gainMin, max: gainMax });
    if (gain === drag.gain) return;
    setDrag({ ...drag, gain });
    change(drag.index, { gain });
  };
  const endDrag = () => setDrag(null);

  const bandPanel = current && (
    <BandPanel
      index={sel}
      band={current}
      shown={shownBand(sel)}
      off={editor.isOff(sel)}
      types={types}
      gainRange={{ min: gainMin, max: gainMax }}
      canEdit={editor.canEdit(sel)}
      canGain={editor.canEditGain(sel)}
      canQ={editor.canEditQ(sel)}
      onChange={(patch) => change(sel, patch)}
      onToggleOff={() => editor.toggleOff(sel).catch((error: unknown) => fail(error, sel + 1))}
      extensionLabel={ext.extension?.renderBandEditor ? (markerOf(current)?.label ?? t('mobile.eqTab.volumeEq')) : null}
      onExtension={() => ext.setSheetBand(current.slot)}
    />
  );

  return (
    <div className="eq-editor" data-scope={`${scope.kind}:${scope.channel}`}>
      <Section
        title={t('mobile.tuning.parametricEq')}
        actions={
          linking ? (
            <PairLinkButton
              linking={linking}
              kind={ref.kind}
              channel={scope.channel}
              tagOf={(ch) => channels.find((c) => c.index === ch)?.tag ?? `CH ${ch + 1}`}
              canLink={channels.some((c) => c.index === (scope.channel ^ 1))}
              onFailure={setFailure}
            />
          ) : null
        }
      >
        <div className="eq-toolbar">
          <Button
            size="small"
            aria-label={t('eq.history.undo')}
            disabled={history.cursor === 0 || !!busy}
            onClick={() => jump(history.cursor - 1)}
          >
            <Undo2 size={16} aria-hidden />
          </Button>
          <Button
            size="small"
            aria-label={t('eq.history.redo')}
            disabled={history.cursor >= history.entries.length || !!busy}
            onClick={() => jump(history.cursor + 1)}
          >
            <Redo2 size={16} aria-hidden />
          </Button>
          <Button
            size="small"
            aria-label={t('eq.history.title')}
            disabled={!!busy}
            onClick={() => setHistoryOpen(true)}
          >
            <History size={16} aria-hidden />
            {history.entries.length > 0 && <span className="count-badge">{history.entries.length}</span>}
          </Button>
          <Button
            size="small"
            aria-label={t('eq.action.sort')}
            disabled={bypassed || !!busy}
            onClick={() => setConfirm('sort')}
          >
            <ArrowDownUp size={16} aria-hidden />
          </Button>
          <Button
            size="small"
            aria-label={t('eq.action.reset')}
            disabled={bypassed || !!busy}
            onClick={() => setConfirm('reset')}
          >
            <RotateCcw size={16} aria-hidden />
          </Button>
          {offCount > 0 && <span className="note">{t('eq.band.offCount', { count: offCount })}</span>}
          {ext.action && (
            <Button
              size="small"
              selected={ext.paneOpen}
              aria-expanded={ext.paneOpen}
              title={ext.action.title}
              data-testid="eq-extension-action"
              onClick={() => ext.setPaneOpen(!ext.paneOpen)}
            >
              {ext.action.label}
              {ext.action.badge ? <span className="count-badge">{ext.action.badge}</span> : null}
            </Button>
          )}
          {(chain.setEqsBypassed || linking) && (
            <Button size="small" variant={bypassed ? 'warn' : 'default'} selected={bypassed} onClick={toggleBypass}>
              {bypassed ? t('mobile.tuning.bypassed') : t('mobile.tuning.bypass')}
            </Button>
          )}
          <div className="pills axis-toggle" role="group" aria-label={t('mobile.graph.freqAxis')}>
            <Button size="small" selected={logAxis} onClick={() => setLogAxis(true)}>
              {t('app.axis.log')}
            </Button>
            <Button size="small" selected={!logAxis} onClick={() => setLogAxis(false)}>
              {t('app.axis.lin')}
            </Button>
          </div>
          <div className="pills trace-toggle" role="group" aria-label={t('mobile.graph.traces')}>
            <Button
              size="small"
              selected={showFreq}
              aria-pressed={showFreq}
              onClick={() => setTraces((now) => toggleTrace(now, 'freq'))}
            >
              {t('app.mobile.eqEdit.traceFreq')}
            </Button>
            <Button
              size="small"
              selected={showPhase}
              aria-pressed={showPhase}
              disabled={!phaseCapable}
              title={phaseCapable ? undefined : t('app.mobile.eqEdit.phaseUnavailable')}
              onClick={() => setTraces((now) => toggleTrace(now, 'phase'))}
            >
              {t('app.mobile.eqEdit.tracePhase')}
            </Button>
          </div>
          <EqRtaControls rta={rta} onSettings={() => setRtaSheet(true)} />
        </div>
        {ext.paneOpen && ext.action && ext.extension?.renderToolbarPane && (
          <div className="eq-extension-pane">{ext.extension.renderToolbarPane(() => ext.setPaneOpen(false))}</div>
        )}
        {busy && (
          <p className="progress-note" role="status">
            {t(busy.kind === 'reset' ? 'mobile.eqEdit.busyResetProgress' : 'mobile.eqEdit.busySortProgress', {
              done: busy.done + 1,
              total: busy.total,
            })}
          </p>
        )}
        {bypassed && (
          <p className="notice is-warn">
            <strong>{t('mobile.tuning.bypassNoticeTitle')}</strong> {t('mobile.tuning.bypassNoticeBody')}
          </p>
        )}
        {failure && (
          <p className="write-failure" role="alert">
            {failure}
            <button
              type="button"
              className="write-failure-close"
              onClick={() => setFailure(null)}
              aria-label={t('mobile.common.close')}
            >
              ×
            </button>
          </p>
        )}
        <svg
          className={`eq-graph${bypassed ? ' is-bypassed' : ''}`}
          viewBox="0 0 100 100"
          preserveAspectRatio="none"
          role="img"
          aria-label={t('mobile.tuning.parametricEq')}
        >
          {showFreq &&
            grid.map((db) => (
              <line
                key={`g${db}`}
                className={db === 0 ? 'grid-zero' : 'grid'}
                x1={0}
                x2={100}
                y1={graphY(db, gainMin, gainMax)}
                y2={graphY(db, gainMin, gainMax)}
              />
            ))}
          {showPhase &&
            phaseGrid(!showFreq).map((deg) => (
              <line
                key={`p${deg}`}
                className={deg === 0 && !showFreq ? 'grid-zero phase-grid' : 'grid phase-grid'}
                x1={0}
                x2={100}
                y1={phaseY(deg)}
                y2={phaseY(deg)}
              />
            ))}
          {(logAxis ? LOG_FREQ_GRID : LIN_FREQ_GRID).map((f) => (
            <line key={`f${f}`} className="grid" x1={graphX(f, logAxis)} x2={graphX(f, logAxis)} y1={0} y2={100} />
          ))}
          {showFreq && <ChOverlays overlays={overlays} />}
          {showPhase && (
            <g className="phase-overlays">
              <ChOverlays overlays={overlays.map((o) => ({ ...o, d: o.phase }))} />
            </g>
          )}
          {showFreq && path && <path className="eq-curve" d={path} vectorEffect="non-scaling-stroke" />}
          {phaseD && <path className="eq-phase" data-testid="eq-phase" d={phaseD} vectorEffect="non-scaling-stroke" />}
          <EqRtaLayer rta={rta} legs={legs} range={{ min: gainMin, max: gainMax }} log={logAxis} />
          {bands.map((b, i) => {
            const shown = shownBand(i);
            const y = graphY(hasGain(b) ? clamp(shown.gain, gainMin, gainMax) : 0, gainMin, gainMax);
            return (
              <line
                key={`v${i}`}
                className="band-line"
                x1={graphX(shown.freq, logAxis)}
                x2={graphX(shown.freq, logAxis)}
                y1={y}
                y2={graphY(0, gainMin, gainMax)}
                vectorEffect="non-scaling-stroke"
              />
            );
          })}
        </svg>
        <div className="eq-handles" aria-hidden={false}>
          {bands.map((b, i) => {
            const shown = shownBand(i);
            const x = clamp(graphX(shown.freq, logAxis), 0, 100);
            const y = clamp(graphY(hasGain(b) ? clamp(shown.gain, gainMin, gainMax) : 0, gainMin, gainMax), 0, 100);
            const state = editor.isOff(i) ? 'is-off' : bandActive(shown, hasGain(b)) ? 'is-active' : '';
            return (
              <button
                key={i}
                type="button"
                className={`eq-handle ${state}${i === sel ? ' is-selected' : ''}`}
                style={{ left: `${x}%`, top: `${y}%` }}
                aria-label={`B${i + 1}`}
                onClick={() => setSelected(i + 1)}
              >
                {i + 1}
              </button>
            );
          })}
        </div>
        {showPhase && (
          <div className={`phase-axis${showFreq ? ' is-right' : ''}`} aria-label={t('app.mobile.eqEdit.phaseAxis')}>
            {phaseGrid(false).map((deg) => (
              <span key={deg} style={{ top: `${phaseY(deg)}%` }}>
                {deg}°
              </span>
            ))}
          </div>
        )}
        <EqRtaLevel rta={rta} legs={legs} />
        <ChViewChips all={channels} others={others} shown={chView.shown} toggle={chView.toggle} />
      </Section>
      {rtaSheet && <EqRtaSheet rta={rta} onClose={() => setRtaSheet(false)} />}
      <Section
        title={`${t('mobile.eq.bandN', { n: sel + 1 })} · ${current ? freqWithUnit(shownBand(sel).freq, fmt, '') : ''}`}
        actions={
          <Button size="small" aria-label={t('mobile.eq.editBand', { n: sel + 1 })} onClick={() => setDialogOpen(true)}>
            {t('mobile.eq.editAction')}
          </Button>
        }
      >
        <div
          className="band-pills"
          role="group"
          aria-label={t('mobile.eq.selectBand')}
          style={{ gridTemplateColumns: `repeat(${Math.min(10, count)}, minmax(0, 1fr))` }}
        >
          {bands.map((b, i) => {
            const shown = shownBand(i);
            const token = typeToken(typeOfBand(b), b.band.mode);
            const g = hasGain(b) ? shown.gain : null;
            return (
              <button
                key={i}
                type="button"
                className={`band-pill${i === sel ? ' is-selected' : ''}${editor.isOff(i) ? ' is-off' : ''}`}
                aria-pressed={i === sel}
                onClick={() => setSelected(i + 1)}
              >
                <span className="band-no">{t('mobile.eq.bandN', { n: i + 1 })}</span>
                <span className="band-freq">{pillFreq(shown.freq, fmt)}</span>
                {g !== null && (
                  <span className={`band-gain ${g > 0.05 ? 'is-boost' : g < -0.05 ? 'is-cut' : 'is-flat'}`}>
                    {signed(g)}
                  </span>
                )}
                {token && <span className="band-token">{token}</span>}
                <ExtensionMarker marker={markerOf(b)} />
              </button>
            );
          })}
        </div>
        <div className={`fader-row${count > 12 ? ' is-dense' : ''}`}>
          {bands.map((b, i) => {
            const shown = shownBand(i);
            const withGain = hasGain(b);
            const draggable = withGain && !editor.isOff(i) && !bypassed;
            const frac = withGain ? faderFraction(shown.gain, gainMin, gainMax) : faderFraction(0, gainMin, gainMax);
            return (
              <div
                key={i}
                className={`fader-col${i === sel ? ' is-selected' : ''}${editor.isOff(i) ? ' is-off' : ''}`}
                data-band={i + 1}
                onClick={() => setSelected(i + 1)}
              >
                {!b.cascade && (
                  <button
                    type="button"
                    className={`band-power${editor.isOff(i) ? '' : ' is-on'}`}
                    aria-label={t(editor.isOff(i) ? 'mobile.eqEdit.bandOn' : 'mobile.eqEdit.bandOff', { n: i + 1 })}
                    onClick={(e) => {
                      e.stopPropagation();
                      editor.toggleOff(i).catch((error: unknown) => fail(error, i + 1));
                    }}
                  >
                    <Power size={12} aria-hidden />
                  </button>
                )}
                <button
                  type="button"
                  className="fader-value"
                  onClick={(e) => {
                    e.stopPropagation();
                    setSelected(i + 1);
                    setDialogOpen(true);
                  }}
                >
                  {withGain ? signed(shown.gain) : '—'}
                </button>
                <ExtensionMarker marker={markerOf(b)} />
                <div className="fader-track">
                  <div className="fader-zero" style={{ top: `${faderFraction(0, gainMin, gainMax) * 100}%` }} />
                  {withGain && (
                    <div
                      className="fader-bar"
                      style={{
                        top: `${Math.min(frac, faderFraction(0, gainMin, gainMax)) * 100}%`,
                        height: `${Math.abs(frac - faderFraction(0, gainMin, gainMax)) * 100}%`,
                      }}
                    />
                  )}
                  <div
                    className={`fader-knob${draggable ? '' : ' is-fixed'}`}
                    role="slider"
                    aria-label={t('app.eqPanel.bandGain', { n: i + 1 })}
                    aria-valuemin={gainMin}
                    aria-valuemax={gainMax}
                    aria-valuenow={withGain ? shown.gain : 0}
                    aria-disabled={!draggable}
                    style={{ top: `${frac * 100}%`, touchAction: 'none' }}
                    onPointerDown={(e) => startDrag(e, i)}
                    onPointerMove={moveDrag}
                    onPointerUp={endDrag}
                    onPointerCancel={endDrag}
                  />
                </div>
                <span className="fader-band">B{i + 1}</span>
                <span className="fader-token">{typeToken(typeOfBand(b), b.band.mode)}</span>
                <button
                  type="button"
                  className="fader-freq"
                  onClick={(e) => {
                    e.stopPropagation();
                    setSelected(i + 1);
                    setDialogOpen(true);
                  }}
                >
                  {pillFreq(shown.freq, fmt)}
                </button>
              </div>
            );
          })}
        </div>
      </Section>
      {current && bandPanel}
      {dialogOpen && current && (
        <CompactModal
          title={t('mobile.eq.bandTitle', { n: sel + 1, freq: freqWithUnit(shownBand(sel).freq, fmt) })}
          className="band-dialog"
          onClose={() => setDialogOpen(false)}
          actions={
            <>
              <Button disabled={sel === 0} onClick={() => setSelected(sel)}>
                ‹ B{sel}
              </Button>
              <Button disabled={sel >= count - 1} onClick={() => setSelected(sel + 2)}>
                B{sel + 2} ›
              </Button>
              <Button variant="primary" onClick={() => setDialogOpen(false)}>
                {t('mobile.common.done')}
              </Button>
            </>
          }
        >
          {bandPanel}
        </CompactModal>
      )}
      {drag && (
        <div
          className="fader-magnifier"
          style={{ left: drag.left, top: drag.top, width: MAGNIFIER.width, height: MAGNIFIER.height }}
          role="status"
        >
          <div className="magnifier-head" style={{ height: MAGNIFIER.header }}>
            {signed(drag.gain)} dB
          </div>
          <div className="magnifier-track" style={{ height: MAGNIFIER.track }}>
            <div className="magnifier-knob" style={{ top: `${faderFraction(drag.gain, gainMin, gainMax) * 100}%` }} />
          </div>
          <div className="magnifier-foot" style={{ height: MAGNIFIER.footer }}>
            B{drag.index + 1} · {pillFreq(bands[drag.index]?.band.freq ?? 0, fmt)}
          </div>
        </div>
      )}
      {ext.sheetBand !== null && ext.extension?.renderBandEditor && (
        <CompactModal
          title={`B${bands.findIndex((b) => b.slot === ext.sheetBand) + 1} · ${t('mobile.eqTab.volumeEq')}`}
          className="eq-extension-sheet"
          onClose={() => ext.setSheetBand(null)}
          actions={
            <Button variant="primary" onClick={() => ext.setSheetBand(null)}>
              {t('mobile.common.done')}
            </Button>
          }
        >
          {ext.extension.renderBandEditor(ext.sheetBand, () => ext.setSheetBand(null))}
        </CompactModal>
      )}
      {historyOpen && (
        <CompactModal
          title={t('eq.history.title')}
          onClose={() => setHistoryOpen(false)}
          actions={
            <Button variant="primary" onClick={() => setHistoryOpen(false)}>
              {t('mobile.common.done')}
            </Button>
          }
        >
          <HistoryList
            entries={history.entries}
            cursor={history.cursor}
            now={Date.now()}
            onJump={jump}
            onClear={() => updateHistory(key, clearHistory)}
          />
        </CompactModal>
      )}
      {confirm && (
        <ConfirmDialog
          title={t(confirm === 'reset' ? 'mobile.eqEdit.resetTitle' : 'mobile.eqEdit.sortTitle')}
          message={
            <>
              <p>{t(confirm === 'reset' ? 'mobile.eqEdit.resetMessage' : 'mobile.eqEdit.sortMessage', { count })}</p>
              <p>{t('mobile.eqEdit.undoHint')}</p>
            </>
          }
          confirmLabel={t(confirm === 'reset' ? 'mobile.eqEdit.resetConfirm' : 'mobile.eqEdit.sortConfirm')}
          onConfirm={() => void bulk(confirm)}
          onCancel={() => setConfirm(null)}
        />
      )}
    </div>
  );
}

function BandPanel({
  index,
  band,
  shown,
  off,
  types,
  gainRange,
  canEdit,
  canGain,
  canQ,
  onChange,
  onToggleOff,
  extensionLabel,
  onExtension,
}: {
  index: number;
  band: CompactBand;
  shown: BandValue;
  off: boolean;
  types: ReturnType<EqChainModel['filterTypes']>;
  gainRange: { min: number; max: number };
  canEdit: boolean;
  canGain: boolean;
  canQ: boolean;
  onChange(patch: Partial<BandValue>): void;
  onToggleOff(): void;
  /** The band extension's button label, or null without an extension editor. */
  extensionLabel: string | null;
  onExtension(): void;
}) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const n = index + 1;
  const type = typeOf(shown.mode, types);
  const token = typeToken(type, shown.mode);
  const hasGain = !band.cascade && (type?.hasGain ?? true);
  const hasQ = !band.cascade && (type?.hasQ ?? true);
  return (
    <Section title={t('mobile.tuning.parametricEq')}>
      <div className={`band-panel${off ? ' is-off' : ''}`}>
        <div className="panel-head">
          <span className="panel-title">
            {t('mobile.eq.bandN', { n })} {token}
          </span>
          {!band.cascade && (
            <Button size="small" selected={!off} onClick={onToggleOff}>
              {off ? t('mobile.common.off') : t('mobile.common.on')}
            </Button>
          )}
          {extensionLabel !== null && (
            <Button size="small" data-testid="eq-extension-band" onClick={onExtension}>
              {extensionLabel}
            </Button>
          )}
        </div>
        <div className="field-row">
          <span className="field-label">{t('app.eqPanel.freq')}</span>
          <Slider
            value={shown.freq}
            min={FREQ.min}
            max={FREQ.max}
            step={FREQ.step}
            log
            label={t('mobile.eq.editBandFreq', { n })}
            disabled={!canEdit}
            onChange={(freq) => onChange({ freq })}
          />
          <NumericEntry
            value={shown.freq}
            min={FREQ.entryMin}
            max={FREQ.max}
            step={FREQ.step}
            unit="Hz"
            nudges={[-100, -10, -1, 1, 10, 100]}
            multipliers={[
              { times: 0.5, label: `-1 ${t('mobile.freqInput.octave')}` },
              { times: 2, label: `+1 ${t('mobile.freqInput.octave')}` },
            ]}
            format={(v) => freqWithUnit(v, fmt)}
            title={`${t('mobile.freqInput.title', { n })}`}
            rangeText={t('mobile.freqInput.range', { min: fmt(FREQ.entryMin, 0), max: fmt(FREQ.max, 0) })}
            disabled={!canEdit}
            onCommit={(freq) => onChange({ freq })}
          />
        </div>
        <div className="field-row">
          <span className="field-label">{t('app.eqPanel.gain')}</span>
          {hasGain ? (
            <>
              <Slider
                value={shown.gain}
                min={gainRange.min}
                max={gainRange.max}
                step={0.1}
                label={t('app.eqPanel.bandGain', { n })}
                disabled={!canGain}
                onChange={(gain) => onChange({ gain })}
              />
              <NumericEntry
                value={shown.gain}
                min={gainRange.min}
                max={gainRange.max}
                step={0.1}
                decimals={1}
                signed
                unit="dB"
                nudges={[-1, -0.1, 0.1, 1]}
                title={`${t('app.eqPanel.bandGain', { n })}`}
                disabled={!canGain}
                onCommit={(gain) => onChange({ gain })}
              />
            </>
          ) : (
            <span className="field-value">—</span>
          )}
        </div>
        <div className="field-row">
          <span className="field-label">{t('app.eqPanel.q')}</span>
          {hasQ ? (
            <>
              <Slider
                value={shown.q}
                min={Q.min}
                max={Q.max}
                step={Q.step}
                label={t('app.eqPanel.bandQ', { n })}
                disabled={!canQ}
                onChange={(q) => onChange({ q })}
              />
              <NumericEntry
                value={shown.q}
                min={Q.min}
                max={Q.max}
                step={Q.step}
                decimals={1}
                nudges={[-1, -0.1, 0.1, 1]}
                title={t('app.eqPanel.bandQ', { n })}
                disabled={!canQ}
                onCommit={(q) => onChange({ q })}
              />
            </>
          ) : (
            <span className="field-value">—</span>
          )}
        </div>
        <div className="field-row type-row">
          <span className="field-label">{t('mobile.param.type')}</span>
          <div className="pills">
            {types.map((tp) => (
              <Button
                key={tp.id}
                size="small"
                selected={tp.id === shown.mode}
                disabled={!canEdit || band.cascade}
                onClick={() => onChange({ mode: tp.id })}
              >
                {glossaryLabel(tp.label, t)}
              </Button>
            ))}
            {!type && (
              <Button size="small" selected disabled>
                {shown.mode}
              </Button>
            )}
          </div>
        </div>
      </div>
    </Section>
  );
}

const GLOSSARY: Readonly<Record<string, string>> = {
  parametric: 'mobile.glossary.eqPeq',
  'low shelf': 'mobile.glossary.eqLowShelf',
  lowshelf: 'mobile.glossary.eqLowShelf',
  'high shelf': 'mobile.glossary.eqHighShelf',
  highshelf: 'mobile.glossary.eqHighShelf',
  notch: 'mobile.glossary.eqNotch',
  'all pass': 'mobile.glossary.allpass',
  'all-pass': 'mobile.glossary.allpass',
  allpass: 'mobile.glossary.allpass',
};

/** A filter type's label through the glossary; other labels as given. */
function glossaryLabel(label: string, t: (key: string) => string): string {
  const key = GLOSSARY[label.trim().toLowerCase()];
  return key ? t(key) : label;
}

/**
 * The family's band extension of this channel (the volume-dependent EQ): told
 * the scope, redrawn on its changes; its sheet and pane close when the
 * channel changes.
 */
function useBandExtension(scopeKey: string) {
  const model = useSemanticModel('createEqBandExtension');
  useModelChanges(model?.subscribe ? (model as Required<Pick<EqBandExtension, 'subscribe'>>) : null);
  const [sheetBand, setSheetBand] = useState<number | null>(null);
  const [paneOpen, setPaneOpen] = useState(false);
  useEffect(() => {
    model?.onScopeChange?.(scopeKey);
    setSheetBand(null);
    setPaneOpen(false);
  }, [model, scopeKey]);
  const extension = model?.enabled ? model : null;
  return {
    extension,
    action: extension?.getToolbarAction?.() ?? null,
    sheetBand,
    setSheetBand,
    paneOpen,
    setPaneOpen,
  };
}

/** The extension's mark on a band pill or fader. */
function ExtensionMarker({ marker }: { marker: BandMarker | null }) {
  if (!marker) return null;
  return (
    <span
      className={`ext-marker${marker.active ? ' is-active' : ''}${marker.subtle ? ' is-subtle' : ''}`}
      title={marker.title}
    >
      {marker.label}
    </span>
  );
}
