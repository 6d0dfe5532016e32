/** The service rows of Source Detect: raw threshold, hold and decay per source. */
import { useTranslation } from 'react-i18next';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { SOURCE_KEYS } from './codec';
import { useSourceDetect } from './useSourceDetect';

const SERVICE_LABELS = ['Bluetooth', 'USB', 'SPDIF', 'A2B'];

function numberOr(text: string, old: number): number {
  const v = Number(text);
  return text.trim() !== '' && Number.isFinite(v) ? v : old;
}

export function SourceDetectRows({ engine }: { engine: DSP }) {
  const { t } = useTranslation();
  const sd = useSourceDetect(engine);
  return (
    <section className="qz-sd-service">
      <header>
        <strong>{t('app.qzPages.sd.perSource')}</strong>{' '}
        <span className="qz-hint">{t('app.qzPages.sd.serviceHint')}</span>
        <button type="button" onClick={() => void sd.refresh()}>
          {t('app.qzPages.refresh')}
        </button>
      </header>
      {sd.unsupported ? (
        <p>{t('app.qzPages.sd.unsupportedService')}</p>
      ) : (
        SOURCE_KEYS.map((key, s) => {
          const v = sd.values[s];
          return (
            <div key={key} className="qz-sd-service__row" data-source={key}>
              <span>{SERVICE_LABELS[s]}</span>
              <label>
                {t('app.qzPages.sd.thr')}
                <input
                  type="number"
                  step={1}
                  min={-90}
                  max={0}
                  value={Math.round(v.thresholdDbfs * 10) / 10}
                  onChange={(e) => sd.edit(s, { thresholdDbfs: numberOr(e.target.value, v.thresholdDbfs) })}
                />
              </label>
              <label>
                {t('app.qzPages.sd.hold')}
                <input
                  type="number"
                  step={50}
                  min={0}
                  max={60000}
                  value={v.holdMs}
                  onChange={(e) => sd.edit(s, { holdMs: numberOr(e.target.value, v.holdMs) })}
                />
              </label>
              <label>
                {t('app.qzPages.sd.decay')}
                <input
                  type="number"
                  step={10}
                  min={1}
                  max={10000}
                  value={v.decayValue}
                  onChange={(e) => sd.edit(s, { decayValue: numberOr(e.target.value, v.decayValue) })}
                />
              </label>
              {sd.dirty[s] && (
                <>
                  <button type="button" disabled={sd.applying[s]} onClick={() => void sd.apply(s)}>
                    {t('app.qzPages.apply')}
                  </button>
                  <button type="button" onClick={() => sd.revert(s)}>
                    {t('app.qzPages.revert')}
                  </button>
                </>
              )}
              <button type="button" disabled={sd.applying[s]} onClick={() => void sd.resetToDefault(s)}>
                {t('sourceDetect.reset')}
              </button>
            </div>
          );
        })
      )}
      {sd.error && !sd.unsupported && <p role="alert">{sd.error}</p>}
    </section>
  );
}
