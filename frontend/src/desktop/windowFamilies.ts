/**
 * The desktop application's window families and the helpers that move between
 * windows. Outside the desktop application (no host, or no known label) every
 * helper falls back to in-page navigation or does nothing.
 */
import { refuseCloseDuringCriticalOperation, invokeHost, HostWindows } from '@/platform';
import { getHostBridge } from '@/platform/host/current';
import type { HostBridge } from '@/platform/host/types';
import { PRODUCT_NAME } from '@/product';
import { type ConnectTarget, connectTargetLabel, encodeConnectTarget } from './connectTarget';

export type WindowRole = 'launcher' | 'session' | 'tool' | 'other';

export interface WindowFamilySize {
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
}

export const SESSION_WINDOW_SIZE: WindowFamilySize = { width: 1300, height: 800, minWidth: 1300, minHeight: 700 };
export const TOOL_WINDOW_SIZES: Record<string, WindowFamilySize & { title: string }> = {
  update: { width: 700, height: 600, minWidth: 500, minHeight: 500, title: `${PRODUCT_NAME} — Firmware Update` },
  rta: { width: 1300, height: 800, minWidth: 1300, minHeight: 700, title: `${PRODUCT_NAME} — RTA` },
};
export const DEBUG_WINDOW = {
  label: 'debug',
  width: 960,
  height: 820,
  minWidth: 720,
  minHeight: 600,
  title: 'ZUNO Debug Console',
};
/** The production-line window: the factory test fixture on its own. */
export const FACTORY_WINDOW_LABEL = 'factory-test';
export const FACTORY_WINDOW = { ...DEBUG_WINDOW, label: FACTORY_WINDOW_LABEL, title: 'ZUNO Factory Test' };

export function windowRole(label: string | null): WindowRole {
  if (label === null || label === 'main') return 'launcher';
  if (label.startsWith('session-')) return 'session';
  if (label.startsWith('tool-')) return 'tool';
  return 'other';
}

export const isLauncherWindow = (label: string | null) => windowRole(label) === 'launcher';

/** The desktop facilities of this page, when it runs windowed. */
export interface WindowContext {
  bridge: HostBridge;
  label: string;
  windows: HostWindows;
}

export function windowContext(bridge: HostBridge | null = getHostBridge()): WindowContext | null {
  if (!bridge) return null;
  const label = bridge.currentLabel();
  if (!label) return null;
  return { bridge, label, windows: new HostWindows(bridge) };
}

export const isWindowed = () => windowContext() !== null;

let sessionCounter = 0;

/** A fresh session label: creation time in base 36 and a counter that never resets. */
export function nextSessionLabel(now: number = Date.now()): string {
  sessionCounter += 1;
  return `session-${now.toString(36)}-${sessionCounter}`;
}

/** The page address up to its first "#" plus "#" + route. */
export function windowUrl(route: string, href: string = globalThis.location?.href ?? 'index.html'): string {
  const hash = href.indexOf('#');
  return `${hash >= 0 ? href.slice(0, hash) : href}#${route}`;
}

function platformOptions(): Record<string, unknown> {
  const ua = globalThis.navigator?.userAgent ?? '';
  const platform = (globalThis.navigator as { platform?: string } | undefined)?.platform ?? '';
  if (/mac/i.test(platform) || /mac/i.test(ua)) return { titleBarStyle: 'overlay', hiddenTitle: true };
  if (/Windows/.test(ua)) return { decorations: false };
  return {};
}

async function createWindow(ctx: WindowContext, label: string, route: string, title: string, size: WindowFamilySize) {
  return ctx.windows.create(label, {
    url: windowUrl(route),
    title,
    width: size.width,
    height: size.height,
    minWidth: size.minWidth,
    minHeight: size.minHeight,
    resizable: true,
    center: true,
    focus: true,
    ...platformOptions(),
  });
}

/** Opens a session window for the target; resolves with its label. */
export async function openSessionWindow(
  target: ConnectTarget,
  ctx: WindowContext | null = windowContext(),
): Promise<string | null> {
  if (!ctx) return null;
  const label = nextSessionLabel();
  const route = `/session?${encodeConnectTarget(target).toString()}`;
  await createWindow(ctx, label, route, `${PRODUCT_NAME} — ${connectTargetLabel(target)}`, SESSION_WINDOW_SIZE);
  return label;
}

/** Opens (or brings forward) the tool window "tool-<name>". */
export async function openToolWindow(
  name: string,
  route: string,
  ctx: WindowContext | null = windowContext(),
): Promise<'opened' | 'focused' | null> {
  if (!ctx) return null;
  const label = `tool-${name}`;
  if (await focusWindow(label, ctx)) return 'focused';
  const size = TOOL_WINDOW_SIZES[name] ?? { ...SESSION_WINDOW_SIZE, title: `${PRODUCT_NAME} — ${name}` };
  await createWindow(ctx, label, route, size.title, size);
  return 'opened';
}

/** Shows and focuses a window by label; false when there is none. */
export async function focusWindow(label: string, ctx: WindowContext | null = windowContext()): Promise<boolean> {
  if (!ctx) return false;
  const w = await ctx.windows.getByLabel(label).catch(() => null);
  if (!w) return false;
  await w.show().catch(() => undefined);
  await w.setFocus().catch(() => undefined);
  return true;
}

export const showLauncher = (ctx: WindowContext | null = windowContext()) => focusWindow('main', ctx);

export async function hideLauncher(ctx: WindowContext | null = windowContext()): Promise<void> {
  if (!ctx || !isLauncherWindow(ctx.label)) return;
  try {
    await ctx.windows.current().hide();
  } catch (error) {
    console.warn('[Window] hiding the launcher failed:', error);
  }
}

/** Back to the launcher: in-page in the launcher, else bring it forward and close this window. */
export async function backToLauncher(
  navigate: (to: string, opts: { replace: boolean }) => void,
  ctx: WindowContext | null = windowContext(),
) {
  if (!ctx || isLauncherWindow(ctx.label)) {
    navigate('/', { replace: true });
    return;
  }
  try {
    await showLauncher(ctx);
  } catch (error) {
    console.warn('[Window] could not bring the launcher forward:', error);
  }
  await ctx.windows.current().close();
}

export async function listConnections<T = unknown>(ctx: WindowContext | null = windowContext()): Promise<T[]> {
  if (!ctx) return [];
  try {
    return await invokeHost<'list_connections', T[]>(ctx.bridge, 'list_connections');
  } catch (error) {
    console.warn('[Window] list_connections failed:', error);
    return [];
  }
}

export async function setWindowTitle(text: string, ctx: WindowContext | null = windowContext()): Promise<void> {
  if (!ctx) return;
  try {
    await ctx.windows.current().setTitle(text);
  } catch (error) {
    console.warn('[Window] setTitle failed:', error);
  }
}

/** The firmware update route with its query. */
export function updateRoute(model?: string): string {
  const q = new URLSearchParams({ remote: '1', reason: 'update-required' });
  if (model) q.set('model', model);
  return `/update?${q.toString()}`;
}

export async function openDebugWindow(ctx: WindowContext | null = windowContext()): Promise<void> {
  if (!ctx) return;
  if (await focusWindow(DEBUG_WINDOW.label, ctx).catch(() => false)) return;
  await createWindow(ctx, DEBUG_WINDOW.label, '/debug', DEBUG_WINDOW.title, DEBUG_WINDOW);
}

/** Opens the production-line window on the factory fixture, or brings it forward when it is open. */
export async function openFactoryTestWindow(ctx: WindowContext | null = windowContext()): Promise<void> {
  if (!ctx) return;
  if (await focusWindow(FACTORY_WINDOW.label, ctx).catch(() => false)) return;
  await createWindow(ctx, FACTORY_WINDOW.label, '/factory-test', FACTORY_WINDOW.title, FACTORY_WINDOW);
}

/**
 * The close guard of session, tool and debug windows: while a critical operation
 * (a firmware write) runs in this page every close request is refused and the
 * pages are told; otherwise the first request disconnects this window's device
 * (at most `timeoutMs`) and then destroys the window, and further requests
 * while that runs pass through.
 */
export async function installCloseGuard(
  disconnectDevice: () => Promise<void>,
  ctx: WindowContext | null = windowContext(),
  timeoutMs = 3000,
): Promise<(() => void) | null> {
  if (!ctx) return null;
  const role = windowRole(ctx.label);
  // The debug console and the factory fixture run destructive live tests, so their frames are guarded too.
  const serviceWindow = ctx.label === DEBUG_WINDOW.label || ctx.label === FACTORY_WINDOW_LABEL;
  if (role !== 'session' && role !== 'tool' && !serviceWindow) return null;
  const self = ctx.windows.current();
  let closing = false;
  try {
    return await self.onCloseRequested(async (event) => {
      if (refuseCloseDuringCriticalOperation()) {
        event.preventDefault();
        return;
      }
      if (closing) return;
      closing = true;
      event.preventDefault();
      try {
        await Promise.race([disconnectDevice(), new Promise<void>((resolve) => setTimeout(resolve, timeoutMs))]);
      } catch (error) {
        console.warn('[Window] disconnect before close failed:', error);
      }
      try {
        await self.destroy();
      } catch (error) {
        console.warn('[Window] destroy after disconnect failed:', error);
      }
    });
  } catch (error) {
    console.warn('[Window] close guard not installed:', error);
    return null;
  }
}
