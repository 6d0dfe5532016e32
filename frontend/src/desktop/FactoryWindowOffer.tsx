/**
 * On the production line the factory fixture runs in a window of its own.
 * Shown above the fixture in any other window: opens (or brings forward) the
 * factory-test window, and says so when the window cannot be made.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FACTORY_WINDOW_LABEL, openFactoryTestWindow, windowContext, type WindowContext } from './windowFamilies';

export function FactoryWindowOffer({ ctx = windowContext() }: { ctx?: WindowContext | null }) {
  const { t } = useTranslation();
  const [error, setError] = useState<string | null>(null);
  if (!ctx || ctx.label === FACTORY_WINDOW_LABEL) return null;
  const open = () => {
    setError(null);
    openFactoryTestWindow(ctx).catch((failure: unknown) =>
      setError(
        t('app.factoryTest.openWindowFailed', { error: failure instanceof Error ? failure.message : String(failure) }),
      ),
    );
  };
  return (
    <div style={{ padding: '12px 16px 0' }}>
      <button type="button" onClick={open}>
        {t('app.factoryTest.openWindow')}
      </button>
      {error && <p role="alert">{error}</p>}
    </div>
  );
}
