/**
 * The window's measurement wiring stays out of a window that shows only the
 * launcher: it installs once every family's whole plugin has loaded (a
 * device's pages, a session or tool window) or before an assistant's tool
 * call, once, and its stop removes it or holds back an install still loading.
 */
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { defineFamilyPlugin, loadFamilyPlugin, registerFamily, unregisterFamilyPlugin } from '@/sessions';
import { fakePluginSections } from '@/sessions/testing/fakeFamily';
import { ensureMeasurementWiring, startMeasurementWiring } from './composition';

const wiring = vi.hoisted(() => ({ installs: 0, uninstalls: 0 }));
vi.mock('./measurementWiring', () => ({
  installMeasurementWiring: () => {
    wiring.installs += 1;
    return () => {
      wiring.uninstalls += 1;
    };
  },
}));

const FAMILY = DeviceFamily.Dravo;
/** Lets the wiring's module load settle. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Registers a family by its light part only; its whole plugin loads with `loadFamilyPlugin`. */
function lightFamilyOnly(): void {
  const whole = defineFamilyPlugin(fakePluginSections(FAMILY));
  registerFamily({ ...whole, load: async () => whole });
}

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  stop = null;
  unregisterFamilyPlugin(FAMILY);
  wiring.installs = 0;
  wiring.uninstalls = 0;
});

describe('the measurement wiring of a window', () => {
  it('installs once every family’s whole plugin has loaded, not for the launcher’s light parts', async () => {
    stop = startMeasurementWiring();
    await settle();
    expect(wiring.installs, 'no family registered yet').toBe(0);
    lightFamilyOnly();
    await settle();
    expect(wiring.installs, 'the launcher’s light parts').toBe(0);
    await loadFamilyPlugin(FAMILY);
    await vi.waitFor(() => expect(wiring.installs).toBe(1));
    lightFamilyOnly();
    await loadFamilyPlugin(FAMILY);
    await settle();
    expect(wiring.installs, 'installed once').toBe(1);
    stop();
    stop = null;
    expect(wiring.uninstalls).toBe(1);
  });

  it('installs before a tool call in the launcher, once, and a stop holds back an install still loading', async () => {
    stop = startMeasurementWiring();
    lightFamilyOnly();
    await Promise.all([ensureMeasurementWiring(), ensureMeasurementWiring()]);
    expect(wiring.installs).toBe(1);
    await loadFamilyPlugin(FAMILY);
    await settle();
    expect(wiring.installs, 'the device pages find it installed').toBe(1);
    stop();

    stop = startMeasurementWiring();
    const loading = ensureMeasurementWiring();
    stop();
    stop = null;
    await loading;
    expect(wiring.installs, 'held back').toBe(1);
    expect(wiring.uninstalls).toBe(1);
  });
});
