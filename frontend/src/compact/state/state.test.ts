import { afterEach, describe, expect, it } from 'vitest';
import { memoryKeyValueStorage } from '@/platform';
import { autoHideStep } from '@/compact/frame/autoHide';
import { createFakeNative } from '@/compact/native/fakeRegistry';
import { installNativeRegistry, pluginAvailability, requirePlugin, usbCapablePlatform } from '@/compact/native/plugins';
import { createPageStateCache } from './pageStateCache';
import { createCompactPreferences } from './preferences';
import { createCompactUiStore } from './uiStore';

afterEach(() => installNativeRegistry());

describe('compact preferences', () => {
  it('uses web storage with the "zuno:" prefix outside the native shell, and reads bad values as absent', async () => {
    const storage = memoryKeyValueStorage();
    const prefs = createCompactPreferences({ storage: () => storage });
    await prefs.set('app', { memory: 'B' });
    expect(storage.map.get('zuno:app')).toBe('{"memory":"B"}');
    storage.setItem('zuno:broken', '{not json');
    expect(await prefs.get('broken')).toBeNull();
    const failing = createCompactPreferences({
      storage: () => ({
        getItem: () => {
          throw new Error('denied');
        },
        setItem: () => {
          throw new Error('denied');
        },
        removeItem: () => undefined,
      }),
    });
    await expect(failing.set('app', 1)).resolves.toBeUndefined();
    expect(await failing.get('app')).toBeNull();
  });

  it('uses the native store with keys as given, falling back to web storage when it fails', async () => {
    const fake = createFakeNative();
    installNativeRegistry(fake.registry);
    const storage = memoryKeyValueStorage();
    const prefs = createCompactPreferences({ storage: () => storage });
    await prefs.set('delayPutAside.perDsp', { v: 1 });
    expect(fake.preferences.get('delayPutAside.perDsp')).toBe('{"v":1}');
    expect(storage.length).toBe(0);
    fake.registry.plugins.Preferences!.set = () => Promise.reject(new Error('gone'));
    await prefs.set('app', 2);
    expect(storage.map.get('zuno:app')).toBe('2');
  });
});

describe('compact UI store', () => {
  it('writes the four kept fields together and hydrates only valid stored ones', async () => {
    const storage = memoryKeyValueStorage();
    const prefs = createCompactPreferences({ storage: () => storage });
    const store = createCompactUiStore(prefs);
    store.setSelectedBand(4);
    await Promise.resolve();
    expect(JSON.parse(storage.map.get('zuno:app')!)).toEqual({
      memory: 'A',
      selectedChannel: 1,
      selectedBand: 4,
      led: { r: 0, g: 255, b: 0 },
    });
    storage.setItem('zuno:app', JSON.stringify({ memory: 'C', selectedChannel: 0, led: { r: 1, g: 2, b: 3 } }));
    const next = createCompactUiStore(prefs);
    await next.hydrate();
    expect(next.get()).toMatchObject({ memory: 'C', selectedChannel: 1, selectedBand: 1, led: { r: 1, g: 2, b: 3 } });
    expect(next.get().connection).toBe('disconnected');
  });
});

describe('page state cache', () => {
  const setup = () => {
    const store = createCompactUiStore(createCompactPreferences({ storage: () => memoryKeyValueStorage() }));
    const device = { node: 'QZ_GRAND:sn42' as string | null, session: 'QZ_GRAND:sn42' };
    const cache = createPageStateCache(store, { nodeKey: () => device.node, sessionKey: () => device.session });
    return { store, device, cache };
  };

  it('caches nothing while not connected', () => {
    const { cache } = setup();
    expect(cache.scopeOf('node')).toBe('none');
    cache.write('input:tab', 'eq');
    expect(cache.read('input:tab', 'level')).toBe('level');
  });

  it('keys entries by node or session and clears them all on disconnect', () => {
    const { store, device, cache } = setup();
    store.setConnection('connected');
    cache.write('input:tab', 'eq');
    cache.write('chain:page', 'routing', 'session');
    expect(cache.scopeOf('node')).toBe('node:QZ_GRAND:sn42');
    device.node = 'slave-1';
    expect(cache.read('input:tab', 'level')).toBe('level');
    expect(cache.read('chain:page', 'input', 'session')).toBe('routing');
    device.node = 'QZ_GRAND:sn42';
    store.setConnection('reconnecting');
    expect(cache.read('input:tab', 'level')).toBe('eq');
    const before = cache.generation();
    store.setConnection('disconnected');
    store.setConnection('connected');
    expect(cache.read('input:tab', 'level')).toBe('level');
    // A page made before the disconnect does not write back.
    cache.write('input:tab', 'stale', 'node', before);
    expect(cache.read('input:tab', 'level')).toBe('level');
  });
});

describe('auto-hiding head', () => {
  const facts = (position: number) => ({ position, overflow: 600, barHeight: 100 });
  it('hides 10 px past the anchor going down, shows 6 px above it, always shows near the top', () => {
    let s = { hidden: false, anchor: 0 };
    s = autoHideStep(s, facts(10));
    s = autoHideStep(s, facts(20));
    expect(s).toEqual({ hidden: false, anchor: 10 });
    s = autoHideStep(s, facts(21));
    expect(s).toEqual({ hidden: true, anchor: 21 });
    s = autoHideStep(s, facts(200));
    s = autoHideStep(s, facts(195));
    expect(s.hidden).toBe(true);
    s = autoHideStep(s, facts(193));
    expect(s.hidden).toBe(false);
    s = autoHideStep({ hidden: true, anchor: 300 }, facts(10));
    expect(s.hidden).toBe(false);
  });
  it('never hides when the overflow is too small', () => {
    expect(autoHideStep({ hidden: false, anchor: 20 }, { position: 60, overflow: 120, barHeight: 100 }).hidden).toBe(
      false,
    );
  });
});

describe('native plug-ins', () => {
  it('are absent in this build: calls fail and features say why', () => {
    expect(() => requirePlugin('ZunoUsbSerial')).toThrow(/not available/);
    expect(usbCapablePlatform()).toBe(false);
    expect(pluginAvailability('LinkNetwork')).toEqual({
      available: false,
      reason: { key: 'app.mobile.native.unavailable' },
    });
  });
  it('the fake registry answers in the shapes the callers rely on', async () => {
    const fake = createFakeNative();
    fake.usbDevices.push({ deviceId: 7, vendorId: 0x1d50, productId: 0x94, driver: 'cdc', hasPermission: false });
    installNativeRegistry(fake.registry);
    expect(usbCapablePlatform()).toBe(true);
    const usb = requirePlugin('ZunoUsbSerial');
    expect((await usb.list()).devices[0]).toMatchObject({ deviceId: 7, hasPermission: false });
    expect(await usb.requestPermission({ deviceId: 7 })).toEqual({ granted: true });
    const seen: unknown[] = [];
    const handle = await usb.addListener('detached', (d) => seen.push(d));
    fake.emit('detached', { deviceId: 7 });
    await handle.remove();
    fake.emit('detached', { deviceId: 8 });
    expect(seen).toEqual([{ deviceId: 7 }]);
    expect(await requirePlugin('LinkKeepAlive').start({ title: 't', text: 'x' })).toEqual({ started: true });
  });
});
