import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { HostSignalService } from './hostSignalService';
import {
  acquireMeasurementResources,
  currentMeasurementOwner,
  reserveMeasurementResources,
  resetMeasurementResourcesForTests,
} from './measurementResources';

afterEach(() => resetMeasurementResourcesForTests());

const tick = () => new Promise((r) => setTimeout(r, 0));

function rig() {
  const bridge = new FakeHostBridge('tool-rta', {
    run_sweep_measurement: null,
    run_sweep_sequence_measurement: null,
    cancel_sweep: null,
    start_signal_generator: 48000,
    stop_signal_generator: null,
  });
  return { bridge, service: new HostSignalService(bridge, () => 1000) };
}

describe('measurement resource lease', () => {
  it('hands over in order: the next owner is ready only after the clean-up of the previous one', async () => {
    const log: string[] = [];
    const a = acquireMeasurementResources('a');
    expect(() => acquireMeasurementResources('b')).toThrow('Measurement resources are already owned by a');
    let finishStep!: () => void;
    const step = a.track(() => new Promise<void>((r) => (finishStep = r)).then(() => void log.push('a step done')));
    await tick();
    const closing = a.cleanup(() => void log.push('a final routine'));
    expect(a.cleanup()).toBe(closing);
    await expect(a.track(async () => 1)).rejects.toThrow('Measurement operation a is closing');
    const b = acquireMeasurementResources('b');
    void b.ready.then(() => log.push('b ready'));
    await tick();
    expect(log).toEqual([]);
    finishStep();
    await step;
    await b.ready;
    expect(log).toEqual(['a step done', 'a final routine', 'b ready']);
    expect(currentMeasurementOwner()).toBe('b');
    await b.finish();
    expect(currentMeasurementOwner()).toBeNull();
  });

  it('a lease that is cleaned up before its predecessor finished never becomes ready', async () => {
    const a = acquireMeasurementResources('a');
    const closing = a.cleanup();
    const b = acquireMeasurementResources('b');
    void b.cleanup();
    await closing;
    await expect(b.ready).rejects.toThrow('Measurement operation b was cancelled before start');
  });

  it('the retire action runs even when the final routine fails; a reservation is adopted once', async () => {
    const log: string[] = [];
    const r = reserveMeasurementResources('sweep-1', () => void log.push('retired'));
    expect(r.isAdopted()).toBe(false);
    const adopted = acquireMeasurementResources('sweep-1');
    expect(adopted).toBe(r);
    expect(r.isAdopted()).toBe(true);
    expect(() => acquireMeasurementResources('sweep-1')).toThrow('already owned by sweep-1');
    await expect(
      r.cleanup(() => {
        throw new Error('restore failed');
      }),
    ).rejects.toThrow('restore failed');
    expect(log).toEqual(['retired']);
    expect(currentMeasurementOwner()).toBeNull();
  });
});

describe('the owner named in a refusal', () => {
  it.each([
    ['en', 'rta-capture', 'Measurement resources are already owned by Measurement capture'],
    ['de', 'measurement-flow', 'Die Messressourcen sind bereits belegt: Geführte Messung'],
    ['en', 'sweep-3', 'Measurement resources are already owned by sweep-3'],
  ])('%s: %s', async (language, owner, text) => {
    await i18n.changeLanguage(language);
    try {
      acquireMeasurementResources(owner);
      expect(() => acquireMeasurementResources('other')).toThrow(text);
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});

describe('desktop signal service', () => {
  it('refuses a second sweep and answers the first from its own result event only', async () => {
    const { bridge, service } = rig();
    const first = service.runSweep({ operationId: 'op-1' });
    await tick();
    await expect(service.runSweep({ operationId: 'op-2' })).rejects.toThrow('A sweep measurement is already running');
    bridge.pushEvent('sweep-result', { operationId: 'other', payload: { bin_count: 1 } });
    let settled = false;
    void first.then(() => (settled = true));
    await tick();
    expect(settled).toBe(false);
    bridge.pushEvent('sweep-result', { operationId: 'op-1', payload: { bin_count: 3 } });
    await expect(first).resolves.toEqual({ bin_count: 3 });
    expect(bridge.callsOf('run_sweep_measurement')[0].args).toMatchObject({
      operationId: 'op-1',
      inputDevice: null,
      micChannels: null,
    });
    expect(currentMeasurementOwner()).toBeNull();
  });

  it('a cancel before the start makes the later run fail without a host run', async () => {
    const { bridge, service } = rig();
    await service.cancelSweep('early');
    await expect(service.runSweep({ operationId: 'early' })).rejects.toThrow('Sweep cancelled');
    expect(bridge.commandLog()).toEqual(['cancel_sweep']);
    expect(currentMeasurementOwner()).toBeNull();
  });

  it('after a failed cancel the next run first cancels on the host with a null id', async () => {
    const { bridge, service } = rig();
    bridge.fail('cancel_sweep', 'host busy');
    await expect(service.cancelSweep('x')).rejects.toBe('host busy');
    bridge.handle('cancel_sweep', null);
    const run = service.runSweep({ operationId: 'op-3' });
    await tick();
    await tick();
    expect(bridge.commandLog().slice(1)).toEqual(['cancel_sweep', 'run_sweep_measurement']);
    expect(bridge.callsOf('cancel_sweep')[1].args).toEqual({ operationId: null });
    bridge.pushEvent('sweep-error', { operationId: 'op-3', error: 'Capture device lost' });
    await expect(run).rejects.toBe('Capture device lost');
    // a failed run is cancelled on the host and leaves the lease free
    expect(bridge.callsOf('cancel_sweep').at(-1)?.args).toEqual({ operationId: 'op-3' });
    expect(currentMeasurementOwner()).toBeNull();
  });

  it('sequence results need one emit timestamp per segment', async () => {
    const cases: [unknown, string | null][] = [
      [{ segments: [{ a: 1 }, { a: 2 }], segment_starts: [10, 20] }, null],
      [{ segments: [{ a: 1 }, { a: 2 }], segment_starts: [10] }, 'Sweep sequence did not return exact emit timestamps'],
      [{ segments: [{ a: 1 }] }, 'Sweep sequence did not return exact emit timestamps'],
    ];
    for (const [payload, error] of cases) {
      const { bridge, service } = rig();
      const run = service.runSweepSequence({ operationId: 'seq' });
      await tick();
      await tick();
      bridge.pushEvent('sweep-sequence-result', { operationId: 'seq', payload });
      if (error) await expect(run).rejects.toThrow(error);
      else
        await expect(run).resolves.toEqual([
          { a: 1, timing_emit_sample: 10 },
          { a: 2, timing_emit_sample: 20 },
        ]);
    }
  });

  it('a head-unit sequence runs under the lease of the capture that holds the resources', async () => {
    const { bridge, service } = rig();
    bridge.handle('run_oem_sweep_sequence_measurement', null);
    const lease = acquireMeasurementResources('oem-1');
    const run = service.runOemSweepSequence({ operationId: 'oem-1', referenceSegments: [true], resourceLease: lease });
    await tick();
    await tick();
    expect(currentMeasurementOwner()).toBe('oem-1');
    bridge.pushEvent('sweep-sequence-result', {
      operationId: 'oem-1',
      payload: { segments: [{ a: 1 }], segment_starts: [0] },
    });
    await expect(run).resolves.toEqual([{ a: 1, timing_emit_sample: 0 }]);
    // the lease stays with its holder, which releases it itself
    expect(currentMeasurementOwner()).toBe('oem-1');
    await lease.finish();
  });

  it('refuses the stand-alone signal while a sweep runs on the host, and cancelling frees everything', async () => {
    const { bridge, service } = rig();
    const run = service.runSweep({ operationId: 'op-4' });
    await tick();
    await tick();
    expect(() => service.start({ type: 'pink_noise' }, -12)).toThrow(
      'Cannot start a standalone signal while a sweep is running',
    );
    await service.cancelSweep();
    await expect(run).rejects.toThrow('Sweep cancelled');
    expect(currentMeasurementOwner()).toBeNull();
    await service.start({ type: 'pink_noise' }, -12, 'Out');
    expect(bridge.callsOf('start_signal_generator')[0].args).toEqual({
      deviceName: 'Out',
      signalType: { type: 'pink_noise' },
      levelDbfs: -12,
    });
  });
});
