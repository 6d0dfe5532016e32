/**
 * REW EQ IMPORT: the bands of a pasted REW table, the channel of the table's
 * direction to write them into, and the choice between overwriting the
 * channel's EQ and appending into its empty slots.
 */
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { ChannelDescriptor, EqChainModel, EqScope } from '@/models';
import { Modal, useFormatFixed } from '@/ui';
import {
  emptySlots,
  importRewEqTable,
  type RewEqTable,
  type RewImportMode,
  type RewImportResult,
  type RewIssue,
} from './rewEqTable';

const SHORT_TYPE = { Parametric: 'PK', LowShelf: 'LS', HighShelf: 'HS' } as const;

export interface RewEqImportDialogProps {
  table: RewEqTable;
  model: EqChainModel;
  /** The channels of the table's direction. */
  channels: readonly ChannelDescriptor[];
  /** The channel chosen first (else the first enabled one). */
  initialChannel?: number;
  guard?: () => string | null;
  onClose(): void;
}

export function RewEqImportDialog({ table, model, channels, initialChannel, guard, onClose }: RewEqImportDialogProps) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const enabled = channels.filter((c) => c.enabled);
  const [channel, setChannel] = useState(
    enabled.some((c) => c.index === initialChannel) ? initialChannel! : (enabled[0]?.index ?? -1),
  );
  const [mode, setMode] = useState<RewImportMode>('overwrite');
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<RewImportResult | null>(null);
  const scope: EqScope = useMemo(
    () => ({ kind: table.target === 'input' ? 'per-input' : 'per-output', channel }),
    [table.target, channel],
  );
  const [, refresh] = useState(0);
  useEffect(() => {
    if (channel < 0) return;
    void model.ensureLoaded(scope).then(
      () => refresh((n) => n + 1),
      () => undefined,
    );
    return model.subscribe(scope, () => refresh((n) => n + 1));
  }, [model, scope, channel]);

  const free = channel >= 0 ? emptySlots(model, scope).length : 0;
  const bands = table.bands.filter((b) => b.gainDb !== 0);
  const issueText = (i: RewIssue) => t(i.key, { ...i.values, defaultValue: i.text });
  const parseRefused = table.errors.length > 0;
  const close = () => {
    if (!busy) onClose();
  };
  const channelName = (c: ChannelDescriptor) =>
    table.target === 'input' ? c.label : t('app.inputTools.rew.outputName', { number: c.index + 1, label: c.label });

  const run = async () => {
    setBusy(true);
    try {
      setResult(await importRewEqTable(model, scope, table, mode, { guard }));
    } catch (error) {
      setResult({
        applied: 0,
        skipped: 0,
        rolledBack: false,
        errors: [{ key: 'app.inputTools.rew.failed', values: { message: String(error) }, text: String(error) }],
      });
    } finally {
      setBusy(false);
    }
  };

  const footer = result ? (
    <button type="button" className="zuno-btn" data-testid="rew-import-ok" onClick={onClose}>
      {t('button.ok')}
    </button>
  ) : (
    <>
      <button type="button" className="zuno-btn" onClick={close} disabled={busy}>
        {t('button.cancel')}
      </button>
      <button
        type="button"
        className="zuno-btn zuno-btn--primary"
        data-testid="rew-import-run"
        disabled={busy || bands.length === 0 || channel < 0 || parseRefused}
        title={parseRefused ? t('app.inputTools.rew.refused') : undefined}
        onClick={() => void run()}
      >
        {mode === 'overwrite' ? t('rew.overwriteBtn') : t('rew.appendBtn')}
      </button>
    </>
  );

  return (
    <Modal title={t('rew.title')} closeLabel={t('button.close')} onClose={close} footer={footer}>
      <div className="zuno-rew-import" data-testid="rew-import">
        <label>
          {table.target === 'input' ? t('rew.inputChannel') : t('rew.outputChannel')}{' '}
          <select
            data-testid="rew-import-channel"
            value={channel}
            disabled={busy || result !== null}
            onChange={(e) => setChannel(Number(e.target.value))}
          >
            {enabled.map((c) => (
              <option key={c.index} value={c.index}>
                {channelName(c)}
              </option>
            ))}
          </select>
        </label>
        <fieldset disabled={busy || result !== null}>
          <label>
            <input
              type="radio"
              name="rew-mode"
              data-testid="rew-import-overwrite"
              checked={mode === 'overwrite'}
              onChange={() => setMode('overwrite')}
            />{' '}
            {t('rew.overwrite')}
          </label>
          <label>
            <input
              type="radio"
              name="rew-mode"
              data-testid="rew-import-append"
              checked={mode === 'append'}
              onChange={() => setMode('append')}
            />{' '}
            {t('rew.append', { count: free })}
          </label>
        </fieldset>
        <p>{t('rew.bandsToImport', { count: bands.length })}</p>
        <ol className="zuno-rew-import__bands" data-testid="rew-import-bands">
          {bands.map((b, i) => (
            <li key={i}>
              #{i + 1} {fixed(b.freq, 0)} Hz {b.gainDb > 0 ? '+' : ''}
              {fixed(b.gainDb, 1)} dB Q {fixed(b.q, 2)} {SHORT_TYPE[b.filterType]}
            </li>
          ))}
        </ol>
        {parseRefused && (
          <div className="zuno-notice zuno-failure" role="alert" data-testid="rew-import-parse-errors">
            {t('app.inputTools.rew.refused')} {table.errors.map(issueText).join(', ')}
          </div>
        )}
        {result && (
          <div
            className={`zuno-notice ${result.rolledBack ? 'zuno-failure' : 'zuno-done'}`}
            role={result.rolledBack ? 'alert' : 'status'}
            data-testid="rew-import-result"
          >
            {[t('rew.applied', { count: result.applied }), ...result.errors.map(issueText)].join(', ')}
          </div>
        )}
      </div>
    </Modal>
  );
}
