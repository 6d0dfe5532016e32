/**
 * The compact route table: 26 routes and a fallback. Redirects replace the
 * address; /debug-log opens only in developer mode.
 */
import { useSyncExternalStore, type ComponentType } from 'react';
import { Navigate, Route, Routes } from 'react-router-dom';
import { isGuiDevMode, subscribeGuiDevMode } from '@/firmware';
import type { CompactPageName, CompactPageSet } from './pageSet';

/** Path → the page it opens. */
export const PAGE_ROUTES: ReadonlyArray<readonly [string, CompactPageName]> = [
  ['/', 'splash'],
  ['/home', 'home'],
  ['/launcher', 'launcher'],
  ['/connect', 'connect'],
  ['/input-tuning', 'input'],
  ['/output-setting', 'output'],
  ['/rta', 'rta'],
  ['/manager-preset', 'presets'],
  ['/preferences', 'preferences'],
  ['/mcu-update', 'mcuUpdate'],
  ['/led1', 'led'],
  ['/wizard', 'wizard'],
  ['/routing', 'routing'],
  ['/chain', 'chain'],
  ['/bt', 'bluetooth'],
  ['/rc', 'remote'],
  ['/display-update', 'displayUpdate'],
  ['/source-detect', 'sourceDetect'],
];

/** Path → where it is sent instead (the address is replaced). */
export const REDIRECT_ROUTES: ReadonlyArray<readonly [string, string]> = [
  ['/input-level', '/input-tuning'],
  ['/input-select', '/input-tuning'],
  ['/input-setting', '/input-tuning'],
  ['/output-select', '/output-setting'],
  ['/mp', '/manager-preset'],
  ['/import-atf', '/home'],
  ['/spdif', '/preferences'],
];

function useDevMode(): boolean {
  return useSyncExternalStore(subscribeGuiDevMode, isGuiDevMode, () => false);
}

function Page({ component: Component }: { component: ComponentType | undefined }) {
  return Component ? <Component /> : null;
}

export function CompactRoutes({ pages }: { pages: CompactPageSet }) {
  const dev = useDevMode();
  return (
    <Routes>
      {PAGE_ROUTES.map(([path, name]) => (
        <Route key={path} path={path} element={<Page component={pages[name]} />} />
      ))}
      {REDIRECT_ROUTES.map(([path, to]) => (
        <Route key={path} path={path} element={<Navigate to={to} replace />} />
      ))}
      <Route path="/debug-log" element={dev ? <Page component={pages.debugLog} /> : <Navigate to="/home" replace />} />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
