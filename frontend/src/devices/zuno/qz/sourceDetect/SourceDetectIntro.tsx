/** What source detection does and what its two settings mean, above the per-source controls. */
import { useTranslation } from 'react-i18next';

export function SourceDetectIntro({ className }: { className?: string }) {
  const { t } = useTranslation();
  return (
    <div className={className} data-part="source-detect-intro">
      <p>{t('sourceDetect.intro')}</p>
      <dl>
        <dt>{t('sourceDetect.introSensitivity')}</dt>
        <dd>{t('sourceDetect.introSensitivityDesc')}</dd>
        <dt>{t('sourceDetect.introHold')}</dt>
        <dd>{t('sourceDetect.introHoldDesc')}</dd>
      </dl>
    </div>
  );
}
