/**
 * The workspace's filter editor: a draft copy of the focused record's filter
 * set — bands switched on and off, their type, frequency, gain and Q, added
 * and removed — drawn on the plot while it is edited, and attached to the
 * record when saved. A stored set is shown read-only until it is revised.
 */
import { useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { trialFailureText, type PhaseTrials } from '@/tuning';
import {
  FILTER_MODES,
  isGainlessMode,
  normalizeFilter,
  type MeasurementRecord,
  type WorkspaceFilter,
  type WorkspaceStore,
} from '@/measurement';
import { formatFixed } from '@/ui';

/** The boost from which the largest boost is shown as a warning (dB). */
export const BOOST_WARNING_DB = 6;

/** The filters of a record's stored set. */
export function storedFilters(record: MeasurementRecord | null): WorkspaceFilter[] {
  const set = record?.filterSet as { filters?: unknown } | null | undefined;
  return Array.isArray(set?.filters) ? set.filters.map(normalizeFilter) : [];
}

/** The highest gain among the switched-on bands (0 without any boost). */
export function largestBoost(filters: readonly WorkspaceFilter[]): number {
  return filters.reduce((top, f) => (f.enabled && !isGainlessMode(f.mode) ? Math.max(top, f.gain) : top), 0);
}

/** The record with the draft as its filter set: what the plot shows while the draft is edited. */
export function withDraft(
  records: readonly MeasurementRecord[],
  draft: { recordId: string; filters: readonly WorkspaceFilter[] } | null,
): MeasurementRecord[] {
  if (!draft) return [...records];
  return records.map((r) =>
    r.id === draft.recordId
      ? { ...r, filterSet: { ...((r.filterSet as object | null) ?? {}), id: 'draft', filters: [...draft.filters] } }
      : r,
  );
}

export interface FilterDraft {
  recordId: string;
  filters: WorkspaceFilter[];
}

export interface FilterEditorProps {
  record: MeasurementRecord | null;
  store: WorkspaceStore;
  draft: FilterDraft | null;
  onDraft(draft: FilterDraft | null): void;
  lang: string;
  /** Trial writes to the amplifier (owned by the workspace); none without a connected amplifier's port. */
  trials?: PhaseTrials | null;
  /** Whether the amplifier can take a trial now: connected, and no measurement holds it. */
  connected?: boolean;
  deviceBusy?: boolean;
}

/** The bands a filter set writes to the output: the switched-on ones, gainless types with gain 0. */
export function trialBands(filters: readonly WorkspaceFilter[]) {
  return filters
    .filter((f) => f.enabled)
    .map((f) => ({ freq: f.freq, gain: isGainlessMode(f.mode) ? 0 : f.gain, q: f.q, mode: f.mode }));
}

/**
 * Trying the shown filters on the record's output as a trial (it replaces
 * the output's EQ until reverted), and reverting it; the outcome is shown.
 */
function DeviceTrial(props: {
  record: MeasurementRecord;
  filters: readonly WorkspaceFilter[];
  label: string;
  trials: PhaseTrials | null;
  connected: boolean;
  deviceBusy: boolean;
}) {
  const { t, i18n } = useTranslation();
  const { record, trials } = props;
  const [status, setStatus] = useState<{ kind: 'info' | 'error'; text: string } | null>(null);
  const [working, setWorking] = useState(false);
  const entries = useSyncExternalStore(
    (l) => trials?.registry.subscribeTrials(l) ?? (() => undefined),
    () => trials?.registry.listTrials() ?? NO_TRIALS,
  );
  const channel = record.channelIndex;
  // the registry's entries re-render this when a trial comes or goes
  const live = entries.length > 0 && !!trials?.activeChannels().includes(channel);
  const reason =
    !trials || !props.connected
      ? t('rtaSuite.errors.dspNotConnected')
      : props.deviceBusy
        ? t('rtaWorkspace.capture.deviceBusy')
        : null;
  const run = async (work: () => Promise<string>) => {
    setWorking(true);
    setStatus(null);
    try {
      setStatus({ kind: 'info', text: await work() });
    } catch (e) {
      setStatus({ kind: 'error', text: trialFailureText(null, e, i18n) });
    } finally {
      setWorking(false);
    }
  };
  return (
    <div className="zuno-ws__row" data-testid="ws-filters-trial">
      <button
        type="button"
        data-testid="ws-filters-try"
        disabled={working || reason !== null}
        title={reason ?? t('rtaWorkspace.apply.hint')}
        onClick={() =>
          void run(async () => {
            await trials!.apply(
              [{ channelIndex: channel, replaceEq: true, eqBands: trialBands(props.filters) }],
              props.label,
            );
            return t('app.rtaWorkspace.filters.tried', { label: props.label, channel: channel + 1 });
          })
        }
      >
        {t('rtaWorkspace.apply.action')}
      </button>
      <button
        type="button"
        data-testid="ws-filters-revert"
        disabled={working || !live || reason !== null}
        title={reason ?? t('rtaWorkspace.apply.revertHint')}
        onClick={() =>
          void run(async () => {
            await trials!.undo();
            return t('app.rtaWorkspace.filters.reverted', { channel: channel + 1 });
          })
        }
      >
        {t('rtaWorkspace.apply.revert')}
      </button>
      {live && (
        <span className="zuno-ws__badge" data-testid="ws-filters-live">
          {t('rtaWorkspace.apply.badge')}
        </span>
      )}
      {reason && <span className="zuno-rta-status">{reason}</span>}
      {status && (
        <span
          role={status.kind === 'error' ? 'alert' : 'status'}
          className={status.kind === 'error' ? 'zuno-rta-alert' : 'zuno-rta-status'}
          data-testid="ws-filters-trial-status"
        >
          {status.text}
        </span>
      )}
    </div>
  );
}
const NO_TRIALS: never[] = [];

/** A number field that commits on blur or Enter (clamped by the band's rules) and restores on Escape. */
function BandNumber(props: {
  value: number;
  label: string;
  disabled?: boolean;
  title?: string;
  onCommit(v: number): void;
  testId: string;
}) {
  return (
    <input
      key={props.value}
      type="number"
      aria-label={props.label}
      title={props.title}
      disabled={props.disabled}
      data-testid={props.testId}
      defaultValue={props.value}
      onBlur={(e) => {
        const v = Number(e.target.value.replace(',', '.'));
        if (Number.isFinite(v) && v !== props.value) props.onCommit(v);
        else e.target.value = String(props.value);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') e.currentTarget.blur();
        if (e.key === 'Escape') {
          e.currentTarget.value = String(props.value);
          e.currentTarget.blur();
        }
      }}
    />
  );
}

export function FilterEditor({
  record,
  store,
  draft,
  onDraft,
  lang,
  trials = null,
  connected = false,
  deviceBusy = false,
}: FilterEditorProps) {
  const { t } = useTranslation();
  if (!record) return <p data-testid="ws-filters-none">{t('rtaWorkspace.filters.noSelection')}</p>;
  const stored = storedFilters(record);
  const editing = draft && draft.recordId === record.id ? draft : null;
  const shown = editing ? editing.filters : stored;
  const boost = largestBoost(shown);
  const patch = (id: string, fields: Partial<WorkspaceFilter>) =>
    editing &&
    onDraft({
      ...editing,
      filters: editing.filters.map((f) => (f.id === id ? normalizeFilter({ ...f, ...fields }) : f)),
    });
  const attach = () => {
    if (!editing) return;
    const before = record.filterSet as { origin?: unknown } | null | undefined;
    store.setFilterSet(record.id, {
      label: before ? t('app.rtaWorkspace.filters.revisionLabel') : '',
      createdAt: new Date().toISOString(),
      origin: typeof before?.origin === 'string' ? before.origin : 'manual',
      filters: editing.filters,
    });
    onDraft(null);
  };
  return (
    <section className="zuno-ws__filters" data-testid="ws-filters">
      <h4>{t('rtaWorkspace.filters.title')}</h4>
      {!editing && stored.length > 0 && <p>{t('rtaWorkspace.filters.attached', { count: stored.length })}</p>}
      {!editing && stored.length === 0 && <p>{t('rtaWorkspace.filters.emptySet')}</p>}
      {shown.length > 0 && (
        <table>
          <thead>
            <tr>
              <th>{t('rtaWorkspace.filters.toggle')}</th>
              <th>{t('rtaWorkspace.filters.mode')}</th>
              <th>Hz</th>
              <th>dB</th>
              <th>Q</th>
              {editing && <th />}
            </tr>
          </thead>
          <tbody>
            {shown.map((f, i) => (
              <tr key={f.id} data-testid={`ws-filter-${i}`}>
                <td>
                  <input
                    type="checkbox"
                    aria-label={t('rtaWorkspace.filters.toggle')}
                    checked={f.enabled}
                    disabled={!editing}
                    onChange={(e) => patch(f.id, { enabled: e.target.checked })}
                  />
                </td>
                <td>
                  <select
                    aria-label={t('rtaWorkspace.filters.mode')}
                    value={f.mode}
                    disabled={!editing}
                    data-testid={`ws-filter-${i}-mode`}
                    onChange={(e) => patch(f.id, { mode: e.target.value })}
                  >
                    {FILTER_MODES.map((m) => (
                      <option key={m} value={m}>
                        {t(`rtaWorkspace.filterMode.${m}`)}
                      </option>
                    ))}
                  </select>
                </td>
                {editing ? (
                  <>
                    <td>
                      <BandNumber
                        value={f.freq}
                        label="Hz"
                        testId={`ws-filter-${i}-freq`}
                        onCommit={(freq) => patch(f.id, { freq })}
                      />
                    </td>
                    <td>
                      <BandNumber
                        value={f.gain}
                        label="dB"
                        testId={`ws-filter-${i}-gain`}
                        disabled={isGainlessMode(f.mode)}
                        title={isGainlessMode(f.mode) ? t('rtaWorkspace.filters.noGainHint') : undefined}
                        onCommit={(gain) => patch(f.id, { gain })}
                      />
                    </td>
                    <td>
                      <BandNumber
                        value={f.q}
                        label="Q"
                        testId={`ws-filter-${i}-q`}
                        onCommit={(q) => patch(f.id, { q })}
                      />
                    </td>
                    <td>
                      <button
                        type="button"
                        onClick={() => onDraft({ ...editing, filters: editing.filters.filter((x) => x.id !== f.id) })}
                      >
                        {t('rtaWorkspace.filters.remove')}
                      </button>
                    </td>
                  </>
                ) : (
                  <>
                    <td>{formatFixed(f.freq, 0, lang)}</td>
                    <td>{isGainlessMode(f.mode) ? '–' : formatFixed(f.gain, 1, lang)}</td>
                    <td>{formatFixed(f.q, 2, lang)}</td>
                  </>
                )}
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {boost > 0 && (
        <p
          className={boost >= BOOST_WARNING_DB ? 'zuno-rta-alert' : 'zuno-rta-status'}
          role={boost >= BOOST_WARNING_DB ? 'alert' : undefined}
          data-testid="ws-filters-boost"
        >
          {t('rtaWorkspace.filters.boostWarning', { db: formatFixed(boost, 1, lang) })}
        </p>
      )}
      <div className="zuno-ws__row">
        {editing ? (
          <>
            <button
              type="button"
              data-testid="ws-filters-add"
              onClick={() =>
                onDraft({
                  ...editing,
                  filters: [...editing.filters, normalizeFilter({ mode: 'Parametric', freq: 1000, gain: 0, q: 1 })],
                })
              }
            >
              {t('rtaWorkspace.filters.add')}
            </button>
            <button type="button" data-testid="ws-filters-discard" onClick={() => onDraft(null)}>
              {t('rtaWorkspace.filters.discard')}
            </button>
            <button
              type="button"
              className="is-primary"
              data-testid="ws-filters-attach"
              title={t('rtaWorkspace.filters.attachHint')}
              onClick={attach}
            >
              {t('rtaWorkspace.filters.attach')}
            </button>
          </>
        ) : (
          <button
            type="button"
            data-testid="ws-filters-revise"
            title={stored.length ? undefined : t('rtaWorkspace.filters.startHint')}
            onClick={() => onDraft({ recordId: record.id, filters: stored.map((f) => ({ ...f })) })}
          >
            {stored.length ? t('rtaWorkspace.filters.revise') : t('rtaWorkspace.filters.start')}
          </button>
        )}
      </div>
      {shown.length > 0 && (
        <DeviceTrial
          record={record}
          filters={shown}
          label={
            editing
              ? t('rtaWorkspace.filters.draftLabel')
              : String((record.filterSet as { label?: unknown } | null)?.label || record.name || '')
          }
          trials={trials}
          connected={connected}
          deviceBusy={deviceBusy}
        />
      )}
    </section>
  );
}
