/**
 * The QZ engine as the measurement suite's device port: identity, the
 * engine's exclusive command runner with the mute, EQ and routing reads of
 * a strict transaction, the engine's own output mute flags, the digital
 * source and the RTA routing. An owned measurement operation restores the
 * output mutes it found, strictly and with read-back.
 */
import { EqMode } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { eqModeFromCode, eqModeToCode, encodeEqBand } from '@/devices/zuno/qz/protocol/records';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import {
  restoreOutputMutes,
  snapshotOutputMutes,
  type DeviceIdentity,
  type EqTypeCodes,
  type MeasurementController,
  type MeasurementDevicePort,
  type MuteSnapshot,
} from '@/measurement';

/** The band type codes of the QZ records, as the measurement suite reads and writes them (modes in any case). */
export const QZ_EQ_TYPES: EqTypeCodes = {
  codeOf: (mode) => eqModeToCode(Object.values(EqMode).find((m) => m.toLowerCase() === mode.toLowerCase()) ?? mode),
  modeOf: eqModeFromCode,
};

/** The strict reads and writes of one command-runner turn, on the engine's node. */
function controllerFor(engine: DSP, c: QzEngineController): MeasurementController {
  const slot = () => engine.selectedPreset;
  return {
    activePresetSlot: () => c.getActiveSlot(),
    writeOutputMuteMask: (mask, muted) => c.setOutputMuting(mask, muted),
    readOutputMutes: (s) => c.getOutputMuting(s),
    readOutputEqMasks: () => c.getOutputEQMask(slot()),
    readOutputEq: (channel) => c.getFullOutputEQ(slot(), channel),
    readOutputEqBypass: () => c.getOutputEQBypass(slot()),
    writeOutputEqBand: (channel, band, { freq, gain, q, wireType }) => {
      const bytes = encodeEqBand({ freq, gain, q, mode: EqMode.Parametric });
      bytes[5] = wireType;
      return c.setOutputEQ(slot(), 1 << channel, band, bytes);
    },
    writeOutputEqBypass: (bypasses) => c.setOutputEQBypass(slot(), bypasses),
    readRtaRouting: () => c.getRTARouting(),
  };
}

interface QzOwnedState {
  mutes: MuteSnapshot;
}

export function qzMeasurementPort(engine: DSP): MeasurementDevicePort {
  const port: MeasurementDevicePort = {
    identity(): DeviceIdentity | null {
      if (!engine.getController()) return null;
      const s = engine.getState();
      return {
        connected: s.connected,
        model: s.model,
        serial: String(s.serialNumber),
        generation: s.connectionGeneration,
        slot: s.selectedPreset,
      };
    },
    outputCount: () => engine.visibleOutputCount,
    runCommand: (label, fn) => engine.runCommandAsync(label, (c) => fn(controllerFor(engine, c))),
    eqTypes: QZ_EQ_TYPES,
    // A measurement's mutes mirror what the amplifier already holds and are put
    // back afterwards: they are not an edit of the preset.
    setLocalOutputMutes(mutes) {
      engine.applyRemote(() =>
        mutes.forEach((muted, channel) => {
          const output = engine.getOutputChannel(channel);
          if (!output) return;
          output.mute = muted;
          engine.emit('outputMute', { channel, muted });
        }),
      );
    },
    localOutputMutes() {
      if (!engine.getController()) return null;
      return engine
        .getState()
        .outputChannels.slice(0, engine.visibleOutputCount)
        .map((o) => o.mute);
    },
    writeOutputMute: (channel, muted) => engine.applyRemote(() => engine.setOutputMute(channel, muted)),
    flush: () => engine.hwFlush(),
    hardwareBarrier: () => engine.hwBarrier(),
    digitalInput: () => ({ force: engine.getState().digitalForce, priority: engine.getState().digitalPriority }),
    setDigitalInputForce: (force) => engine.setDigitalForce(force),
    setDigitalInputPriority: (priority) => engine.setDigitalPriority(priority),
    rtaRouting: () => engine.getRTARouting(),
    setRtaRouting: (r) => engine.setRTARoutingAsync(r.source, r.leftCh, r.rightCh),
    presetLoading: () => engine.store.loadsInFlight > 0,
    async snapshotState(): Promise<QzOwnedState> {
      return { mutes: await snapshotOutputMutes(port) };
    },
    async restoreState(state) {
      const owned = state as QzOwnedState | undefined;
      if (owned?.mutes) await restoreOutputMutes(port, owned.mutes);
    },
  };
  return port;
}
