import { afterEach, describe, expect, it } from 'vitest';
import { createStandbyAudioService } from '@/platform';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import type { SignalService } from '@/platform';
import { HostSignalService } from '@/measurement';
import type { RtaDevicePort } from './devicePort';
import { rtaFocus } from './focusStore';
import { enterMeasurementFocus } from './measurementFocus';

afterEach(() => rtaFocus.resetForTests());

/** A device whose outputs are muted by index; every call is logged. */
function fakeDevice(log: string[], mutes: boolean[]) {
  let connected = true;
  const device: RtaDevicePort & { disconnect(): void } = {
    connected: () => connected,
    generation: () => 1,
    subscribe: () => () => undefined,
    channels: () => [],
    routingSource: () => 0,
    snapshotOutputMutes: async () => {
      log.push('snapshot');
      return [...mutes];
    },
    silenceAllOutputs: async () => {
      log.push('silence');
      mutes.fill(true);
    },
    restoreOutputMutes: async (snapshot) => {
      log.push(`restore ${JSON.stringify(snapshot)}`);
      mutes.splice(0, mutes.length, ...(snapshot as boolean[]));
    },
    disconnect: () => void (connected = false),
  };
  return device;
}

function fakeSignal(log: string[], owns: boolean | undefined): SignalService {
  const bridge = new FakeHostBridge('tool-rta', { stop_signal_generator: null });
  const base = new HostSignalService(bridge, () => 0);
  return Object.assign(Object.create(base) as SignalService, {
    stop: async () => void log.push('signal stop'),
    ownsStandaloneSignal: owns === undefined ? undefined : () => owns,
  });
}

const audio = (log: string[]) => ({ ...createStandbyAudioService(), stop: async () => void log.push('capture stop') });

describe('measurement focus restore', () => {
  it.each([
    ['this window started the signal', true, ['signal stop', 'capture stop', 'restore [false,true]']],
    ['another window plays it', false, ['capture stop', 'restore [false,true]']],
    ['the service cannot tell', undefined, ['signal stop', 'capture stop', 'restore [false,true]']],
  ])('%s: outputs muted while measuring come back exactly once', async (_case, owns, expected) => {
    const log: string[] = [];
    const mutes = [false, true];
    const device = fakeDevice(log, mutes);
    rtaFocus.setAllowedViews(['workspace', 'audio']);
    enterMeasurementFocus('audio', { signal: fakeSignal(log, owns), audio: audio(log), device });
    expect(rtaFocus.get()).toMatchObject({ active: true, view: 'audio' });
    await device.silenceAllOutputs!();
    log.length = 0;
    const [first, second] = [rtaFocus.exit(), rtaFocus.exit()];
    expect(second).toBe(first);
    expect(rtaFocus.get().leaving).toBe(true);
    expect(await first).toEqual([]);
    expect(await rtaFocus.exit()).toEqual([]);
    expect(log).toEqual(expected);
    expect(mutes).toEqual([false, true]);
    expect(rtaFocus.get()).toMatchObject({ active: false, leaving: false });
  });

  it('a device that went away is reported under outputMutes, and the other resources are still given back', async () => {
    const log: string[] = [];
    const device = fakeDevice(log, [true, false]);
    enterMeasurementFocus('workspace', { signal: fakeSignal(log, true), audio: audio(log), device });
    device.disconnect();
    const failures = await rtaFocus.exit();
    expect(failures).toEqual([
      {
        id: 'measurement-state',
        error: 'Restoring failed: output mutes.',
        i18nKey: 'rtaFocus.restoreFailed',
        i18nParams: { items: 'output mutes' },
      },
    ]);
    expect(log).toEqual(['snapshot', 'signal stop', 'capture stop']);
    expect(rtaFocus.get().restoreErrors).toHaveLength(1);
    rtaFocus.recordRestoreError('measurement-state', 'again');
    expect(rtaFocus.get().restoreErrors).toEqual([{ id: 'measurement-state', error: 'again' }]);
  });

  it('handlers run last registered first', async () => {
    const log: string[] = [];
    rtaFocus.registerRestore('a', () => void log.push('a'));
    rtaFocus.registerRestore('b', () => void log.push('b'));
    rtaFocus.enter('workspace');
    await rtaFocus.exit();
    expect(log).toEqual(['b', 'a']);
  });
});

describe('stand-alone signal ownership of the signal service', () => {
  it('is set by a start that succeeded and cleared by a stop', async () => {
    const bridge = new FakeHostBridge('tool-rta', { start_signal_generator: 48000, stop_signal_generator: null });
    const service = new HostSignalService(bridge, () => 0);
    expect(service.ownsStandaloneSignal()).toBe(false);
    bridge.fail('start_signal_generator', 'No default output device found');
    await expect(service.start({ type: 'pink_noise' }, -12)).rejects.toBeTruthy();
    expect(service.ownsStandaloneSignal()).toBe(false);
    const ok = new HostSignalService(
      new FakeHostBridge('tool-rta', { start_signal_generator: 48000, stop_signal_generator: null }),
      () => 0,
    );
    await ok.start({ type: 'pink_noise' }, -12);
    expect(ok.ownsStandaloneSignal()).toBe(true);
    await ok.stop();
    expect(ok.ownsStandaloneSignal()).toBe(false);
  });
});
