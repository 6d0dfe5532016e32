import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { resetSessionsForTests, getActiveEndpoint } from '@/sessions/registry';
import type { LinkConnection } from '@/devices/connection';
import { dravoEngine } from '../engine/engine';
import { dravoPlugin, DRAVO_DEMO_CARDS } from './plugin';

afterEach(() => {
  dravoPlugin.session!.detach();
  resetSessionsForTests();
  vi.restoreAllMocks();
});

describe('Dravo plugin', () => {
  it('opens the demo card, probes, attaches a session and builds its adapters', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const link = (await dravoPlugin.createDemoLink!(DRAVO_DEMO_CARDS[0].connect)) as LinkConnection & { connectSerial(): Promise<void> };
    await link.connectSerial();
    expect(await dravoPlugin.probeSerial!(link)).toBe(true);
    await dravoPlugin.session!.attach(link, 'demo:volak6');
    expect(dravoPlugin.session!.live()).toBe(true);
    expect(getActiveEndpoint()?.family).toBe(DeviceFamily.Dravo);
    expect(dravoPlugin.session!.describe!()).toMatch(/^model=Dravo_VOLAK6_V41 firmware=0\.99\.5140 brand=1 activePreset=0$/);
    expect(dravoPlugin.featureEvidence!(dravoEngine)).toMatchObject({ family: DeviceFamily.Dravo, firmwareVersion: '0.99.5140', flagsEnumerated: true });
    for (const make of Object.values(dravoPlugin.semantics)) expect(make!(dravoEngine)).toBeTruthy();
    expect(dravoPlugin.semantics.createEqChain!(dravoEngine)).toBe(dravoPlugin.semantics.createEqChain!(dravoEngine));
    dravoPlugin.session!.detach();
    expect(dravoPlugin.session!.live()).toBe(false);
    dravoEngine.disconnect();
  });
});
