/** The PROTOCOL, EVENTS, STATE and FEATURES tabs of the QZ debug panel. */
import { useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import type { CommandLog, CommandLogEntry } from '@/devices/commandLog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { evaluateFeature } from '@/dsp';
import { QZ_FEATURE_GATES, type QzFeatureId } from '@/devices/zuno/qz/protocol/featureGates';
import { qzFeatureEvidence } from '@/devices/zuno/qz/plugin/qzPlugin';
import { useEngineEvents } from '@/sessions';
import { featureReasonText } from '@/pages';
import {
  eventEntries,
  FAMILY_SLUGS,
  FOLLOW_SLACK_PX,
  LOG_ROW_PX,
  LOG_TYPE_CHIPS,
  LOG_TYPES_HIDDEN_AT_FIRST,
  typedLogEntries,
  visibleWindow,
  hexBytes,
  logLineText,
  exportLineText,
  protocolEntries,
  stateText,
  TYPE_COLOURS,
  type FamilySlug,
} from './debugLogic';

/** Copies text; falls back to a hidden text area and the copy command when the clipboard refuses. */
export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // fall through to the copy command
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  try {
    document.execCommand('copy');
  } finally {
    area.remove();
  }
}

function useLog(log: CommandLog): readonly CommandLogEntry[] {
  return useSyncExternalStore(
    (l) => log.subscribe(l),
    () => log.getEntries(),
    () => log.getEntries(),
  );
}

const colourOf = (type: string) => `var(--zuno-log-${type}, ${TYPE_COLOURS[type] ?? 'inherit'})`;

/**
 * A long list of one-line rows that draws only the rows in view and keeps
 * following its end while the user has not scrolled away from it.
 */
function WindowedRows<T>({
  items,
  row,
  empty,
  testId,
}: {
  items: readonly T[];
  row(item: T): ReactNode;
  empty: string;
  testId?: string;
}) {
  const list = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const [view, setView] = useState({ top: 0, height: 600 });
  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    if (following.current) el.scrollTop = el.scrollHeight;
    setView({ top: el.scrollTop, height: el.clientHeight || 600 });
  }, [items.length]);
  const onScroll = () => {
    const el = list.current;
    if (!el) return;
    following.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_SLACK_PX;
    setView({ top: el.scrollTop, height: el.clientHeight || 600 });
  };
  const { start, end } = visibleWindow(items.length, view.top, view.height);
  return (
    <div ref={list} className="zuno-qzdebug__list" onScroll={onScroll} data-testid={testId}>
      {items.length === 0 && <p className="zuno-qzdebug__empty">{empty}</p>}
      <div style={{ height: start * LOG_ROW_PX }} />
      {items.slice(start, end).map(row)}
      <div style={{ height: (items.length - end) * LOG_ROW_PX }} />
    </div>
  );
}

/** Writes a tab's shown text to a file (the compact console offers it; the window copies instead). */
export type ExportText = (kind: 'log' | 'events' | 'state', text: string) => void;

function ExportButton({
  onExport,
  kind,
  text,
}: {
  onExport?: ExportText;
  kind: Parameters<ExportText>[0];
  text: () => string;
}) {
  const { t } = useTranslation();
  if (!onExport) return null;
  return (
    <button type="button" onClick={() => onExport(kind, text())}>
      {t('app.mobile.debug.export')}
    </button>
  );
}

/** The set with the item added, or removed when it was in. */
function toggled<T>(set: ReadonlySet<T>, item: T): ReadonlySet<T> {
  const next = new Set(set);
  if (next.has(item)) next.delete(item);
  else next.add(item);
  return next;
}

export function ProtocolTab({
  log,
  onExport,
  byType = false,
}: {
  log: CommandLog;
  onExport?: ExportText;
  /** One chip per entry type (events hidden at first) instead of the family, NTF and SEM chips. */
  byType?: boolean;
}) {
  const { t } = useTranslation();
  const entries = useLog(log);
  const [text, setText] = useState('');
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set(LOG_TYPES_HIDDEN_AT_FIRST));
  const [families, setFamilies] = useState<ReadonlySet<FamilySlug>>(() => new Set(FAMILY_SLUGS));
  const [showNtf, setShowNtf] = useState(true);
  const [showSemantic, setShowSemantic] = useState(true);
  const [paused, setPaused] = useState(log.paused);
  const [open, setOpen] = useState<CommandLogEntry | null>(null);
  const shown = useMemo(
    () =>
      byType
        ? typedLogEntries(entries, { text, hidden })
        : protocolEntries(entries, { text, families, showNtf, showSemantic }),
    [byType, entries, text, hidden, families, showNtf, showSemantic],
  );
  const toggleType = (type: string) => setHidden((prev) => toggled(prev, type));
  const toggleFamily = (f: FamilySlug) => setFamilies((prev) => toggled(prev, f));

  return (
    <div className="zuno-qzdebug__tab">
      <div className="zuno-qzdebug__bar">
        <input
          type="search"
          value={text}
          placeholder={t('app.qzService.debug.filterProtocol')}
          aria-label={t('app.qzService.debug.filterProtocol')}
          onChange={(e) => setText(e.target.value)}
        />
        {byType ? (
          LOG_TYPE_CHIPS.map(([type, label]) => (
            <button
              key={type}
              type="button"
              data-log-type={type}
              aria-pressed={!hidden.has(type)}
              onClick={() => toggleType(type)}
            >
              {label}
            </button>
          ))
        ) : (
          <>
            {FAMILY_SLUGS.map((f) => (
              <button key={f} type="button" aria-pressed={families.has(f)} onClick={() => toggleFamily(f)}>
                {f.toUpperCase()}
              </button>
            ))}
            {/* eslint-disable-next-line zuno/no-literal-text -- the protocol log's own names of its frame kinds */}
            <button type="button" aria-pressed={showNtf} onClick={() => setShowNtf((v) => !v)}>
              NTF
            </button>
            {/* eslint-disable-next-line zuno/no-literal-text -- the protocol log's own names of its frame kinds */}
            <button type="button" aria-pressed={showSemantic} onClick={() => setShowSemantic((v) => !v)}>
              SEM
            </button>
          </>
        )}
        <button
          type="button"
          onClick={() => {
            log.setPaused(!paused);
            setPaused(!paused);
          }}
        >
          {paused ? t('app.qzService.debug.resume') : t('app.qzService.debug.pause')}
        </button>
        <button type="button" onClick={() => void copyText(shown.map(logLineText).join('\n'))}>
          {t('app.qzService.debug.copyAll')}
        </button>
        <ExportButton onExport={onExport} kind="log" text={() => shown.map(exportLineText).join('\n')} />
        <button type="button" onClick={() => log.clear()}>
          {t('app.qzService.debug.clear')}
        </button>
      </div>
      <WindowedRows
        items={shown}
        empty={t('app.qzService.debug.noTraffic')}
        testId="qz-debug-protocol"
        row={(e) => (
          <div key={e.id} className="zuno-qzdebug__line" data-type={e.type} style={{ height: LOG_ROW_PX }}>
            <button
              type="button"
              className="zuno-qzdebug__text"
              style={{ color: colourOf(e.type) }}
              aria-expanded={open?.id === e.id}
              onClick={() => setOpen((o) => (o?.id === e.id ? null : e))}
            >
              {logLineText(e)}
            </button>
            <button type="button" className="zuno-qzdebug__copy" onClick={() => void copyText(logLineText(e))}>
              {t('app.qzService.debug.copy')}
            </button>
          </div>
        )}
      />
      {open && (
        <pre className="zuno-qzdebug__hex" data-testid="qz-debug-payload">
          {open.payload && open.payload.length > 0 ? hexBytes(open.payload) : t('app.qzService.debug.noPayload')}
        </pre>
      )}
    </div>
  );
}

export function EventsTab({ log, onExport }: { log: CommandLog; onExport?: ExportText }) {
  const { t } = useTranslation();
  const entries = useLog(log);
  const [filter, setFilter] = useState('');
  const shown = useMemo(() => eventEntries(entries, filter), [entries, filter]);
  return (
    <div className="zuno-qzdebug__tab">
      <div className="zuno-qzdebug__bar">
        <input
          type="search"
          value={filter}
          placeholder={t('app.qzService.debug.filterEvents')}
          aria-label={t('app.qzService.debug.filterEvents')}
          onChange={(e) => setFilter(e.target.value)}
        />
        <ExportButton onExport={onExport} kind="events" text={() => shown.map(exportLineText).join('\n')} />
        <button type="button" onClick={() => log.clear()}>
          {t('app.qzService.debug.clear')}
        </button>
      </div>
      <WindowedRows
        items={shown}
        empty={t('app.qzService.debug.noEvents')}
        row={(e) => (
          <div key={e.id} className="zuno-qzdebug__line" style={{ color: colourOf('event'), height: LOG_ROW_PX }}>
            {logLineText(e)}
          </div>
        )}
      />
    </div>
  );
}

export function StateTab({ engine, onExport }: { engine: DSP; onExport?: ExportText }) {
  const { t } = useTranslation();
  const [filter, setFilter] = useState('');
  const [snapshot, setSnapshot] = useState(() => engine.getState());
  return (
    <div className="zuno-qzdebug__tab">
      <div className="zuno-qzdebug__bar">
        <input
          type="search"
          value={filter}
          placeholder={t('app.qzService.debug.filterState')}
          aria-label={t('app.qzService.debug.filterState')}
          onChange={(e) => setFilter(e.target.value)}
        />
        <button type="button" onClick={() => setSnapshot({ ...engine.getState() })}>
          {t('app.qzService.debug.refresh')}
        </button>
        <ExportButton onExport={onExport} kind="state" text={() => stateText(snapshot, filter)} />
      </div>
      <pre className="zuno-qzdebug__list zuno-qzdebug__state">{stateText(snapshot, filter)}</pre>
    </div>
  );
}

/** The joined conditions of a gate: "fw ≥ …", "proto ≥ v…", "flag …", "probe 0x…". */
/** A gate's conditions joined by " · ", in the page's language. */
export function gateText(id: QzFeatureId, t: TFunction): string {
  const g = QZ_FEATURE_GATES[id];
  const parts: string[] = [];
  if (g.minFirmware) parts.push(t('app.qzService.debug.gateFw', { version: g.minFirmware }));
  if (g.minProtocolRevision !== undefined) {
    parts.push(t('app.qzService.debug.gateProto', { revision: g.minProtocolRevision }));
  }
  if (g.deviceFlag) parts.push(t('app.qzService.debug.gateFlag', { flag: g.deviceFlag }));
  if (g.probeCommands.length > 0) {
    const commands = g.probeCommands.map((c) => `0x${c.toString(16).padStart(3, '0')}`).join(' ');
    parts.push(t('app.qzService.debug.gateProbe', { commands }));
  }
  return parts.join(' · ');
}

export function FeaturesTab({ engine }: { engine: DSP }) {
  const { t } = useTranslation();
  useEngineEvents(engine, ['connected', 'stateLoaded']);
  const ids = Object.keys(QZ_FEATURE_GATES) as QzFeatureId[];
  if (ids.length === 0) return <p className="zuno-qzdebug__empty">{t('app.qzService.debug.noGates')}</p>;
  const evidence = qzFeatureEvidence(engine);
  return (
    <div className="zuno-qzdebug__tab zuno-qzdebug__list">
      <table className="zuno-qzdebug__table">
        <thead>
          <tr>
            <th>OK</th>
            <th>{t('app.qzService.debug.colFeature')}</th>
            <th>{t('app.qzService.debug.colState')}</th>
            <th>{t('app.qzService.debug.colGate')}</th>
            <th>{t('app.qzService.debug.colReason')}</th>
          </tr>
        </thead>
        <tbody>
          {ids.map((id) => {
            const s = evaluateFeature(id, evidence, QZ_FEATURE_GATES[id]);
            return (
              <tr key={id} data-feature={id}>
                <td>{s.supported ? t('app.qzService.debug.yes') : t('app.qzService.debug.no')}</td>
                <td>{t(`app.qzService.feature.${id.slice(3)}`)}</td>
                <td>{t(`app.qzService.featureState.${s.state}`)}</td>
                <td>{gateText(id, t)}</td>
                <td>{featureReasonText(t, s, QZ_FEATURE_GATES[id])}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
