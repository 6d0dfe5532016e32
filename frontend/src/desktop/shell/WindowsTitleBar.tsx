/** The title bar the application draws itself on Windows (its windows have no decorations there). */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { PRODUCT_NAME } from '@/product';
import { windowContext, windowRole } from '@/desktop/windowFamilies';

export const TITLEBAR_HEIGHT = '32px';

export function isWindowsTitleBarShown(userAgent: string, label: string | null): boolean {
  if (!/Windows/.test(userAgent) || !label) return false;
  const role = windowRole(label);
  return label === 'main' || role === 'session' || role === 'tool';
}

export function WindowsTitleBar() {
  const { t } = useTranslation();
  const ctx = windowContext();
  const shown = !!ctx && isWindowsTitleBarShown(globalThis.navigator?.userAgent ?? '', ctx.label);
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!shown || !ctx) return undefined;
    document.documentElement.style.setProperty('--zuno-titlebar-h', TITLEBAR_HEIGHT);
    const win = ctx.windows.current();
    const refresh = () => void win.isMaximized().then(setMaximized, () => undefined);
    refresh();
    let stop: (() => void) | null = null;
    void win.onResized(refresh).then((unlisten) => (stop = unlisten));
    return () => {
      document.documentElement.style.removeProperty('--zuno-titlebar-h');
      stop?.();
    };
  }, [shown]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!shown || !ctx) return null;
  const act = (fn: () => Promise<unknown>) => () =>
    void fn().catch((error) => console.warn('[titlebar] window action failed:', error));
  const win = ctx.windows.current();
  const [brand, ...rest] = PRODUCT_NAME.split(' ');
  return (
    <div className="zuno-titlebar" data-shell-drag-region>
      <span className="zuno-titlebar__name">
        <b>{brand}</b> {rest.join(' ')}
      </span>
      <div className="zuno-titlebar__buttons">
        <button type="button" onClick={act(() => win.minimize())}>
          {t('app.window.minimize')}
        </button>
        <button type="button" onClick={act(() => win.toggleMaximize())}>
          {maximized ? t('app.window.restore') : t('app.window.maximize')}
        </button>
        <button type="button" onClick={act(() => win.close())}>
          {t('button.close')}
        </button>
      </div>
    </div>
  );
}
