/**
 * The QZ engine as the capture layer's amplifier: binding, output states,
 * the strict mute port, confirmed write groups with target guards, the
 * protective crossovers of a measurement, and the flattening of every
 * output before a guided run with its exact restore, checked by read-back.
 */
import type { TextValues } from '@/i18n/errors';
import { keyed, qzMessage } from '@/devices/zuno/qz/protocol/errors';
import { BridgeMode } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { measurementProtection } from '@/devices/zuno/qz/presets/measurementFlat';
import { QzTuningWritePort } from '@/devices/zuno/qz/tuning/qzWritePort';
import type { CaptureDsp, CaptureOutputState, DeviceBinding } from '@/measurement';
import { eqSnapshotsMatch, readOutputEqSnapshot } from '@/measurement';
import { processingMatches, readOutputProcessing, writeSnapshot } from '@/tuning';
import type { ChannelSnapshot } from '@/tuning';
import { digitalSourceName, pinDigitalSource, trackDigitalSources, unpinDigitalSource } from './digitalSource';
import { qzMeasurementPort } from './qzMeasurementPort';

export class OutputRestoreError extends Error {
  override name = 'OutputRestoreError';
  constructor(key: string, values: TextValues = {}) {
    super(qzMessage(key, values));
    keyed(this, key, values);
  }
}

const snapshotOf = (s: CaptureOutputState): ChannelSnapshot => ({
  channelIndex: s.channelIndex,
  eqBands: s.eqBands.map((b) => ({ ...b })),
  delay: s.delay,
  delayBypass: s.delayBypass,
  phase: s.phase,
  outputLevel: s.outputLevel,
  hpf: s.hpf ? { ...s.hpf } : null,
  lpf: s.lpf ? { ...s.lpf } : null,
  eqsBypass: s.eqsBypass,
  xoverBypass: s.xoverBypass,
  xoverBypassDirections: {
    lpf: s.xoverBypass || (s.lpf?.bypass ?? false),
    hpf: s.xoverBypass || (s.hpf?.bypass ?? false),
  },
  muted: s.mute,
});

export function qzCaptureDsp(engine: DSP): CaptureDsp {
  const write = new QzTuningWritePort(engine);
  const device = qzMeasurementPort(engine);
  // the sources heard before a head-unit run decide which one it pins
  trackDigitalSources(engine);
  const binding = (): DeviceBinding | null => {
    const s = write.deviceState();
    if (!s || !s.connected) return null;
    return {
      model: s.model,
      deviceId: s.deviceId,
      nodeId: s.nodeId,
      serialNumber: s.serialNumber,
      presetSlot: s.selectedPreset,
      connectionGeneration: s.connectionGeneration,
    };
  };
  const getOutputChannel = (channel: number): CaptureOutputState | null => {
    const o = engine.getOutputChannel(channel);
    if (!o) return null;
    const paired = o.bridged !== BridgeMode.None;
    return {
      channelIndex: channel,
      label: o.label || null,
      speakerType: o.speakerType,
      outputLevel: o.outputLevel,
      mute: o.mute,
      phase: o.phase === 180 ? 180 : 0,
      delay: o.delay,
      delayBypass: o.delayBypass,
      xoverBypass: o.xoverBypass,
      eqsBypass: o.eqsBypass,
      hpf: { ...o.hpf },
      lpf: { ...o.lpf },
      eqBands: o.eqBands.map((b) => ({ freq: b.freq, gain: b.gain, q: b.q, mode: String(b.mode) })),
      bridgedPartner: paired ? (o.bridged === BridgeMode.First ? channel + 1 : channel - 1) : null,
      bridgedSecond: o.bridged === BridgeMode.Second,
    };
  };
  /** The bypass directions follow each filter's own bypass flag unless the whole crossover is bypassed. */
  const directionsOf = (channel: number, xoverBypass: boolean) => {
    const o = engine.getOutputChannel(channel);
    return { lpf: xoverBypass || !!o?.lpf.bypass, hpf: xoverBypass || !!o?.hpf.bypass };
  };

  return {
    device,
    binding,
    outputCount: () => engine.visibleOutputCount,
    getOutputChannel,
    setOutputHPF: (c, f) => write.setOutputHPF(c, { ...f }),
    setOutputLPF: (c, f) => write.setOutputLPF(c, { ...f }),
    setOutputPhase: (c, p) => write.setOutputPhase(c, p),
    setOutputProcessingBypassesPreservingMask: (c, parts, slot) =>
      write.setOutputProcessingBypassesPreservingMask(
        c,
        { ...parts, xoverBypassDirections: directionsOf(c, parts.xoverBypass) },
        slot,
      ),
    runWriteGroup: (label, build) => write.runWriteGroup(label, build),
    enqueueTargetBindingGuard: (b) =>
      write.enqueueTargetBindingGuard({
        model: b.model as number | null,
        serialNumber: b.serialNumber,
        presetSlot: b.presetSlot,
      }),
    digitalInput: () => {
      const s = engine.getState();
      return {
        active: digitalSourceName(s.activeDigitalInput),
        force: digitalSourceName(s.digitalForce),
        priority: digitalSourceName(s.digitalPriority),
      };
    },
    async pinDigitalInput() {
      const pin = await pinDigitalSource(engine);
      if (pin.pinned) return { pinned: true, input: digitalSourceName(pin.source), reason: pin.reason };
      return {
        pinned: false,
        reason: pin.reason,
        input: pin.source === undefined ? null : digitalSourceName(pin.source),
      };
    },
    releaseDigitalInput: () => unpinDigitalSource(engine),
    measurementProtection: (channel, driverSizeId) => {
      const o = engine.getOutputChannel(channel);
      return measurementProtection(o?.speakerType ?? 'NotConnected', driverSizeId);
    },
    prepareOutputsForMeasurement: (driverSizes, b) =>
      engine.prepareOutputsForMeasurement(driverSizes, {
        model: typeof b.model === 'number' ? b.model : undefined,
        serial: b.serialNumber ? Number(b.serialNumber) : undefined,
        slot: b.presetSlot ?? undefined,
      }),
    async restoreOutputs(states, b) {
      const snapshots = states.map(snapshotOf);
      await write.runWriteGroup('Restore outputs after measurement', () => {
        write.enqueueTargetBindingGuard({
          model: b.model as number | null,
          serialNumber: b.serialNumber,
          presetSlot: b.presetSlot,
        });
        for (const s of snapshots) writeSnapshot(write, s, b as never);
      });
      const channels = snapshots.map((s) => s.channelIndex);
      const read = await readOutputProcessing(write, channels, b.presetSlot ?? undefined);
      for (const s of snapshots) {
        const r = read.get(s.channelIndex);
        const intent = {
          channelIndex: s.channelIndex,
          delaySamples: s.delay,
          polarityInverted: s.phase === 180,
          gainDb: s.outputLevel,
          hpf: s.hpf ?? undefined,
          lpf: s.lpf ?? undefined,
          xoverBypass: s.xoverBypass,
          xoverBypassDirections: s.xoverBypassDirections,
        };
        if (!r || !processingMatches(r, intent))
          throw new OutputRestoreError('app.qz.errors.capture.outputRestore', { output: s.channelIndex + 1 });
        const eq = await readOutputEqSnapshot(device, s.channelIndex, b.presetSlot ?? 0);
        const expected = {
          ...eq,
          eqsBypass: s.eqsBypass,
          slots: eq.slots.map((slot, i) => ({ ...slot, ...s.eqBands[i] })),
        };
        if (!eqSnapshotsMatch(eq, expected as typeof eq))
          throw new OutputRestoreError('app.qz.errors.capture.eqRestore', { output: s.channelIndex + 1 });
      }
    },
  };
}
