/** Where the front end runs: the desktop application, a browser with hardware access, a phone. */
import { HOST_BRIDGE_GLOBAL, getHostBridge } from './host/current';

/** True inside the desktop application (its bridge is present). */
export function isHostRuntime(): boolean {
  return getHostBridge() !== null;
}

/** The label of this page's window, or null when unknown or outside the desktop application. */
export function currentHostWindowLabel(): string | null {
  const bridge = getHostBridge();
  if (!bridge) return null;
  try {
    const label = bridge.currentLabel();
    return typeof label === 'string' && label !== '' ? label : null;
  } catch {
    return null;
  }
}

interface HardwareNavigator {
  serial?: { requestPort?: unknown };
  usb?: { requestDevice?: unknown };
  bluetooth?: { requestDevice?: unknown };
  userAgentData?: { mobile?: boolean };
  maxTouchPoints?: number;
  userAgent?: string;
}

function browserNavigator(): HardwareNavigator | null {
  return typeof navigator === 'undefined' ? null : (navigator as unknown as HardwareNavigator);
}

export function hasWebSerial(): boolean {
  return typeof browserNavigator()?.serial?.requestPort === 'function';
}

export function hasWebUsb(): boolean {
  return typeof browserNavigator()?.usb?.requestDevice === 'function';
}

export function hasWebBluetooth(): boolean {
  return typeof browserNavigator()?.bluetooth?.requestDevice === 'function';
}

/** A plain browser that offers at least one of the hardware interfaces. */
export function canUseBrowserHardware(): boolean {
  return !isHostRuntime() && (hasWebSerial() || hasWebUsb() || hasWebBluetooth());
}

/** This build has no native mobile shell. */
export function isNativeAppPlatform(): boolean {
  return false;
}

/** A phone or tablet browser (never the desktop application). */
export function isMobileBrowser(): boolean {
  const nav = browserNavigator();
  if (!nav || typeof window === 'undefined' || isHostRuntime()) return false;
  if (nav.userAgentData?.mobile === true) return true;
  const ua = nav.userAgent ?? '';
  if (/android|iphone|ipad|ipod/i.test(ua)) return true;
  const touchPoints = typeof nav.maxTouchPoints === 'number' ? nav.maxTouchPoints : 0;
  if (touchPoints > 1 && /macintosh/i.test(ua)) return true;
  if (touchPoints === 0 || /windows|cros/i.test(ua)) return false;
  if (typeof window.matchMedia !== 'function') return false;
  return window.matchMedia('(pointer: coarse)').matches && window.matchMedia('(hover: none)').matches;
}

/** An error of a host call made outside the desktop application. */
export function isHostIpcError(error: unknown): boolean {
  const message =
    typeof error === 'string'
      ? error
      : error instanceof Error
        ? error.message
        : typeof (error as { message?: unknown } | null)?.message === 'string'
          ? (error as { message: string }).message
          : '';
  return message.includes('transformCallback') || message.includes(HOST_BRIDGE_GLOBAL);
}
