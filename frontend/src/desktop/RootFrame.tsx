/**
 * What every window renders around its routes: the layout watcher, the close
 * guard, the Windows title bar, the macOS drag strip and the three overlays.
 */
import { useEffect, useRef, type CSSProperties, type ReactNode } from 'react';
import { useLocation } from 'react-router-dom';
import { RestoreNotice } from '@/pages/rta/RestoreNotice';
import { connectionController } from './connection/controller';
import { familyWindowDialogs, useFamilyPluginsVersion } from '@/sessions';
import { BlePinDialog } from './shell/BlePinDialog';
import { FirmwareRefusalDialog } from './shell/FirmwareRefusalDialog';
import { LoadingOverlay, PowerOffOverlay } from './shell/overlays';
import { WindowsTitleBar } from './shell/WindowsTitleBar';
import { installCloseGuard } from './windowFamilies';
import {
  layoutClassOfPath,
  markAppLayout,
  markLauncherLayout,
  resizeWindowForApp,
  resizeWindowForLauncher,
} from './windowLayout';

export const MAC_OVERLAY_HEIGHT = 28;

export function isMacPlatform(): boolean {
  const nav = globalThis.navigator as (Navigator & { platform?: string }) | undefined;
  return /mac/i.test(nav?.platform ?? '') || /mac/i.test(nav?.userAgent ?? '');
}

/** Requests the launcher or app layout whenever the path changes class (and once at mount). */
function LayoutWatcher() {
  const { pathname } = useLocation();
  const last = useRef<string | null>(null);
  useEffect(() => {
    const kind = layoutClassOfPath(pathname);
    if (kind === last.current) return;
    last.current = kind;
    if (kind === 'launcher') {
      markLauncherLayout();
      void resizeWindowForLauncher();
    } else {
      markAppLayout();
      void resizeWindowForApp();
    }
  }, [pathname]);
  return null;
}

/** Session and tool windows disconnect their device before they close. */
function CloseGuard() {
  useEffect(() => {
    let stop: (() => void) | null = null;
    let unmounted = false;
    void installCloseGuard(() => connectionController.disconnectDevice()).then((unlisten) => {
      if (unmounted) unlisten?.();
      else stop = unlisten;
    });
    return () => {
      unmounted = true;
      stop?.();
    };
  }, []);
  return null;
}

function MacDragStrip() {
  return <div className="zuno-mac-drag" data-shell-drag-region aria-hidden="true" />;
}

/** The dialogs of the loaded families that every window mounts. */
function FamilyWindowDialogs() {
  useFamilyPluginsVersion();
  return (
    <>
      {familyWindowDialogs().map((Dialog, i) => (
        <Dialog key={i} />
      ))}
    </>
  );
}

export function RootFrame({ children }: { children: ReactNode }) {
  const mac = isMacPlatform();
  const style = {
    paddingTop: 'var(--zuno-titlebar-h, 0px)',
    '--zuno-mac-overlay-h': `${mac ? MAC_OVERLAY_HEIGHT : 0}px`,
  } as CSSProperties;
  return (
    <div className={`zuno-root-frame ${mac ? 'zuno-platform--macos' : ''}`} style={style}>
      <LayoutWatcher />
      <CloseGuard />
      <WindowsTitleBar />
      {mac && <MacDragStrip />}
      <LoadingOverlay />
      <PowerOffOverlay />
      <FirmwareRefusalDialog />
      <BlePinDialog />
      <FamilyWindowDialogs />
      {children}
      <RestoreNotice />
    </div>
  );
}
