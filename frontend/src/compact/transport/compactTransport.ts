/** The app's one compact transport, over the window's connection service, the family plugins and the native shell. */
import i18n from 'i18next';
import { compareVersions } from '@/catalog';
import {
  getConnectionService,
  verifyBlePin,
  type BlePinController,
  isRebootWindowOpen,
  markRebootTimedOut,
} from '@/desktop';
import { isGuiDevMode } from '@/firmware';
import { getFamilyPlugins, type FamilyPlugin } from '@/sessions';
import { nativeRegistry } from '@/compact/native/plugins';
import { compactUiStore } from '@/compact/state/uiStore';
import { CompactTransport, type TransportDeps } from './transport';
import { pageStorage } from '@/compact/state/preferences';

/** Gates of features that only matter to the firmware's own diagnostics are not named in the floor question. */
const UNLISTED_FEATURE = /\.debugLogRing$/;

/** The feature ids the firmware is too old for, in the order of the family's feature table. */
export function missingFeaturesOf(plugin: FamilyPlugin, firmware: string): string[] {
  if (!firmware) return [];
  return (plugin.engine.featureGates ?? [])
    .filter((g) => !UNLISTED_FEATURE.test(g.id) && g.minFirmware && compareVersions(firmware, g.minFirmware) < 0)
    .map((g) => g.id);
}

export function defaultTransportDeps(): TransportDeps {
  return {
    store: compactUiStore(),
    plugin: (slug) => getFamilyPlugins().find((p) => p.descriptor.slug === slug),
    newService: getConnectionService,
    native: nativeRegistry,
    verifyPin: (controller) => verifyBlePin(controller as BlePinController),
    devMode: isGuiDevMode,
    rebootWaiting: () => isRebootWindowOpen(),
    endRebootWait: markRebootTimedOut,
    minFirmware: (plugin) => plugin.firmware?.limits?.minVersion ?? '',
    missingFeatures: missingFeaturesOf,
    keepAliveTexts: () => ({ title: i18n.t('mobile.keepAlive.title'), text: i18n.t('mobile.keepAlive.text') }),
    storage: pageStorage,
    sleep: (ms, signal) =>
      new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, ms);
        signal?.addEventListener('abort', () => {
          clearTimeout(timer);
          resolve();
        });
      }),
    now: Date.now,
    log: console,
    dispatchWindowEvent: (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail })),
  };
}

let shared: CompactTransport | null = null;

export function compactTransport(): CompactTransport {
  return (shared ??= new CompactTransport(defaultTransportDeps()));
}

/** Replaces the app's transport (tests). */
export function installCompactTransport(transport: CompactTransport | null): void {
  shared = transport;
}
