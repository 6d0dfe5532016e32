import { describe, expect, it, vi } from 'vitest';
import { analyzerMeasurementTarget, createSwitch, noDeviceMeasurementTarget } from './measurementTarget';

describe('built-in measurement targets', () => {
  it('no-device target: nothing to measure, writes ignored, no hardware', () => {
    const t = noDeviceMeasurementTarget;
    expect(t.measurement).toMatchObject({
      level: 'none',
      outputEqSlots: 0,
      eqGainRange: { minDb: 0, maxDb: 0 },
      maxDelaySamples: 0,
      sampleRate: 96000,
    });
    const flags = Object.entries(t.measurement).filter(([, v]) => typeof v === 'boolean');
    expect(flags.length).toBe(9);
    expect(flags.every(([, v]) => v === false)).toBe(true);
    expect(t.connected).toBe(false);
    expect(t.getState()).toEqual({ connected: false });
    expect(t.getOutputChannel(3)).toEqual({ eqBands: [] });
    expect(t.setOutputLevel(0, -3)).toBeUndefined();
    expect(t.hwBarrier).toBeUndefined();
    expect(t.hwFlush).toBeUndefined();
  });

  it('analyzer target: two named outputs, the rest not connected', async () => {
    const t = analyzerMeasurementTarget;
    expect(t.measurement.level).toBe('workspace');
    expect(t.measurement.providesSpeakerTypes).toBe(true);
    expect(t.measurement.supportsMute).toBe(false);
    expect(t.measurement.sampleRate).toBe(96000);
    expect([t.connected, t.model, t.serialNumber]).toEqual([true, 'ANALYZER', null]);
    const common = { eqBands: [], mute: false, hpf: null, lpf: null, xoverBypass: true, eqsBypass: true };
    expect(t.getOutputChannel(0)).toEqual({ ...common, label: 'ANALYZER L', speakerType: 'FullRangeFL' });
    expect(t.getOutputChannel(1)).toEqual({ ...common, label: 'ANALYZER R', speakerType: 'FullRangeFR' });
    expect(t.getOutputChannel(4)).toEqual({ ...common, label: 'ANALYZER 5', speakerType: 'NotConnected' });
    const state = t.getState();
    expect(state).toMatchObject({
      connected: true,
      model: 'ANALYZER',
      serialNumber: null,
      selectedPreset: 0,
      connectionGeneration: 0,
    });
    expect(state.outputChannels?.map((c) => c.label)).toEqual(['ANALYZER L', 'ANALYZER R']);
    await expect(t.hwBarrier?.()).resolves.toBeUndefined();
    await expect(t.hwFlush?.()).resolves.toBeUndefined();
  });
});

describe('analyzer-workspace switch', () => {
  it('starts off and notifies only on change', () => {
    const sw = createSwitch();
    const listener = vi.fn();
    const unsubscribe = sw.subscribe(listener);
    expect(sw.get()).toBe(false);
    sw.set(false);
    sw.set(true);
    sw.set(true);
    sw.set(false);
    expect(listener.mock.calls).toEqual([[true], [false]]);
    unsubscribe();
    sw.set(true);
    expect(listener).toHaveBeenCalledTimes(2);
    expect(sw.get()).toBe(true);
  });
});
