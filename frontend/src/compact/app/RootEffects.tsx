/**
 * Effects the root runs for the whole session: the preset autosave, the
 * setup-wizard redirect, the USB re-attach watcher of the Android shell and
 * the ledger of delays set aside.
 */
import { useEffect } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { isRebootWindowOpen } from '@/desktop';
import { useEndpoint, useEngineEvents } from '@/sessions';
import { flashLockHeld } from '@/compact/frame/flashLock';
import { AutosaveEffect } from '@/compact/pages';
import { nativeRegistry } from '@/compact/native/plugins';
import { compactUiStore, useCompactUi } from '@/compact/state/uiStore';
import { readLauncherSettings } from '@/compact/start/launcherModel';
import { compactTransport } from '@/compact/transport/compactTransport';
import { ReattachWatcher } from '@/compact/transport/reattachWatcher';
import { usbHandoff, usbListChanges } from '@/compact/transport/usbHandoff';
import { pluginOfSlug } from './familyOf';
import { KeptDelayEffect } from './KeptDelayEffect';
import { pageStorage } from '@/compact/state/preferences';

/** The amplifiers' USB identities: application firmware and bootloader. */
export const AMP_USB_IDENTITIES = Object.freeze({
  application: { vendorId: 0x1d50, productId: 0x0094 },
  bootloader: { vendorId: 0x1fc9, productId: 0x0094 },
});

const SETUP_FREE = new Set(['/', '/launcher', '/connect', '/wizard', '/mcu-update', '/display-update', '/debug-log']);
const WATCH_FREE = new Set(['/', '/connect', '/mcu-update', '/display-update']);

function WizardRedirect({ hasWizard }: { hasWizard: boolean }) {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const { family, connection } = useCompactUi();
  const endpoint = useEndpoint();
  useEngineEvents(endpoint.engine, ['needsSetup', 'stateLoaded', 'connected']);
  const needsSetup = pluginOfSlug(family)?.compact?.needsSetup;
  const pending = connection === 'connected' && !!endpoint.engine && !!needsSetup?.(endpoint.engine);
  useEffect(() => {
    if (hasWizard && pending && !SETUP_FREE.has(pathname)) navigate('/wizard', { replace: true });
  }, [hasWizard, pending, pathname, navigate]);
  return null;
}

function UsbReattach() {
  const navigate = useNavigate();
  useEffect(() => {
    if (nativeRegistry().platform !== 'android') return undefined;
    const transport = compactTransport();
    const watcher = new ReattachWatcher({
      native: nativeRegistry,
      mayPoll: () =>
        compactUiStore().get().connection === 'disconnected' &&
        !WATCH_FREE.has(window.location.hash.replace(/^#/, '').split('?')[0] || '/') &&
        transport.isIdle() &&
        !flashLockHeld() &&
        !isRebootWindowOpen(),
      lastIdentity: () => transport.lastUsbIdentity(),
      autoConnect: () => readLauncherSettings(pageStorage()).autoConnect,
      identities: AMP_USB_IDENTITIES,
      hand: (device) => {
        transport.clearConnectionLoss();
        usbHandoff.offer(device);
        if (!window.location.hash.startsWith('#/launcher')) navigate('/launcher', { replace: true });
      },
      changed: usbListChanges.bump,
      log: console,
    });
    watcher.start();
    return () => watcher.stop();
  }, [navigate]);
  return null;
}

export function RootEffects({ hasWizard }: { hasWizard: boolean }) {
  return (
    <>
      <AutosaveEffect />
      <WizardRedirect hasWizard={hasWizard} />
      <UsbReattach />
      <KeptDelayEffect />
    </>
  );
}
