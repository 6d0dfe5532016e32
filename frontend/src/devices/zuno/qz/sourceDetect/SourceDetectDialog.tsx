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
import { SENSITIVITY_TEXT_KEYS, SOURCE_TEXT_KEYS } from './texts';
import { SourceDetectIntro } from './SourceDetectIntro';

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
      title={t('sourceDetect.modalTitle')}
      closeLabel={t('sourceDetect.close')}
      onClose={onClose}
      footer={
        !sd.unsupported && (
          <>
            <button type="button" onClick={() => void resetAll()}>
              {t('sourceDetect.resetAll', {
                db: Math.round(defaults.thresholdDbfs),
                seconds: Math.round(defaults.holdMs / 1000),
              })}
            </button>
            <button type="button" onClick={onClose}>
              {t('sourceDetect.done')}
            </button>
          </>
        )
      }
    >
      {sd.unsupported ? (
        <p>{t('sourceDetect.unsupported')}</p>
      ) : (
        <>
          <SourceDetectIntro className="qz-hint" />
          <div className="qz-sd">
            {SOURCE_KEYS.map((key, source) => {
              const v = sd.values[source];
              const sens = sensitivityPctOf(v.thresholdDbfs);
              const delay = switchDelayPctOf(v.holdMs);
              const release = () => commit(source);
              return (
                <fieldset key={key} className="qz-sd__row" data-source={key}>
                  <legend>
                    {t(SOURCE_TEXT_KEYS[key])}
                    {sd.dirty[source] && (
                      <span className="qz-dirty" title={t('sourceDetect.dirty')}>
                        {' '}
                        ●
                      </span>
                    )}
                  </legend>
                  <label>
                    {t(SENSITIVITY_TEXT_KEYS[sensitivityLevel(v.thresholdDbfs)])} · {Math.round(v.thresholdDbfs)} dB
                    <input
                      type="range"
                      min={0}
                      max={100}
                      value={sens}
                      aria-label={t('sourceDetect.sensitivity')}
                      onChange={(e) =>
                        sd.edit(source, { thresholdDbfs: thresholdOfSensitivity(Number(e.target.value)) })
                      }
                      onPointerUp={release}
                      onKeyUp={release}
                    />
                    <small>
                      {t('sourceDetect.sensLowHint')} / {t('sourceDetect.sensHighHint')}
                    </small>
                  </label>
                  <label>
                    {formatSeconds(holdOfSwitchDelay(delay) / 1000, i18n.language)}
                    <input
                      type="range"
                      min={0}
                      max={100}
                      value={delay}
                      aria-label={t('sourceDetect.holdLabel')}
                      onChange={(e) => sd.edit(source, { holdMs: holdOfSwitchDelay(Number(e.target.value)) })}
                      onPointerUp={release}
                      onKeyUp={release}
                    />
                    <small>
                      {t('sourceDetect.holdShortHint')} / {t('sourceDetect.holdLongHint')}
                    </small>
                  </label>
                  <button
                    type="button"
                    title={t('sourceDetect.resetTitle')}
                    disabled={sd.applying[source]}
                    onClick={() => void sd.resetToDefault(source)}
                  >
                    {t('sourceDetect.reset')}
                  </button>
                </fieldset>
              );
            })}
            {sd.error && <p role="alert">{sd.error}</p>}
          </div>
        </>
      )}
    </Modal>
  );
}
