/**
 * The QZ amplifier's side of the output moving measurement and Auto EQ:
 * the output as the engine holds it, the keys a measurement is bound to,
 * the capture through the host's audio with the amplifier's microphone
 * routed for the output, and the read-back mirrored into the engine.
 */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { OUTPUT_EQ_FREQS } from '@/devices/zuno/qz/dspEngine/state';
import { qzMeasurementPort } from '@/devices/zuno/qz/measurement/qzMeasurementPort';
import { outputLabelFor } from '@/dsp';
import { i18n } from '@/i18n';
import {
  pinkSpatialCapture,
  type OutputSpatialCaptureDeps,
  type SpatialMeasurementRecord,
  type SpatialOutput,
} from '@/measurement';
import type { MeasurementDevicePort } from '@/measurement';
import {
  measurementServices,
  mirroredBands,
  outputChannelSignature,
  type Measurement,
  type OutputEqStrictSnapshot,
} from '@/tuning';

/** The output's tuning, name and crossover as the engine holds them, or null when there is no such output. */
export function qzSpatialOutput(engine: DSP, channel: number): SpatialOutput | null {
  if (channel < 0 || channel >= engine.visibleOutputCount) return null;
  const o = engine.getOutputChannel(channel);
  if (!o) return null;
  const filter = (f: typeof o.hpf) => ({
    freq: f.freq,
    slope: f.slope,
    q: f.q,
    filterType: f.filterType,
    bypass: f.bypass,
  });
  return {
    speakerType: o.speakerType,
    speakerLabel: outputLabelFor(o.speakerType, (k) => i18n.t(k)) || o.label || null,
    outputLevel: o.outputLevel,
    phase: o.phase,
    delay: o.delay,
    delayBypass: o.delayBypass,
    bridged: !!o.bridged,
    linkType: o.linkType,
    delayGroup: o.delayGroup as string | number,
    xoverBypass: o.xoverBypass,
    hpf: filter(o.hpf),
    lpf: filter(o.lpf),
    eqsBypass: o.eqsBypass,
    eqBands: o.eqBands.map((b) => ({ freq: b.freq, gain: b.gain, q: b.q, mode: b.mode })),
    crossover: { hpf: filter(o.hpf), lpf: filter(o.lpf) },
  };
}

export const qzOutputSignature = (engine: DSP, channel: number): string | null => {
  const output = qzSpatialOutput(engine, channel);
  return output ? outputChannelSignature(output) : null;
};

/** The DSP and preset a parameter-page measurement belongs to. */
export function qzParameterRtaContext(engine: DSP): string {
  const s = engine.getState();
  return `qz:${String(s.model)}:${String(s.serialNumber)}:preset-${s.selectedPreset}`;
}

/** Which connection a run belongs to: a reconnect gives a new key. */
export const qzConnectionKey = (engine: DSP): string => `gen-${engine.getState().connectionGeneration}`;

/** Puts a read-back of one output's EQ into the engine and tells its listeners. */
export function mirrorOutputEq(engine: DSP, channel: number, snapshot: OutputEqStrictSnapshot): void {
  const output = engine.getOutputChannel(channel);
  if (!output) return;
  const bands = mirroredBands(snapshot, output.eqBands, OUTPUT_EQ_FREQS);
  engine.applyRemote(() => {
    output.eqsBypass = snapshot.bypass;
    engine.emit('outputEqsBypass', { channel, bypass: snapshot.bypass });
    bands.forEach((band, i) => {
      output.eqBands[i] = { ...output.eqBands[i], ...band };
      engine.emit('outputEQBand', { channel, band: i, eq: { ...output.eqBands[i] } });
    });
  });
  const masks = engine.store.outputEqMasks;
  if (masks) masks[channel] = snapshot.mask;
}

/** Everything a moving measurement of `channel` needs on this amplifier, with the window's measurement store. */
export function qzSpatialCaptureDeps(
  engine: DSP,
  channel: number,
  port: MeasurementDevicePort = qzMeasurementPort(engine),
): Omit<OutputSpatialCaptureDeps<Measurement>, 'isCancelled' | 'onState'> {
  const services = measurementServices();
  return {
    device: port,
    channel,
    contextKey: qzParameterRtaContext(engine),
    readOutput: (ch) => qzSpatialOutput(engine, ch),
    releasePassiveMonitors: () => services.stopSharedMonitor(),
    capture: pinkSpatialCapture({ audio: services.audio(), signal: services.signal() }, channel, async (output) => {
      const lease = engine.acquireMic(output);
      try {
        await lease.ready;
      } catch (error) {
        await lease.release().catch(() => undefined);
        throw error;
      }
      return lease;
    }),
    store: (record: SpatialMeasurementRecord) => services.store().add(record),
  };
}
