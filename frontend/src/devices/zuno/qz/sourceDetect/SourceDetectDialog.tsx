/** "Digital Input · Detection Sensitivity": per source a sensitivity and a switch-delay slider. */
import { useTranslation } from 'react-i18next';
import { Modal, formatSeconds } from '@/ui';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  SOURCE_KEYS,
  defaultSourceDetectValues,
  holdOfSwitchDelay,
  sensitivityLevel,
  sensitivityPctOf,
  switchDelayPctOf,
  thresholdOfSensitivity,
} from './codec';
import { useSourceDetect } from './useSourceDetect';

export function SourceDetectDialog({ engine, onClose }: { engine: DSP; onClose(): void }) {
  const { t, i18n } = useTranslation();
  const sd = useSourceDetect(engine);
  const defaults = defaultSourceDetectValues();
  const commit = (source: number) => {
    if (sd.dirty[source] && !sd.applying[source]) void sd.apply(source);
  };
  const resetAll = async () => {
    for (let s = 0; s < SOURCE_KEYS.length; s++) await sd.resetToDefault(s);
  };
  return (
    <Modal
      title={t('app.qzPages.sd.title')}
      closeLabel={t('app.qzPages.done')}
      onClose={onClose}
      footer={
        !sd.unsupported && (
          <>
            <button type="button" onClick={() => void resetAll()}>
              {t('app.qzPages.sd.resetAll', {
                db: Math.round(defaults.thresholdDbfs),
                seconds: Math.round(defaults.holdMs / 1000),
              })}
            </button>
            <button type="button" onClick={onClose}>
              {t('app.qzPages.done')}
            </button>
          </>
        )
      }
    >
      {sd.unsupported ? (
        <p>{t('app.qzPages.sd.unsupportedUser')}</p>
      ) : (
        <div className="qz-sd">
          {SOURCE_KEYS.map((key, source) => {
            const v = sd.values[source];
            const sens = sensitivityPctOf(v.thresholdDbfs);
            const delay = switchDelayPctOf(v.holdMs);
            const release = () => commit(source);
            return (
              <fieldset key={key} className="qz-sd__row" data-source={key}>
                <legend>
                  {t(`app.qzPages.sd.source.${key}`)}
                  {sd.dirty[source] && (
                    <span className="qz-dirty" title={t('app.qzPages.sd.unsaved')}>
                      {' '}
                      ●
                    </span>
                  )}
                </legend>
                <label>
                  {t(`app.qzPages.sd.level.${sensitivityLevel(v.thresholdDbfs)}`)} · {Math.round(v.thresholdDbfs)} dB
                  <input
                    type="range"
                    min={0}
                    max={100}
                    value={sens}
                    aria-label={t('app.qzPages.sd.sensitivity')}
                    onChange={(e) => sd.edit(source, { thresholdDbfs: thresholdOfSensitivity(Number(e.target.value)) })}
                    onPointerUp={release}
                    onKeyUp={release}
                  />
                  <small>
                    {t('app.qzPages.sd.sensLow')} / {t('app.qzPages.sd.sensHigh')}
                  </small>
                </label>
                <label>
                  {formatSeconds(holdOfSwitchDelay(delay) / 1000, i18n.language)}
                  <input
                    type="range"
                    min={0}
                    max={100}
                    value={delay}
                    aria-label={t('app.qzPages.sd.switchDelay')}
                    onChange={(e) => sd.edit(source, { holdMs: holdOfSwitchDelay(Number(e.target.value)) })}
                    onPointerUp={release}
                    onKeyUp={release}
                  />
                  <small>
                    {t('app.qzPages.sd.delayShort')} / {t('app.qzPages.sd.delayLong')}
                  </small>
                </label>
                <button
                  type="button"
                  title={t('app.qzPages.sd.defaultTitle')}
                  disabled={sd.applying[source]}
                  onClick={() => void sd.resetToDefault(source)}
                >
                  {t('app.qzPages.sd.default')}
                </button>
              </fieldset>
            );
          })}
          {sd.error && <p role="alert">{sd.error}</p>}
        </div>
      )}
    </Modal>
  );
}
