/** The CONFIG page of the QZ app: the GENERAL tab with theme, interface size, language and the crossover key step. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { readXoverFreqStep, XOVER_FREQ_STEP_KEY } from '@/editors/crossoverRules';
import { DisplaySettings } from '@/ui/DisplayPickers';

const XOVER_STEPS = [1, 10, 100] as const;

function writeXoverStep(step: number): void {
  try {
    localStorage.setItem(XOVER_FREQ_STEP_KEY, String(step));
  } catch {
    // The step stays as it was; the buttons show the stored value.
  }
}

function XoverStepPicker() {
  const { t } = useTranslation();
  const [step, setStep] = useState(() => readXoverFreqStep());
  return (
    <section>
      <h4>{t('settings.xoverFreqStep')}</h4>
      <div className="zuno-choice-row" role="radiogroup" aria-label={t('settings.xoverFreqStep')}>
        {XOVER_STEPS.map((value) => (
          <button
            key={value}
            type="button"
            role="radio"
            aria-checked={step === value}
            className={`zuno-ui-scale-picker__btn zuno-choice-row__btn${step === value ? ' is-active' : ''}`}
            onClick={() => {
              writeXoverStep(value);
              setStep(readXoverFreqStep());
            }}
          >
            {`${value} Hz`}
          </button>
        ))}
      </div>
    </section>
  );
}

export function ConfigPage() {
  const { t } = useTranslation();
  return (
    <div className="zuno-qz-config" data-config-tab="general">
      <div className="zuno-qz-tabs" role="tablist">
        <button type="button" role="tab" aria-selected className="zuno-qz-tabs__tab is-active">
          {t('settings.tabGeneral')}
        </button>
      </div>
      <div className="zuno-qz-config__body">
        <DisplaySettings />
        <XoverStepPicker />
      </div>
    </div>
  );
}
