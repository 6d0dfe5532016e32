/** The EQ history list: newest entry first, a jump to any state, "Initial state" and "Clear history". */
import { useTranslation } from 'react-i18next';
import type { HistoryEntry } from '@/sessions';
import { historyChangeText, normalizeBand } from './eqBandLogic';
import { formatAge, formatFreqShort, useLocalizeDecimals } from '@/ui';

export interface HistoryListProps {
  entries: readonly HistoryEntry[];
  cursor: number;
  now: number;
  onJump(cursor: number): void;
  onClear(): void;
}

export function HistoryList({ entries, cursor, now, onJump, onClear }: HistoryListProps) {
  const local = useLocalizeDecimals();
  const { t, i18n } = useTranslation();
  const labels = {
    gain: t('app.eqPanel.paramGain'),
    freq: t('app.eqPanel.paramFreq'),
    q: t('app.eqPanel.paramQ'),
    type: t('app.eqPanel.paramType'),
  };
  if (entries.length === 0) {
    return (
      <div className="zuno-history" role="dialog" aria-label={t('eq.history.title')}>
        <p className="zuno-history__empty">{t('eq.history.empty')}</p>
      </div>
    );
  }
  const rows = entries.map((entry, i) => ({ entry, i })).reverse();
  return (
    <div className="zuno-history" role="dialog" aria-label={t('eq.history.title')}>
      <ul className="zuno-history__list">
        {rows.map(({ entry, i }) => {
          const future = i >= cursor;
          const title =
            entry.kind === 'band'
              ? t('eq.history.band', {
                  n: entry.index + 1,
                  freq: local(formatFreqShort(normalizeBand(entry.after).freq)),
                })
              : entry.param === 'sort'
                ? t('eq.history.sort')
                : t('eq.history.reset');
          return (
            <li key={`${i}-${entry.t}`}>
              <button
                type="button"
                className={`zuno-history__row${future ? ' is-future' : ''}${i === cursor - 1 ? ' is-current' : ''}`}
                title={future ? t('eq.history.redoTo') : t('eq.history.jumpTo')}
                onClick={() => onJump(i + 1)}
              >
                <span className="zuno-history__title">{title}</span>
                {entry.kind === 'band' && (
                  <span className="zuno-history__sub">
                    {historyChangeText(entry.param, normalizeBand(entry.after), labels, i18n.language)}
                  </span>
                )}
                <span className="zuno-history__age">{formatAge(now - entry.t)}</span>
              </button>
            </li>
          );
        })}
        <li>
          <button
            type="button"
            className={`zuno-history__row${cursor === 0 ? ' is-current' : ''}`}
            title={t('eq.history.jumpTo')}
            onClick={() => onJump(0)}
          >
            <span className="zuno-history__title">{t('eq.history.initial')}</span>
          </button>
        </li>
      </ul>
      <button type="button" className="zuno-history__clear" onClick={onClear}>
        {t('eq.history.clear')}
      </button>
    </div>
  );
}
