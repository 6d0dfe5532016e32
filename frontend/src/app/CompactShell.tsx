import { PRODUCT_NAME } from '@/product';
import { useTranslation } from 'react-i18next';
import './shells.css';

/** The compact UI's frame until the compact shell is mounted here. */
export default function CompactShell() {
  const { t } = useTranslation();
  return (
    <main className="zuno-app-root zuno-compact-shell" data-shell="mobile">
      <h1 className="zuno-product-name">{PRODUCT_NAME}</h1>
      <p className="zuno-app-root__version">{t('common.loading')}</p>
    </main>
  );
}
