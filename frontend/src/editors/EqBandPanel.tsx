/**
 * The parametric EQ band panel: band strips, the selected band's fine
 * tuning, undo and redo with a history list, per-band off switches, sort and
 * reset. Values live in the device engine, history and off switches in the EQ
 * undo store under the panel's history key; the panel keeps only view state.
 */
import './editors.css';
import { ArrowDownUp, History, Power, Redo2, RotateCcw, Undo2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import { type EqBandExtension, EqsBypassPartnerError, partnerFailureText } from '@/models';
import {
  useModelChanges,
  useEndpoint,
  entryToRedo,
  entryToUndo,
  moveCursor,
  recordBandEdit,
  recordBulkEdit,
  clearHistory,
  type HistoryEntry,
  baseKey,
  getHistory,
  isBandOff,
  refreshSavedBand,
  switchAllBandsOn,
  switchBandOff,
  switchBandOn,
  updateHistory,
} from '@/sessions';
import { BandStrip } from './BandStrip';
import {
  changedParam,
  cycleIndex,
  defaultBandAt,
  gainScale,
  horizontalScrollToShow,
  groupOfBand,
  normalizeBand,
  nudgeGain,
  offBandValue,
  resetPlan,
  sortPlan,
  typeBadge,
  typeHasGain,
  typeHasQ,
  typeOf,
  type BandGroup,
  type BandValue,
  type FilterCategoryDescriptor,
  type FilterTypeDescriptor,
} from './eqBandLogic';
import { FineTuning } from './FineTuning';
import { HistoryList } from './HistoryList';
import { useLinkFailureNotice } from './chainLinksNotice';
import { historyKeyOf, useEqHistory } from './useEqHistory';
import { type ValueBoxHandle, formatScaleLabel, markTop, useLocalizeDecimals, useTrackBox } from '@/ui';

/** Up to this many band strips (a 31-band graphic EQ) share the panel's width; more scroll. */
const SHARED_WIDTH_BANDS = 31;
export interface EqBandPanelProps {
  bands: ReadonlyArray<Partial<BandValue> | null | undefined>;
  onBandChange(index: number, band: BandValue): void | Promise<void>;
  gainMin?: number;
  gainMax?: number;
  title?: string;
  defaultBands?: ReadonlyArray<Partial<BandValue> | null | undefined>;
  defaultFrequencies?: readonly number[];
  bypassed?: boolean;
  onBypassToggle?(): void | Promise<void>;
  channelName?: string;
  filterTypes?: readonly FilterTypeDescriptor[];
  filterCategories?: readonly FilterCategoryDescriptor[];
  bandGroups?: ReadonlyArray<BandGroup | null | undefined>;
  /** History key of the scope ("out:3"); without it the panel keeps no history and has no off switches. */
  scopeKey?: string | null;
  /** Further history keys that share the off switches. */
  linkedScopes?: readonly string[];
  /** Endpoint of the history keys (default: the current endpoint). */
  endpointId?: string;
  /** Band strips keep their width and the row scrolls (default: when there are more bands than share the width). */
  scrollBands?: boolean;
  interactionLocked?: boolean;
  extension?: EqBandExtension | null;
  now?: () => number;
  /** Reading the channel's EQ failed, with the text to show. */
  readError?: string | null;
}

type Busy = { kind: 'reset' | 'sort'; n: number; total: number } | null;

const isPromise = (v: unknown): v is Promise<unknown> => !!v && typeof (v as Promise<unknown>).then === 'function';
/** An error's text, a keyed one in the current language. */
const errorText = (error: unknown): string => describeError(error);

export function EqBandPanel(props: EqBandPanelProps) {
  const {
    bands: rawBands,
    onBandChange,
    gainMin = -24,
    gainMax = 12,
    title,
    bypassed = false,
    onBypassToggle,
    channelName,
    filterTypes = [],
    filterCategories,
    bandGroups,
    scopeKey,
    linkedScopes = [],
    scrollBands,
    interactionLocked = false,
    extension,
    now = Date.now,
    readError = null,
  } = props;
  const { t } = useTranslation();
  const local = useLocalizeDecimals();
  const endpoint = useEndpoint();
  const endpointId = props.endpointId ?? endpoint.endpointId;
  const key = scopeKey ? historyKeyOf(endpointId, scopeKey) : null;
  const extraKeys = useMemo(() => linkedScopes.map((s) => historyKeyOf(endpointId, s)), [endpointId, linkedScopes]);
  const history = useEqHistory(key);
  const base = useEqHistory(key ? baseKey(key) : null);
  useModelChanges(extension?.subscribe ? (extension as { subscribe(l: () => void): () => void }) : null);

  const [selected, setSelected] = useState(0);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [busy, setBusy] = useState<Busy>(null);
  const [notice, setNotice] = useLinkFailureNotice();
  const [markerEditor, setMarkerEditor] = useState<number | null>(null);
  const [paneOpen, setPaneOpen] = useState(false);
  const working = useRef(false);
  const root = useRef<HTMLDivElement>(null);
  const freqBoxes = useRef(new Map<number, ValueBoxHandle | null>());
  const qBoxes = useRef(new Map<number, ValueBoxHandle | null>());

  const bands = useMemo(() => rawBands.map((b) => normalizeBand(b)), [rawBands]);
  const count = bands.length;
  const keepsHistory = key !== null;
  const locked = interactionLocked || busy !== null;
  const offSet = new Set(keepsHistory ? base.disabled : []);
  const shown = (i: number): BandValue => (offSet.has(i) && base.saved[i] ? normalizeBand(base.saved[i]) : bands[i]);
  const defaultOf = (i: number) =>
    defaultBandAt(i, {
      defaultBands: props.defaultBands,
      defaultFrequencies: props.defaultFrequencies,
      filterTypes,
      bands,
    });
  const sel = Math.min(selected, Math.max(0, count - 1));

  useEffect(() => {
    extension?.onScopeChange?.(scopeKey ?? null);
  }, [extension, scopeKey]);

  // The history list closes when the scope or the endpoint changes.
  useEffect(() => setHistoryOpen(false), [key]);

  useEffect(() => {
    if (!historyOpen) return undefined;
    const close = (e: Event) => {
      if (e instanceof globalThis.KeyboardEvent ? e.key === 'Escape' : !root.current?.contains(e.target as Node))
        setHistoryOpen(false);
    };
    window.addEventListener('keydown', close);
    window.addEventListener('pointerdown', close);
    return () => {
      window.removeEventListener('keydown', close);
      window.removeEventListener('pointerdown', close);
    };
  }, [historyOpen]);

  useEffect(() => {
    // Only the band row scrolls to the selected band: scrolling it into view
    // would also move every box around the panel, the page included.
    const strip = root.current?.querySelector<HTMLElement>(`.zuno-band[data-band="${sel}"]`);
    const row = strip?.closest<HTMLElement>('.zuno-eqpanel__strips');
    if (strip && row)
      row.scrollLeft += horizontalScrollToShow(row.getBoundingClientRect(), strip.getBoundingClientRect());
  }, [sel]);

  const write = (index: number, band: BandValue): void => {
    try {
      const result = onBandChange(index, band);
      if (isPromise(result)) {
        result.then(
          () => undefined,
          (error: unknown) => setNotice(t('app.eqPanel.writeFailed', { n: index + 1, message: errorText(error) })),
        );
      }
    } catch (error) {
      setNotice(t('app.eqPanel.writeFailed', { n: index + 1, message: errorText(error) }));
    }
  };

  const edit = (index: number, change: Partial<BandValue>) => {
    if (locked || offSet.has(index)) return;
    const before = bands[index];
    const after = { ...before, ...change };
    if (key) updateHistory(key, (s) => recordBandEdit(s, index, before, after, changedParam(change), now()));
    setNotice(null);
    write(index, after);
  };

  const toggleOff = (index: number) => {
    if (!key || locked) return;
    if (isBandOff(key, index)) {
      const saved = switchBandOn(key, index, extraKeys);
      if (saved) write(index, normalizeBand(saved));
    } else {
      const band = bands[index];
      switchBandOff(key, index, band, extraKeys);
      write(index, offBandValue(band, filterTypes));
    }
  };

  /** Writes a band, or for a band that is off only changes its remembered values. */
  const applyBand = async (index: number, band: BandValue) => {
    if (key && refreshSavedBand(key, index, band, extraKeys)) return;
    await onBandChange(index, band);
  };

  const applyEntry = async (entry: HistoryEntry, undo: boolean) => {
    if (entry.kind === 'band') {
      await applyBand(entry.index, normalizeBand(undo ? entry.before : entry.after));
      return;
    }
    const values = undo ? entry.before : entry.after;
    for (let i = 0; i < values.length; i++) await applyBand(i, normalizeBand(values[i]));
  };

  /** Undoes or redoes entries one by one until the cursor stands at `target`. */
  const jump = async (target: number) => {
    if (!key || working.current || interactionLocked) return;
    working.current = true;
    setNotice(null);
    try {
      for (;;) {
        const state = getHistory(key);
        if (state.cursor === target) break;
        const undo = target < state.cursor;
        const entry = undo ? entryToUndo(state) : entryToRedo(state);
        if (!entry) break;
        await applyEntry(entry, undo);
        updateHistory(key, (s) => moveCursor(s, s.cursor + (undo ? -1 : 1)));
      }
    } catch (error) {
      setNotice(t('app.eqPanel.undoFailed', { message: errorText(error) }));
    } finally {
      working.current = false;
    }
  };

  const runBulk = async (kind: 'reset' | 'sort') => {
    if (locked || bypassed || working.current || count === 0) return;
    working.current = true;
    const before = bands.map((b) => ({ ...b }));
    const plan = kind === 'reset' ? resetPlan(count, defaultOf) : sortPlan(before, defaultOf);
    setNotice(null);
    let failed = false;
    try {
      for (let i = 0; i < plan.length; i++) {
        setBusy({ kind, n: i + 1, total: plan.length });
        await onBandChange(i, plan[i]);
      }
    } catch (error) {
      failed = true;
      console.warn(`[EQBandPanel] ${kind === 'reset' ? 'RESET' : 'SORT'} aborted by a failed write:`, error);
      setNotice(
        t(kind === 'reset' ? 'app.eqPanel.resetFailed' : 'app.eqPanel.sortFailed', { message: errorText(error) }),
      );
    } finally {
      setBusy(null);
      working.current = false;
    }
    if (failed) return;
    if (key) {
      updateHistory(key, (s) => recordBulkEdit(s, before, plan, kind, now()));
      switchAllBandsOn(key, extraKeys);
    }
    if (kind === 'sort') setSelected(0);
  };

  const toggleBypass = () => {
    if (!onBypassToggle || interactionLocked) return;
    setNotice(null);
    // Logged, and shown for a few seconds with whether every linked channel was put back.
    const fail = (error: unknown) => {
      console.warn('[EQ bypass] toggle failed:', error);
      setNotice(
        error instanceof EqsBypassPartnerError ? partnerFailureText(error.restored, (k) => t(k)) : errorText(error),
        true,
      );
    };
    try {
      const result = onBypassToggle();
      if (isPromise(result)) result.catch(fail);
    } catch (error) {
      fail(error);
    }
  };

  /** Ctrl/Cmd+Z undoes, with Shift or as Ctrl/Cmd+Y redoes; true when the key was one of them. */
  const undoRedoKey = (e: {
    key: string;
    ctrlKey: boolean;
    metaKey: boolean;
    shiftKey: boolean;
    altKey: boolean;
    preventDefault(): void;
  }) => {
    const k = e.key.toLowerCase();
    if (!(e.ctrlKey || e.metaKey) || e.altKey || (k !== 'z' && k !== 'y')) return false;
    e.preventDefault();
    if (!key) return true;
    const state = getHistory(key);
    const redo = k === 'y' || e.shiftKey;
    void jump(redo ? Math.min(state.entries.length, state.cursor + 1) : Math.max(0, state.cursor - 1));
    return true;
  };

  // Undo and redo act on the page's EQ wherever the focus is, except in text fields and selectors.
  const pageUndo = useRef(undoRedoKey);
  pageUndo.current = undoRedoKey;
  const pageUndoAllowed = !interactionLocked && !busy;
  useEffect(() => {
    if (!pageUndoAllowed) return undefined;
    const onWindowKey = (e: globalThis.KeyboardEvent) => {
      if (e.defaultPrevented || e.repeat) return;
      const target = e.target instanceof Element ? e.target : null;
      if (target?.closest('input, select, textarea, [contenteditable="true"], [role="dialog"]')) return;
      pageUndo.current(e);
    };
    window.addEventListener('keydown', onWindowKey);
    return () => window.removeEventListener('keydown', onWindowKey);
  }, [pageUndoAllowed]);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (interactionLocked || busy) return;
    const target = e.target as HTMLElement;
    if (target.closest('input, select, textarea')) return;
    const mod = e.ctrlKey || e.metaKey;
    const k = e.key.toLowerCase();
    if (undoRedoKey(e)) return;
    if (mod || e.altKey || bypassed || count === 0) return;
    if (target.closest('[data-hfader]')) return;
    if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
      e.preventDefault();
      setSelected(cycleIndex(sel, e.key === 'ArrowRight' ? 1 : -1, count));
    } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      e.preventDefault();
      const band = bands[sel];
      if (offSet.has(sel) || !typeHasGain(band.mode, filterTypes) || groupOfBand(bandGroups, sel)) return;
      const delta = (e.key === 'ArrowUp' ? 1 : -1) * (e.shiftKey ? 1 : 0.1);
      const gain = nudgeGain(band.gain, delta, gainMin, gainMax);
      if (gain !== band.gain) edit(sel, { gain });
    } else if (k === 'f') {
      e.preventDefault();
      freqBoxes.current.get(sel)?.open();
    } else if (k === 'q') {
      e.preventDefault();
      qBoxes.current.get(sel)?.open();
    }
  };

  const offCount = offSet.size;
  const scale = gainScale(gainMin, gainMax);
  // The labels sit at the top, middle and bottom of the faders' travel.
  const [scaleRef, faderBox] = useTrackBox<HTMLDivElement>('.zuno-eqpanel__strips .zuno-vfader', count);
  const selBand = count > 0 ? shown(sel) : null;
  const selGroup = groupOfBand(bandGroups, sel);
  const toolbarAction = extension?.enabled ? (extension.getToolbarAction?.() ?? null) : null;
  const busyLabel =
    busy &&
    (busy.kind === 'reset'
      ? t('hydration.resettingEqBandN', { n: busy.n, total: busy.total })
      : t('hydration.sortingEqBandN', { n: busy.n, total: busy.total }));

  return (
    <div
      ref={root}
      className={`zuno-eqpanel${bypassed ? ' is-bypassed' : ''}${interactionLocked ? ' is-locked' : ''}`}
      tabIndex={-1}
      onKeyDown={onKeyDown}
      aria-disabled={interactionLocked || undefined}
    >
      <div className="zuno-eqpanel__toolbar">
        <span className="zuno-eqpanel__title">{title ?? t('app.eqPanel.title')}</span>
        {channelName && <span className="zuno-eqpanel__channel">{channelName}</span>}
        {offCount > 0 && (
          <span className="zuno-eqpanel__offcount" title={t('eq.band.offCount', { count: offCount })}>
            {t('app.eqPanel.offBadge', { count: offCount })}
          </span>
        )}
        <span className="zuno-eqpanel__spacer" />
        {keepsHistory && (
          <>
            <button
              type="button"
              className="zuno-eqpanel__tool"
              title={t('eq.history.undo')}
              aria-label={t('eq.history.undo')}
              disabled={interactionLocked || busy !== null || history.cursor === 0}
              onClick={() => void jump(history.cursor - 1)}
            >
              <Undo2 size={16} aria-hidden />
            </button>
            <button
              type="button"
              className="zuno-eqpanel__tool"
              title={t('eq.history.redo')}
              aria-label={t('eq.history.redo')}
              disabled={interactionLocked || busy !== null || history.cursor >= history.entries.length}
              onClick={() => void jump(history.cursor + 1)}
            >
              <Redo2 size={16} aria-hidden />
            </button>
            <button
              type="button"
              className={`zuno-eqpanel__tool${historyOpen ? ' is-active' : ''}`}
              title={t('eq.history.title')}
              aria-label={t('eq.history.title')}
              aria-expanded={historyOpen}
              disabled={interactionLocked}
              onClick={() => setHistoryOpen((open) => !open)}
            >
              <History size={16} aria-hidden />
              <span className="zuno-eqpanel__count">{history.entries.length}</span>
            </button>
          </>
        )}
        <button
          type="button"
          className="zuno-eqpanel__tool"
          title={t('eq.action.sort')}
          aria-label={t('eq.action.sort')}
          disabled={locked || bypassed || count === 0}
          onClick={() => void runBulk('sort')}
        >
          <ArrowDownUp size={16} aria-hidden />
        </button>
        <button
          type="button"
          className="zuno-eqpanel__tool"
          title={t('eq.action.reset')}
          aria-label={t('eq.action.reset')}
          disabled={locked || bypassed || count === 0}
          onClick={() => void runBulk('reset')}
        >
          <RotateCcw size={16} aria-hidden />
        </button>
        {toolbarAction && (
          <button
            type="button"
            className={`zuno-eqpanel__tool${toolbarAction.active || paneOpen ? ' is-active' : ''}`}
            title={toolbarAction.title ?? toolbarAction.label}
            disabled={interactionLocked}
            onClick={() => setPaneOpen((open) => !open)}
          >
            {toolbarAction.label}
            {toolbarAction.badge !== undefined && <span className="zuno-eqpanel__count">{toolbarAction.badge}</span>}
          </button>
        )}
        {onBypassToggle && (
          <button
            type="button"
            className={`zuno-eqpanel__tool zuno-eqpanel__bypass${bypassed ? ' is-active' : ''}`}
            title={t('eq.action.bypass')}
            aria-label={t('eq.action.bypass')}
            aria-pressed={bypassed}
            disabled={interactionLocked}
            onClick={toggleBypass}
          >
            <Power size={16} aria-hidden />
          </button>
        )}
      </div>
      {(notice ?? readError) && (
        <p className="zuno-eqpanel__notice" role="alert">
          {notice ?? readError}
        </p>
      )}
      {historyOpen && key && (
        <HistoryList
          entries={history.entries}
          cursor={history.cursor}
          now={now()}
          onJump={(cursor) => void jump(cursor)}
          onClear={() => {
            updateHistory(key, clearHistory);
            setHistoryOpen(false);
          }}
        />
      )}
      {paneOpen && toolbarAction && extension?.renderToolbarPane && (
        <div className="zuno-eqpanel__pane">{extension.renderToolbarPane(() => setPaneOpen(false))}</div>
      )}
      {count === 0 ? null : (
        <div className={`zuno-eqpanel__body${(scrollBands ?? count > SHARED_WIDTH_BANDS) ? ' is-scrolling' : ''}`}>
          <div className="zuno-eqpanel__scale" aria-hidden ref={scaleRef}>
            {scale.map((v, i) => (
              <span key={i} style={{ top: markTop(faderBox, 1 - i / (scale.length - 1)) }}>
                {local(formatScaleLabel(v))}
              </span>
            ))}
          </div>
          <div className="zuno-eqpanel__strips">
            {bands.map((_, i) => {
              const band = shown(i);
              const group = groupOfBand(bandGroups, i);
              const type = typeOf(band.mode, filterTypes);
              const marker = extension?.enabled ? extension.getBandMarker(i) : null;
              return (
                <BandStrip
                  key={i}
                  index={i}
                  band={band}
                  selected={i === sel}
                  gainMin={gainMin}
                  gainMax={gainMax}
                  hasGain={typeHasGain(band.mode, filterTypes)}
                  hasQ={typeHasQ(band.mode, filterTypes)}
                  badge={group ? null : typeBadge(type?.label ?? (band.mode || 'Parametric'))}
                  group={group}
                  off={offSet.has(i)}
                  offSwitch={keepsHistory}
                  marker={marker}
                  locked={locked || bypassed}
                  onSelect={() => setSelected(i)}
                  onEdit={(change) => edit(i, change)}
                  onToggleOff={() => toggleOff(i)}
                  onMarker={() => setMarkerEditor((open) => (open === i ? null : i))}
                  freqBoxRef={(h) => void freqBoxes.current.set(i, h)}
                  qBoxRef={(h) => void qBoxes.current.set(i, h)}
                />
              );
            })}
          </div>
          {markerEditor !== null && extension?.renderBandEditor && (
            <div className="zuno-eqpanel__popover">
              {extension.renderBandEditor(markerEditor, () => setMarkerEditor(null))}
            </div>
          )}
        </div>
      )}
      {selBand && (
        <FineTuning
          index={sel}
          band={selBand}
          gainMin={gainMin}
          gainMax={gainMax}
          hasGain={typeHasGain(selBand.mode, filterTypes)}
          hasQ={typeHasQ(selBand.mode, filterTypes)}
          freqOnly={selGroup !== null}
          disabled={locked || bypassed || offSet.has(sel)}
          filterTypes={filterTypes}
          filterCategories={filterCategories}
          onEdit={(change) => edit(sel, change)}
        />
      )}
      {busy && (
        <div className="zuno-eqpanel__busy" role="status" aria-live="polite">
          <span>{busy.kind === 'reset' ? t('hydration.resettingEqBands') : t('hydration.sortingEqBands')}</span>
          <span>{busyLabel}</span>
        </div>
      )}
    </div>
  );
}
