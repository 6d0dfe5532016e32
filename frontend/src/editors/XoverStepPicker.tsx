/** The crossover frequency key step of the general settings (1, 10 or 100 Hz), read by the crossover panel. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { readXoverFreqStep, XOVER_FREQ_STEP_KEY } from './crossoverRules';

const XOVER_STEPS = [1, 10, 100] as const;

function writeXoverStep(step: number): void {
  try {
    localStorage.setItem(XOVER_FREQ_STEP_KEY, String(step));
  } catch {
    // The step stays as it was; the buttons show the stored value.
  }
}

export function XoverStepPicker() {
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
