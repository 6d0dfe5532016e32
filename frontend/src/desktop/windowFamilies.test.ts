import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { HostWindows } from '@/platform';
import {
  installCloseGuard,
  nextSessionLabel,
  openFactoryTestWindow,
  openSessionWindow,
  openToolWindow,
  updateRoute,
  windowRole,
  windowUrl,
  type WindowContext,
} from './windowFamilies';

function context(label: string, open: string[] = ['main']) {
  const windows = new Set(open);
  const bridge = new FakeHostBridge(label, {
    'plugin:window|get_all_windows': () => [...windows],
    'plugin:webview|create_webview_window': (args: Record<string, unknown>) => {
      windows.add(args.label as string);
      return args.label;
    },
  });
  const ctx: WindowContext = { bridge, label, windows: new HostWindows(bridge) };
  return { bridge, ctx, windows };
}

afterEach(() => vi.useRealTimers());

describe('window families', () => {
  it('names roles by label', () => {
    expect([null, 'main', 'session-x-1', 'tool-rta', 'debug', 'sessionx'].map(windowRole)).toEqual([
      'launcher',
      'launcher',
      'session',
      'tool',
      'other',
      'other',
    ]);
  });

  it('gives every session window a fresh label, even in the same millisecond', () => {
    const a = nextSessionLabel(1_700_000_000_000);
    const b = nextSessionLabel(1_700_000_000_000);
    expect(a).toMatch(/^session-loyw3v28-\d+$/);
    expect(a).not.toBe(b);
  });

  it('builds window addresses from the page address before its fragment', () => {
    expect(windowUrl('/session?kind=hid', 'zuno://localhost/index.html#/demo')).toBe(
      'zuno://localhost/index.html#/session?kind=hid',
    );
    expect(updateRoute('QZ_GRAND')).toBe('/update?remote=1&reason=update-required&model=QZ_GRAND');
    expect(updateRoute()).toBe('/update?remote=1&reason=update-required');
  });

  it('opens a session window with the target in its route, sized for the app', async () => {
    const { bridge, ctx } = context('main');
    const label = await openSessionWindow({ kind: 'demo', family: DeviceFamily.QZ }, ctx);
    const create = bridge.calls.find((c) => c.command === 'plugin:webview|create_webview_window')!;
    expect(create.args).toMatchObject({
      label,
      width: 1300,
      height: 800,
      minWidth: 1300,
      minHeight: 700,
      center: true,
    });
    expect(String(create.args.url)).toMatch(/#\/session\?kind=demo&family=qz&demo=%7B%7D$/);
    expect(create.args.title).toBe('ZUNO Zudevar Azizur — Demo QZ');
  });

  it('opens a tool once and focuses it the second time', async () => {
    const { bridge, ctx } = context('main');
    expect(await openToolWindow('update', '/update', ctx)).toBe('opened');
    expect(await openToolWindow('update', '/update', ctx)).toBe('focused');
    expect(bridge.calls.filter((c) => c.command === 'plugin:webview|create_webview_window')).toHaveLength(1);
  });

  it('opens the factory-test window on its route once and brings it forward the second time', async () => {
    const { bridge, ctx } = context('debug', ['main', 'debug']);
    await openFactoryTestWindow(ctx);
    await openFactoryTestWindow(ctx);
    const creates = bridge.calls.filter((c) => c.command === 'plugin:webview|create_webview_window');
    expect(creates).toHaveLength(1);
    expect(creates[0].args).toMatchObject({ label: 'factory-test', title: 'ZUNO Factory Test', width: 960 });
    expect(String(creates[0].args.url)).toMatch(/#\/factory-test$/);
  });

  it('closes a session window after at most 3 s when its device does not answer', async () => {
    vi.useFakeTimers();
    const { bridge, ctx } = context('session-a-1', ['main', 'session-a-1']);
    const never = () => new Promise<void>(() => undefined);
    await installCloseGuard(never, ctx);
    bridge.handle('plugin:window|destroy', null);
    bridge.pushEvent('window:close-requested', {});
    await vi.advanceTimersByTimeAsync(2999);
    expect(bridge.calls.some((c) => c.command === 'plugin:window|destroy')).toBe(false);
    await vi.advanceTimersByTimeAsync(2);
    expect(bridge.calls.some((c) => c.command === 'plugin:window|destroy')).toBe(true);
  });

  it.each(['debug', 'factory-test'])('guards the %s window, which runs destructive live tests', async (label) => {
    const { ctx } = context(label, ['main', label]);
    expect(await installCloseGuard(async () => undefined, ctx)).not.toBeNull();
  });

  it('installs no close guard in the launcher', async () => {
    const { ctx } = context('main');
    expect(await installCloseGuard(async () => undefined, ctx)).toBeNull();
  });
});
