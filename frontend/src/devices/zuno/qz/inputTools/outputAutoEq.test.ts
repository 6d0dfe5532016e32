/** The output moving measurement and Auto EQ against the simulated QZ amplifier, with a scripted capture. */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SpeakerType } from '@/catalog';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { qzMeasurementPort } from '@/devices/zuno/qz/measurement/qzMeasurementPort';
import { i18n } from '@/i18n';
import {
  BAND_LEVEL_DOMAIN,
  OutputSpatialCaptureController,
  runOutputSpatialCapture,
  type OutputSpatialCaptureDeps,
  type SpatialCaptureResult,
  type SpatialMeasurementRecord,
} from '@/measurement';
import type { MeasurementDevicePort } from '@/measurement';
import {
  applyOutputAutoEq,
  loadOutputAutoEq,
  peqResponseDb,
  type AutoEqMeasurement,
  type OutputParameterAutoEqApplyError,
} from '@/tuning';
import { mirrorOutputEq, qzOutputSignature, qzParameterRtaContext, qzSpatialOutput } from './outputAutoEq';

let rig: EngineRig;
const CH = 2;
const USER_MUTED = 3;

/** Third-octave band levels of a midrange in its 80 Hz … 5 kHz crossover with a 6 dB resonance at 1 kHz. */
const BANDS = Array.from({ length: 31 }, (_, i) => 20 * 2 ** (i / 3));
const midrange = (bump = 6) =>
  BANDS.map((f) => {
    const hp = -10 * Math.log10(1 + (80 / f) ** 8);
    const lp = -10 * Math.log10(1 + (f / 5000) ** 8);
    return -30 + hp + lp + peqResponseDb([{ f0: 1000, gainDb: bump, Q: 2 }], [f])[0];
  });

const captured = (blocks: number): SpatialCaptureResult => ({
  magnitude: midrange(),
  freqs: BANDS.slice(),
  sampleRate: 48000,
  binCount: BANDS.length,
  blockCount: blocks,
  semDb: 0.2,
  usableFrameCount: blocks,
  signalDynamicRangeDb: 30,
  signalPeakDb: -20,
  cancelled: false,
  spectrumDomain: BAND_LEVEL_DOMAIN,
});

const simMutes = () => rig.sim.activeSlot().outputMuting.slice(0, rig.engine.visibleOutputCount);
const sets = (code: number) => rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_SET && e.cmdLo === code);

function setUpOutput(speakerType = SpeakerType.MidrangeFL, hpfHz = 80) {
  const o = rig.engine.getOutputChannel(CH)!;
  o.speakerType = speakerType;
  o.xoverBypass = false;
  o.hpf = { ...o.hpf, freq: hpfHz, slope: 24, q: 0.71, bypass: false };
  o.lpf = { ...o.lpf, freq: 5000, slope: 24, q: 0.71, bypass: false };
}

interface Script {
  blocks?: number;
  during?: () => void;
  result?: SpatialCaptureResult | null;
  mutesSeen?: number[][];
}

function deps(script: Script, port: MeasurementDevicePort = qzMeasurementPort(rig.engine)) {
  const stored: SpatialMeasurementRecord[] = [];
  const d: OutputSpatialCaptureDeps<SpatialMeasurementRecord & { id: string }> = {
    device: port,
    channel: CH,
    contextKey: qzParameterRtaContext(rig.engine),
    readOutput: (ch) => qzSpatialOutput(rig.engine, ch),
    releasePassiveMonitors: () => Promise.resolve(),
    capture: async (run) => {
      script.mutesSeen?.push(simMutes());
      for (let s = 1; s <= 3; s++) {
        if (s === 2) script.during?.();
        run.onTick({ elapsedS: s * 10, semDb: 0.2, blocks: s * 6 });
      }
      return script.result === undefined ? captured(script.blocks ?? 20) : script.result;
    },
    store: (record) => {
      stored.push(record);
      return { ...record, id: `m${stored.length}` };
    },
    now: () => new Date(2026, 0, 1, 9, 5, 7),
    isCancelled: () => false,
    onState: () => undefined,
  };
  return { d, stored };
}

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  setUpOutput();
  rig.sim.activeSlot().outputMuting[USER_MUTED] = 1;
  rig.engine.getOutputChannel(USER_MUTED)!.mute = true;
  rig.sim.clearRequestLog();
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
  await i18n.changeLanguage('en');
});

describe('output moving measurement', () => {
  it('measures the soloed output, stores the canonical record and puts every mute back', async () => {
    const before = simMutes();
    const seen: number[][] = [];
    const { d, stored } = deps({ mutesSeen: seen });
    const m = await settle(runOutputSpatialCapture(d));
    expect(seen[0].map((v, i) => (i === CH ? v === 0 : v === 1)).every(Boolean)).toBe(true);
    expect(simMutes()).toEqual(before);
    expect(m?.name).toBe('30s MOVE · CH 3 · 09:05:07');
    expect(stored[0].tags).toEqual(['parameter-rta', 'parameter-rta:out', 'parameter-rta:spatial']);
    expect(stored[0].config).toMatchObject({
      parameterRtaContext: qzParameterRtaContext(rig.engine),
      measurementTap: { kind: 'zuno-mic', referenceOutput: CH },
      sourceSignal: { kind: 'pink-noise', levelDbfs: -18 },
      blockCount: 20,
      captureDurationSeconds: 30,
      outputChannelSignature: qzOutputSignature(rig.engine, CH),
      presetSlot: rig.engine.getState().selectedPreset,
    });
  });

  it.each<[string, Script | (() => void), RegExp]>([
    ['a tweeter behind an 800 Hz high-pass', () => setUpOutput(SpeakerType.TweeterFL, 800), /high-pass at 1000 Hz/],
    ['17 usable blocks', { blocks: 17 }, /received only 17 usable FFT blocks \(minimum 18\)/],
    [
      "the output's EQ changed during the capture",
      { during: () => (rig.engine.getOutputChannel(CH)!.eqBands[4].gain = -2) },
      /changed during the moving measurement\. Measure again before Auto EQ\./,
    ],
    ['no spectrum at all', { result: null }, /No valid RTA signal arrived/],
  ])('%s: nothing stored, mutes as before', async (_, script, text) => {
    const before = simMutes();
    if (typeof script === 'function') script();
    const { d, stored } = deps(typeof script === 'function' ? {} : script);
    const refusedEarly = typeof script === 'function';
    await expect(settle(runOutputSpatialCapture(d))).rejects.toThrow(text);
    expect(stored).toEqual([]);
    expect(simMutes()).toEqual(before);
    if (refusedEarly) expect(sets(SetCmd.OutputMuting)).toEqual([]);
  });

  it('a reconnect while preparing cancels the run without storing anything', async () => {
    const before = simMutes();
    const controller = new OutputSpatialCaptureController<SpatialMeasurementRecord & { id: string }>();
    const { d, stored } = deps({});
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    d.releasePassiveMonitors = () => gate;
    const route = (gen: string) => `${CH}:${gen}:${d.contextKey}`;
    expect(controller.start(route('gen-1'), d)).toBe(true);
    expect(controller.start(route('gen-1'), d)).toBe(false);
    expect(controller.current.status).toBe('preparing');
    const following = controller.follow(route('gen-2'), true);
    release();
    await settle(following);
    expect(controller.current.status).toBe('idle');
    expect(stored).toEqual([]);
    expect(simMutes()).toEqual(before);
  });
});

/** A stored measurement of the output as it is now. */
async function measure(): Promise<AutoEqMeasurement> {
  const { d } = deps({});
  const m = await settle(runOutputSpatialCapture(d));
  return m as unknown as AutoEqMeasurement;
}

/** Occupies slots with a -3 dB band at 500 Hz, in the amplifier and in the engine. */
function occupy(slots: number[]) {
  for (const s of slots) rig.sim.activeSlot().outputEq[CH][s] = [0xf4, 0x01, 0xe2, 0xff, 20, 0];
}

const load = async (measurement: AutoEqMeasurement, port = qzMeasurementPort(rig.engine)) =>
  settle(
    loadOutputAutoEq({
      device: port,
      measurement,
      channel: CH,
      contextKey: qzParameterRtaContext(rig.engine),
      output: qzSpatialOutput(rig.engine, CH),
    }),
  );

describe('output Auto EQ', () => {
  it('writes at most five bands next to 25 occupied slots, reads them back and mirrors them', async () => {
    const measurement = await measure();
    const occupied = Array.from({ length: 25 }, (_, i) => i);
    occupy(occupied);
    const loaded = await load(measurement);
    expect(loaded.plan.bandBudget).toBe(5);
    expect(loaded.plan.assignments.length).toBeGreaterThan(0);
    expect(loaded.plan.assignments.every((a) => a.slot >= 25)).toBe(true);
    const before = simMutes();
    const oldBands = rig.sim
      .activeSlot()
      .outputEq[CH].slice(0, 25)
      .map((b) => b.slice());
    rig.sim.clearRequestLog();
    const result = await settle(
      applyOutputAutoEq({
        device: qzMeasurementPort(rig.engine),
        loaded,
        currentSignature: qzOutputSignature(rig.engine, CH),
        mirror: (s) => mirrorOutputEq(rig.engine, CH, s),
      }),
    );
    expect(result.hardwareSlots).toEqual(loaded.plan.assignments.map((a) => a.slot));
    expect(rig.sim.activeSlot().outputEq[CH].slice(0, 25)).toEqual(oldBands);
    for (const { slot, band } of loaded.plan.assignments) {
      const engineBand = rig.engine.getOutputChannel(CH)!.eqBands[slot];
      expect([engineBand.freq, engineBand.gain]).toEqual([band.freq, band.gain]);
    }
    expect(simMutes()).toEqual(before);
    // every output was muted before the first band went out
    const log = rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_SET);
    const firstBand = log.findIndex((e) => e.cmdLo === SetCmd.OutputEQ);
    expect(log.slice(0, firstBand).some((e) => e.cmdLo === SetCmd.OutputMuting)).toBe(true);
  });

  it('a read-back with another output bypass changed rolls back to the exact previous EQ', async () => {
    const measurement = await measure();
    occupy([16]);
    const loaded = await load(measurement);
    const bandsBefore = rig.sim.activeSlot().outputEq[CH].map((b) => b.slice());
    const bypassBefore = rig.sim.activeSlot().outputEqBypass.slice();
    const port = qzMeasurementPort(rig.engine);
    const tampering: MeasurementDevicePort = {
      ...port,
      runCommand: (label, fn) =>
        port.runCommand!(label, (c) =>
          fn({
            ...c,
            async writeOutputEqBand(ch, slot, band) {
              await c.writeOutputEqBand!(ch, slot, band);
              if (label.startsWith('parameterAutoEq.apply') && band.gain !== 0)
                await c.writeOutputEqBypass!(bypassBefore.map((b, i) => (i === 0 ? !b : !!b)));
            },
          }),
        ),
    };
    const failure = (await settle(
      applyOutputAutoEq({ device: tampering, loaded, currentSignature: qzOutputSignature(rig.engine, CH) }).catch(
        (e: unknown) => e,
      ),
    )) as OutputParameterAutoEqApplyError;
    expect(failure.message).toBe(
      'Output EQ write failed; the original EQ was restored: Output EQ bypass readback changed another output channel.',
    );
    expect(failure.rollbackFailed).toBe(false);
    expect(rig.sim.activeSlot().outputEq[CH]).toEqual(bandsBefore);
    expect(rig.sim.activeSlot().outputEqBypass).toEqual(bypassBefore);
  });

  it('a refused band write rolls back; a refused rollback says so and names the state (German)', async () => {
    const measurement = await measure();
    const loaded = await load(measurement);
    const bandsBefore = rig.sim.activeSlot().outputEq[CH].map((b) => b.slice());
    rig.sim.failCommand(CMD_SET, SetCmd.OutputEQ, ResponseStatus.InvalidParameter, 1);
    const apply = () =>
      settle(
        applyOutputAutoEq({
          device: qzMeasurementPort(rig.engine),
          loaded,
          currentSignature: qzOutputSignature(rig.engine, CH),
        }).then(
          () => ({ message: 'applied' }) as OutputParameterAutoEqApplyError,
          (e: unknown) => e as OutputParameterAutoEqApplyError,
        ),
      );
    const first = await apply();
    expect(first.rollbackFailed).toBe(false);
    expect(first.message).toMatch(/^Output EQ write failed; the original EQ was restored: /);
    expect(rig.sim.activeSlot().outputEq[CH]).toEqual(bandsBefore);

    await i18n.changeLanguage('de');
    rig.sim.failCommand(CMD_SET, SetCmd.OutputEQ, ResponseStatus.InvalidParameter, 20);
    const second = await apply();
    expect(second.rollbackFailed).toBe(true);
    expect(second.message).toMatch(/^Schreiben des Ausgangs-EQ fehlgeschlagen, und auch das Zurücksetzen/);
    expect(second.hardwareSnapshot?.channel).toBe(CH);
  });

  it.each<[string, () => void, RegExp]>([
    [
      'the crossover changed after the measurement',
      () => (rig.engine.getOutputChannel(CH)!.hpf.freq = 100),
      /changed after the moving measurement/,
    ],
    ['another preset selected', () => (rig.engine.getState().selectedPreset += 1), /another preset|preset/i],
  ])('%s blocks the dialog at loading', async (_, change, text) => {
    const measurement = await measure();
    change();
    await expect(load(measurement)).rejects.toThrow(text);
  });

  it('an EQ changed while the dialog was open refuses the write and writes nothing', async () => {
    const measurement = await measure();
    const loaded = await load(measurement);
    occupy([29]);
    rig.sim.clearRequestLog();
    await expect(
      settle(
        applyOutputAutoEq({
          device: qzMeasurementPort(rig.engine),
          loaded,
          currentSignature: qzOutputSignature(rig.engine, CH),
        }),
      ),
    ).rejects.toThrow('The output EQ changed while Auto EQ was open. Close it and use a new measurement.');
    expect(sets(SetCmd.OutputEQ)).toEqual([]);
  });
});
