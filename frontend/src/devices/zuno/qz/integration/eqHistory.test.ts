import { afterEach, describe, expect, it } from 'vitest';
import { LinkType } from '@/catalog';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { CommandLog } from '@/devices/commandLog';
import {
  addEndpoint,
  openSession,
  resetSessionsForTests,
  EMPTY_HISTORY,
  recordBandEdit,
  type BandSnapshot,
  getHistory,
  isBandOff,
  switchBandOff,
  switchBandOn,
  updateHistory,
} from '@/sessions';
import { DeviceFamily } from '@/catalog';
import { installLoadedQzFamily } from '@/devices/zuno/qz/plugin/heavy';

const band = (gain: number, freq = 1000): BandSnapshot => ({ gain, freq, q: 1, mode: 'Parametric' });
const quiet = { debug: () => undefined, info: () => undefined, warn: () => undefined, error: () => undefined };

installLoadedQzFamily();

afterEach(() => resetSessionsForTests());

describe('EQ history store with an engine', () => {
  function engineEndpoint(): { engine: DSP; endpoint: string } {
    const engine = new DSP(1, {}, { log: quiet, commandLog: new CommandLog() });
    openSession({ sessionId: 'qz:demo', family: DeviceFamily.QZ, transport: 'demo', handle: 'demo:qz' });
    const ep = addEndpoint('qz:demo', { role: 'master', engine })!;
    return { engine, endpoint: ep.endpointId };
  }

  it('shows a band switched off on output 2 as off on its EQ-linked output 3 too', () => {
    const { engine, endpoint } = engineEndpoint();
    engine.getState().outputChannels[2].linkType = LinkType.Filters;
    engine.getState().outputChannels[3].linkType = LinkType.Filters;
    switchBandOff(`${endpoint}|chain:0:out:2`, 5, band(-3));
    expect(isBandOff(`${endpoint}|out:3`, 5)).toBe(true);
    expect(switchBandOn(`${endpoint}|out:3`, 5)).toEqual(band(-3));
    expect(isBandOff(`${endpoint}|out:2`, 5)).toBe(false);
  });

  it('empties every history of the endpoint when the device loads another preset', () => {
    const { engine, endpoint } = engineEndpoint();
    updateHistory(`${endpoint}|out:1`, (s) => recordBandEdit(s, 0, band(0), band(1), 'gain', 0));
    switchBandOff(`${endpoint}|in:0`, 2, band(1));
    engine.selectPreset(2);
    expect(getHistory(`${endpoint}|out:1`)).toBe(EMPTY_HISTORY);
    expect(isBandOff(`${endpoint}|in:0`, 2)).toBe(false);
  });

  it('mirrors a pair copy to the target and puts the target back when the copy is reverted', async () => {
    const { engine, endpoint } = engineEndpoint();
    switchBandOff(`${endpoint}|out:1`, 3, band(2));
    updateHistory(`${endpoint}|out:0`, (s) => recordBandEdit(s, 7, band(0), band(4), 'gain', 0));
    const before = getHistory(`${endpoint}|out:0`);
    await engine.linkOutputChannels(0, 1); // offline: state and events only
    expect(isBandOff(`${endpoint}|out:0`, 3)).toBe(true);
    expect(getHistory(`${endpoint}|out:0`).entries).toHaveLength(0);
    engine.emit('pairEqCopyReverted', { kind: 'output', from: 1, to: 0, bands: [3], whole: true });
    expect(getHistory(`${endpoint}|out:0`)).toBe(before);
  });
});
