import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { resetSessionsForTests, getActiveEndpoint, registerFamilyPlugin, unregisterFamilyPlugin } from '@/sessions';
import type { LinkConnection } from '@/devices/connection';
import { dravoEngine } from '../engine/engine';
import { dravoPlugin, DRAVO_DEMO_CARDS } from './plugin';
import { identifyDravo } from '../controller/identify';
import { ScriptedLink } from '../testing/scriptedLink';
import { fastClock } from '../testing/rig';
import { identifyBySerial } from '@/desktop';

afterEach(() => {
  dravoPlugin.connection.session!.detach();
  resetSessionsForTests();
  vi.restoreAllMocks();
});

describe('Dravo plugin', () => {
  it('opens the demo card, probes, attaches a session and builds its adapters', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const link = (await dravoPlugin.demo!.createLink(DRAVO_DEMO_CARDS[0].connect)) as LinkConnection & {
      connectSerial(): Promise<void>;
    };
    await link.connectSerial();
    expect(await dravoPlugin.connection.probeSerial!(link)).toBe(true);
    await dravoPlugin.connection.session!.attach(link, 'demo:volak6');
    expect(dravoPlugin.connection.session!.live()).toBe(true);
    expect(getActiveEndpoint()?.family).toBe(DeviceFamily.Dravo);
    expect(dravoPlugin.connection.session!.describe!()).toMatch(
      /^model=Dravo_VOLAK6_V41 firmware=0\.99\.5140 brand=1 activePreset=0$/,
    );
    expect(dravoPlugin.engine.featureEvidence!(dravoEngine)).toMatchObject({
      family: DeviceFamily.Dravo,
      firmwareVersion: '0.99.5140',
      flagsEnumerated: true,
    });
    for (const make of Object.values(dravoPlugin.engine.semantics)) expect(make!(dravoEngine)).toBeTruthy();
    expect(dravoPlugin.engine.semantics.createEqChain!(dravoEngine)).toBe(
      dravoPlugin.engine.semantics.createEqChain!(dravoEngine),
    );
    dravoPlugin.connection.session!.detach();
    expect(dravoPlugin.connection.session!.live()).toBe(false);
    dravoEngine.disconnect();
  });

  it('identifies a device for the launcher by its system information, and gives up on silence', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const link = (await dravoPlugin.demo!.createLink(DRAVO_DEMO_CARDS[0].connect)) as LinkConnection & {
      connectSerial(): Promise<void>;
    };
    await link.connectSerial();
    registerFamilyPlugin(dravoPlugin);
    try {
      expect(await identifyBySerial(DeviceFamily.Dravo, link as never)).toMatchObject({
        connectable: true,
        family: DeviceFamily.Dravo,
        modelLabel: 'Dravo VOLAK6',
        fwVersion: '0.99.5140',
      });
    } finally {
      unregisterFamilyPlugin(DeviceFamily.Dravo);
    }
    expect(await identifyBySerial(DeviceFamily.Dravo, link as never)).toBeNull();

    const silent = new ScriptedLink();
    await expect(identifyDravo(silent, { clock: fastClock })).rejects.toThrow('no system.info reply');
    expect(silent.lines.filter((l) => l.includes('system.info'))).toHaveLength(2);
  });
});
