import { useTranslation } from 'react-i18next';
import { DENSITIES, DENSITY_PICKER_SIZES, useDensity } from '@/ui/density';
import './uiScalePicker.css';

/** Interface size picker: three buttons showing "A" at each density's size. */
export function UiScalePicker() {
  const { t } = useTranslation();
  const { density, setDensity } = useDensity();
  return (
    <div className="zuno-ui-scale-picker" role="radiogroup" aria-label={t('ui.scale.label')}>
      {DENSITIES.map((value) => (
        <button
          key={value}
          type="button"
          role="radio"
          aria-checked={density === value}
          className={`zuno-ui-scale-picker__btn${density === value ? ' is-active' : ''}`}
          title={t(`ui.scale.${value}`)}
          style={{ fontSize: `${DENSITY_PICKER_SIZES[value]}px` }}
          onClick={() => setDensity(value)}
        >
          A
        </button>
      ))}
    </div>
  );
}
