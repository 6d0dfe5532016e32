import { APP_VERSION, PRODUCT_NAME } from '../product';
import { UiScalePicker } from './UiScalePicker';
import { useTranslation } from 'react-i18next';
import { useDensityShortcuts } from './densityShortcuts';
import './shells.css';

/** The desktop shell's frame until its router is mounted here. */
export default function DesktopShell() {
  const { t } = useTranslation();
  useDensityShortcuts();
  return (
    <main className="zuno-app-root zuno-desktop-shell" data-shell="desktop">
      <h1 className="zuno-product-name">{PRODUCT_NAME}</h1>
      <p className="zuno-app-root__version">{APP_VERSION}</p>
      <div className="zuno-app-root__size">
        <span className="zuno-app-root__size-label">{t('ui.scale.label')}</span>
        <UiScalePicker />
      </div>
    </main>
  );
}
