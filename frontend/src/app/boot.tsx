/**
 * Page start, before the first render: language, theme, density, the update
 * check, the find-bar block, the measurement wiring of the window's
 * composition, then the app root inside the error boundary.
 */
import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { bindDocumentLanguage, detectLanguage, i18n } from '@/i18n';
import { applyStoredTheme } from '@/styles';
import { App, type LoadedShell, type ToolBridgeStarter } from './App';
import { applyInitialDensity } from '@/ui';
import { ErrorBoundary } from './ErrorBoundary';
import { installFindBlock } from './findBlock';
import { startAutoUpdateCheck } from './updater';
import { followStoredChoices } from './followStoredChoices';
import { getHostBridge } from '@/platform/host/current';
// The link bridge's own module: the desktop face would bring every page of the shell into the start chunk.
import { installLinkBridge } from '@/desktop/session/linkBridgeInstall';

let stopFollowing: (() => void) | null = null;
let stopMeasurementWiring: (() => void) | null = null;

declare global {
  interface Window {
    /** The page's rendering root, reused when the script runs again in the same page. */
    __zunoRoot?: Root;
  }
}

/** The starters of the window's composition (`composition.ts`); a page booted without them runs neither. */
export interface BootOptions {
  startToolBridge?: ToolBridgeStarter;
  startMeasurementWiring?: () => () => void;
  /** The shell loaded before the first render (`loadShell`). */
  loadedShell?: LoadedShell;
}

export function boot(rootElement: HTMLElement, options: BootOptions = {}): Root {
  const language = detectLanguage();
  if (i18n.language !== language) void i18n.changeLanguage(language);
  bindDocumentLanguage(i18n);
  applyStoredTheme();
  applyInitialDensity();
  stopFollowing?.();
  stopFollowing = followStoredChoices(window);
  startAutoUpdateCheck();
  installFindBlock(window);
  stopMeasurementWiring?.();
  stopMeasurementWiring = options.startMeasurementWiring?.() ?? null;
  const host = getHostBridge();
  if (host) installLinkBridge(host);
  const root = window.__zunoRoot ?? createRoot(rootElement);
  window.__zunoRoot = root;
  root.render(
    <StrictMode>
      <ErrorBoundary>
        <I18nextProvider i18n={i18n}>
          <App startToolBridge={options.startToolBridge} loadedShell={options.loadedShell} />
        </I18nextProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
  return root;
}
