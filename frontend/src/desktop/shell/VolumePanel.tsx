/** The volume panel: the first entry of the gain model (chain-wide under the chain-global policy). */
import { useTranslation } from 'react-i18next';
import type { GainModel } from '@/models';
import { useFormatFixed } from '@/ui';
import { useGain, useWriteRefusals } from '@/sessions';
// The notes alone: the editors' face brings every editor (and the measurement tools they use) along.
import { noteOf, RefusalNotes } from '@/editors/RefusalNotes';

export const ACTUAL_LEVEL_TOLERANCE_DB = 0.05;

interface ActualEntry {
  actualDb?: number | null;
}

export function showsActualLevel(valueDb: number, actualDb: number | null | undefined): boolean {
  // Compared with a hair of slack so that 0.05 dB written in binary does not count as more.
  return typeof actualDb === 'number' && Math.abs(actualDb - valueDb) > ACTUAL_LEVEL_TOLERANCE_DB + 1e-9;
}

export function VolumePanel() {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const model = useGain() as GainModel;
  const refusals = useWriteRefusals();
  const entry = model.list()[0] as (ReturnType<GainModel['list']>[number] & ActualEntry) | undefined;
  if (!entry) return null;
  const { minDb, maxDb, stepDb } = entry.range;
  return (
    <section className="zuno-panel zuno-volume" aria-label={t('app.appShell.volumeTitle')}>
      <h3 className="zuno-panel__title">{t('app.appShell.volumeTitle')}</h3>
      <div className="zuno-volume__group">
        <div className="zuno-volume__labels">
          <span>{entry.label}</span>
          <span>{t('app.appShell.level')}</span>
          {showsActualLevel(entry.valueDb, entry.actualDb) && (
            <span className="zuno-volume__actual" title={t('app.appShell.actualHint')}>
              {t('app.appShell.actual', { level: fixed(entry.actualDb!, 1) })}
            </span>
          )}
        </div>
        <input
          type="range"
          min={minDb}
          max={maxDb}
          step={stepDb || 0.5}
          value={entry.valueDb}
          aria-label={entry.label}
          onChange={(e) => refusals.track('level', model.setGain(entry.id, Number(e.target.value)))}
        />
        <div className="zuno-volume__value">{fixed(entry.valueDb, 1)} dB</div>
        <div className="zuno-volume__range">
          <span>{fixed(minDb, 0)} dB</span>
          <span>{fixed(maxDb, 0)} dB</span>
        </div>
        {entry.supportsMute && (
          <button
            type="button"
            className={`zuno-btn zuno-volume__mute ${entry.muted ? 'is-active' : ''}`}
            aria-pressed={entry.muted}
            onClick={() => refusals.track('mute', model.setMute(entry.id, !entry.muted))}
          >
            {t('app.appShell.muteEntry', { label: entry.label })}
          </button>
        )}
        <RefusalNotes
          notes={[
            noteOf(refusals, 'level', entry.label),
            noteOf(refusals, 'mute', t('app.appShell.muteEntry', { label: entry.label })),
          ]}
        />
      </div>
    </section>
  );
}
