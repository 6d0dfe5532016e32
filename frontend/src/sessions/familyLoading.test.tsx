// @vitest-environment jsdom
/**
 * A family registered by its light part: the launcher's lookups answer from
 * it, its whole plugin loads once on demand (again after a failure), the
 * notice stores of a family loaded later reach their listeners, and pages
 * that need every family wait for them or show the failure.
 */
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { i18n } from '@/i18n';
import { AllFamiliesLoaded } from './familyHooks';
import {
  allFamilyPluginsLoaded,
  defineFamilyPlugin,
  familyLauncherHids,
  fallbackLinkFamily,
  findFamilyPlugin,
  getFamilyPlugins,
  loadFamilyPlugin,
  noticeSources,
  registerFamily,
  unregisterFamilyPlugin,
  type FamilyLightPlugin,
  type FamilyPlugin,
  type FamilyStore,
  type HeldBackView,
} from './familyPlugins';
import { subscribeEachFamily } from './familyStores';
import { QUIET_ENGINE } from './testing/fakeFamily';

const FAMILY = DeviceFamily.Dravo;

function heldBackStore(): FamilyStore<readonly { view: HeldBackView }[]> & { set(v: { view: HeldBackView }[]): void } {
  let value: readonly { view: HeldBackView }[] = [];
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(v) {
      value = v;
      listeners.forEach((l) => l());
    },
  };
}

/** A light part whose whole plugin the test hands out when it likes (or refuses). */
function lightFamily() {
  const held = heldBackStore();
  const loads: Array<{ resolve(p: FamilyPlugin): void; reject(e: Error): void }> = [];
  const light: FamilyLightPlugin = {
    key: FAMILY,
    descriptor: getFamilyDescriptor(FAMILY),
    connection: { fallback: true },
    launcher: { hid: { list: async () => [], identify: async () => ({}) as never } },
    load: () => new Promise<FamilyPlugin>((resolve, reject) => loads.push({ resolve, reject })),
  };
  const whole = defineFamilyPlugin({
    ...light,
    engine: { current: () => QUIET_ENGINE, connectionEvents: [], capabilityEvents: [], semantics: {} },
    connection: { ...light.connection, createController: () => null },
    notices: { heldBackUnmutes: held },
  });
  return { light, whole, loads, held };
}

afterEach(() => {
  cleanup();
  unregisterFamilyPlugin(FAMILY);
});

describe('a family registered by its light part', () => {
  it('answers the launcher from the light part and loads the whole plugin once, again after a failure', async () => {
    const { light, whole, loads } = lightFamily();
    registerFamily(light);
    expect(fallbackLinkFamily()).toBe(FAMILY);
    expect(familyLauncherHids().map((h) => h.family)).toEqual([FAMILY]);
    expect(findFamilyPlugin(FAMILY)).toBeNull();
    expect(getFamilyPlugins()).toEqual([]);
    expect(allFamilyPluginsLoaded()).toBe(false);

    const first = loadFamilyPlugin(FAMILY);
    const second = loadFamilyPlugin(FAMILY);
    expect(loads).toHaveLength(1);
    loads[0].reject(new Error('chunk missing'));
    await expect(first).rejects.toThrow('chunk missing');
    await expect(second).rejects.toThrow('chunk missing');
    expect(findFamilyPlugin(FAMILY)).toBeNull();

    const third = loadFamilyPlugin(FAMILY);
    expect(loads).toHaveLength(2);
    loads[1].resolve(whole);
    expect(await third).toBe(whole);
    expect(findFamilyPlugin(FAMILY)).toBe(whole);
    expect(allFamilyPluginsLoaded()).toBe(true);
    expect(await loadFamilyPlugin(FAMILY)).toBe(whole);
    expect(loads).toHaveLength(2);
  });

  it('an unregistered family fails to load with its name', async () => {
    await expect(loadFamilyPlugin(DeviceFamily.Morvik)).rejects.toThrow('no module for family Morvik');
  });

  it('a listener of every family’s stores hears a family loaded after it subscribed', async () => {
    const { light, whole, loads, held } = lightFamily();
    registerFamily(light);
    const heard = vi.fn();
    const stop = subscribeEachFamily(() => noticeSources('heldBackUnmutes'), heard);
    const loading = loadFamilyPlugin(FAMILY);
    loads[0].resolve(whole);
    await loading;
    expect(heard).toHaveBeenCalledTimes(1);
    held.set([{ view: { peers: ['tablet'], failed: false } }]);
    expect(heard).toHaveBeenCalledTimes(2);
    stop();
    held.set([]);
    expect(heard).toHaveBeenCalledTimes(2);
  });

  it('shows a page that needs every family once they loaded, the failure in the user’s language otherwise', async () => {
    const { light, whole, loads } = lightFamily();
    registerFamily(light);
    render(
      <>
        <AllFamiliesLoaded needed={false}>
          <p>launcher</p>
        </AllFamiliesLoaded>
        <AllFamiliesLoaded>
          <p>device page</p>
        </AllFamiliesLoaded>
      </>,
    );
    expect(screen.getByText('launcher')).toBeTruthy();
    expect(screen.queryByText('device page')).toBeNull();
    expect(screen.getByTestId('page-loading')).toBeTruthy();
    await act(async () => loads[0].resolve(whole));
    expect(screen.getByText('device page')).toBeTruthy();
    cleanup();

    unregisterFamilyPlugin(FAMILY);
    const again = lightFamily();
    registerFamily(again.light);
    await i18n.changeLanguage('de');
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    try {
      render(
        <AllFamiliesLoaded>
          <p>device page</p>
        </AllFamiliesLoaded>,
      );
      await act(async () => again.loads[0].reject(new Error('Netzwerkfehler')));
      expect(screen.getByRole('alert').textContent).toBe(
        'Die Gerätemodule konnten nicht geladen werden: Netzwerkfehler',
      );
      expect(screen.queryByText('device page')).toBeNull();
    } finally {
      error.mockRestore();
      await i18n.changeLanguage('en');
    }
  });
});
