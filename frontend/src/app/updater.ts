/**
 * The one update check of a page load: only the launcher window asks the
 * desktop shell's updater, a few seconds after start. An installed update
 * restarts the application unless a firmware write runs in any window.
 */
import { PRODUCT_NAME } from '@/product';
import {
  isCriticalOperationActive as hostCriticalOperationActive,
  currentHostWindowLabel,
  isHostRuntime,
  type ShellPlugins,
  hostShellPlugins,
} from '@/platform';
import { getHostBridge } from '@/platform/host/current';
import { makeError } from '@/i18n/errors';

export interface AutoUpdateOptions {
  delayMs?: number;
  silent?: boolean;
}

export interface AutoUpdateDeps {
  isHostRuntime(): boolean;
  windowLabel(): string | null;
  plugins(): ShellPlugins;
  isCriticalOperationActive(): Promise<boolean>;
  setTimeout(run: () => void, ms: number): unknown;
  /** Title prefix of the dialogs: the application's display name. */
  displayName: string;
}

const defaultDeps: AutoUpdateDeps = {
  isHostRuntime,
  windowLabel: currentHostWindowLabel,
  plugins: () => {
    const bridge = getHostBridge();
    if (!bridge) throw makeError('app.updater.errors.noShell', {}, { message: 'the desktop shell is not available' });
    return hostShellPlugins(bridge);
  },
  isCriticalOperationActive: hostCriticalOperationActive,
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  displayName: PRODUCT_NAME,
};

/** The question shown for an available update. */
export function updatePrompt(version: string, notes: string | null | undefined): string {
  const trimmed = (notes ?? '').trim();
  return `Eine neue Version (${version}) ist verfügbar.\n\n${trimmed ? `${trimmed}\n\n` : ''}Jetzt herunterladen und installieren?`;
}

export const UPDATE_INSTALLED_RESTARTING = 'Das Update wurde installiert. Die Anwendung wird jetzt neu gestartet.';
export const UPDATE_INSTALLED_NO_RESTART =
  'Das Update wurde installiert, aber gerade läuft ein Firmware-Update auf dem Gerät. Die Anwendung wird NICHT automatisch neu gestartet — bitte nach Abschluss des Firmware-Updates manuell neu starten.';

async function runCheck(deps: AutoUpdateDeps, silent: boolean): Promise<void> {
  const plugins = deps.plugins();
  const update = await plugins.checkForUpdate();
  if (!update) {
    if (!silent) console.info('[updater] up to date');
    return;
  }
  const title = `${deps.displayName} · Update`;
  const accepted = await plugins.ask(updatePrompt(update.version, update.body), {
    title,
    kind: 'info',
    okLabel: 'Update installieren',
    cancelLabel: 'Später',
  });
  if (!accepted) return;
  await update.downloadAndInstall((event) => {
    switch (event.event) {
      case 'Started':
        console.info(`[updater] downloading ${event.data.contentLength ?? 0} bytes`);
        break;
      case 'Finished':
        console.info('[updater] download finished, installing');
        break;
    }
  });
  if (await deps.isCriticalOperationActive()) {
    await plugins.message(UPDATE_INSTALLED_NO_RESTART, { title, kind: 'warning' });
    return;
  }
  await plugins.message(UPDATE_INSTALLED_RESTARTING, { title, kind: 'info' });
  await plugins.restart();
}

/** Makes the page's update check; the returned function starts it at most once. */
export function createAutoUpdateCheck(deps: AutoUpdateDeps = defaultDeps): (options?: AutoUpdateOptions) => void {
  let started = false;
  return ({ delayMs = 4000, silent = false }: AutoUpdateOptions = {}) => {
    console.info('[updater] update check requested', { delayMs, silent });
    if (started || !deps.isHostRuntime()) return;
    const label = deps.windowLabel();
    if (label !== null && label !== 'main') return;
    started = true;
    deps.setTimeout(() => {
      runCheck(deps, silent).catch((error) => console.error('[updater] FAILED:', error));
    }, delayMs);
  };
}

/** Starts this page's update check (once per page load, only in the launcher window). */
export const startAutoUpdateCheck = createAutoUpdateCheck();
