/**
 * An amplifier for capture tests: outputs with mutes, crossovers, EQ bypass
 * and polarity, a strict command runner with mute read-back, confirmed write
 * groups and a log of every write in order.
 */
import { restoreOutputMutes, snapshotOutputMutes, type MeasurementDevicePort } from '@/measurement/spine/safety';
import type { DeviceBinding } from '@/measurement/spine/workspace';
import type { CaptureCrossover, CaptureDsp, CaptureOutputState } from '../captureDsp';

export interface FakeCaptureDsp extends CaptureDsp {
  outputs: CaptureOutputState[];
  log: string[];
  live: DeviceBinding | null;
  /** Makes the next write group fail with this error. */
  failNextGroup: Error | null;
  /** Makes every output restore fail with this error while set. */
  failRestore: Error | null;
  mutes(): boolean[];
}

const xo = (freq: number, slope: number): CaptureCrossover => ({
  freq,
  slope,
  filterType: 'LinkwitzRiley',
  q: 0.707,
  bypass: false,
});

export function fakeCaptureDsp(count = 6, binding?: Partial<DeviceBinding>): FakeCaptureDsp {
  const outputs: CaptureOutputState[] = Array.from({ length: count }, (_, c) => ({
    channelIndex: c,
    label: `OUT ${c + 1}`,
    speakerType: c % 2 ? 'TweeterFR' : 'TweeterFL',
    outputLevel: 0,
    mute: false,
    phase: 0,
    delay: 0,
    delayBypass: false,
    xoverBypass: false,
    eqsBypass: false,
    hpf: xo(2500, 24),
    lpf: xo(20000, 0),
    eqBands: [],
  }));
  const log: string[] = [];
  let building = false;
  const dsp = {
    outputs,
    log,
    failNextGroup: null as Error | null,
    failRestore: null as Error | null,
    live: {
      model: 7,
      deviceId: 7,
      nodeId: 0,
      serialNumber: '1234',
      presetSlot: 0,
      connectionGeneration: 1,
      ...binding,
    } as DeviceBinding | null,
    mutes: () => outputs.map((o) => o.mute),
  } as FakeCaptureDsp;
  const queued = (text: string, apply: () => void) => {
    if (!building) throw new Error(`write outside a group: ${text}`);
    log.push(text);
    apply();
  };
  const device: MeasurementDevicePort = {
    identity: () =>
      dsp.live
        ? {
            connected: true,
            model: dsp.live.model,
            serial: dsp.live.serialNumber,
            generation: dsp.live.connectionGeneration,
            slot: dsp.live.presetSlot,
          }
        : null,
    outputCount: () => outputs.length,
    runCommand: async (_label, fn) =>
      fn({
        activePresetSlot: async () => dsp.live?.presetSlot ?? 0,
        writeOutputMuteMask: async (mask, muted) => {
          log.push(`muteMask ${mask.toString(2)} ${muted}`);
          outputs.forEach((o, i) => {
            if (Math.floor(mask / 2 ** i) % 2 === 1) o.mute = muted;
          });
        },
        readOutputMutes: async () => outputs.map((o) => o.mute),
      }),
    setLocalOutputMutes: () => undefined,
    localOutputMutes: () => outputs.map((o) => o.mute),
    writeOutputMute: async (c, muted) => {
      log.push(`mute ${c} ${muted}`);
      outputs[c].mute = muted;
    },
    flush: async () => undefined,
    snapshotState: async () => ({ mutes: await snapshotOutputMutes(device) }),
    restoreState: async (state) => {
      const s = state as { mutes?: Awaited<ReturnType<typeof snapshotOutputMutes>> } | undefined;
      if (s?.mutes) await restoreOutputMutes(device, s.mutes);
    },
  };
  Object.assign(dsp, {
    device,
    binding: () => (dsp.live ? { ...dsp.live } : null),
    outputCount: () => outputs.length,
    getOutputChannel: (c: number) => (outputs[c] ? structuredClone(outputs[c]) : null),
    setOutputHPF: (c: number, f: CaptureCrossover) =>
      queued(`hpf ${c} ${f.freq}/${f.slope}`, () => (outputs[c].hpf = { ...f })),
    setOutputLPF: (c: number, f: CaptureCrossover) =>
      queued(`lpf ${c} ${f.freq}/${f.slope}${f.bypass ? ' bypass' : ''}`, () => (outputs[c].lpf = { ...f })),
    setOutputPhase: (c: number, p: 0 | 180) => queued(`phase ${c} ${p}`, () => (outputs[c].phase = p)),
    setOutputProcessingBypassesPreservingMask: (c: number, parts: { eqsBypass: boolean; xoverBypass: boolean }) =>
      queued(`bypass ${c} eq=${parts.eqsBypass} xo=${parts.xoverBypass}`, () => {
        outputs[c].eqsBypass = parts.eqsBypass;
        outputs[c].xoverBypass = parts.xoverBypass;
      }),
    runWriteGroup: async <T>(label: string, build: () => T): Promise<T> => {
      log.push(`group ${label}`);
      if (dsp.failNextGroup) {
        const error = dsp.failNextGroup;
        dsp.failNextGroup = null;
        throw error;
      }
      building = true;
      try {
        return build();
      } finally {
        building = false;
      }
    },
    enqueueTargetBindingGuard: () => undefined,
    measurementProtection: () => ({ hpf: xo(1800, 24), lpf: xo(20000, 0) }),
    prepareOutputsForMeasurement: async () => {
      log.push('flatten');
      for (const o of outputs) {
        Object.assign(o, { outputLevel: 0, phase: 0, delay: 0, eqsBypass: false, xoverBypass: false });
        o.hpf = xo(1800, 24);
        o.lpf = xo(20000, 0);
        o.eqBands = o.eqBands.map((b) => ({ ...b, gain: 0 }));
      }
    },
    restoreOutputs: async (states: readonly CaptureOutputState[]) => {
      if (dsp.failRestore) throw dsp.failRestore;
      log.push('restoreOutputs');
      for (const s of states) Object.assign(outputs[s.channelIndex], structuredClone(s));
    },
  });
  return dsp;
}
