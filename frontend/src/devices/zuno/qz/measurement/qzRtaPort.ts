/**
 * The QZ engine as the live analyzer's device port: the channel lists, the
 * built-in microphone lease, the amplifier's analyser routing, the output
 * mutes (snapshot, silence, restore through the measurement safeguards) and
 * the firmware's debug state for the signal-path diagnosis.
 */
import { SpeakerType } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { outputLabelFor } from '@/dsp';
import { i18n } from '@/i18n';
import { restoreOutputMutes, silenceOutputs, snapshotOutputMutes, type MuteSnapshot } from '@/measurement';
import type { DebugState } from '@/pages';
import { BUILT_IN_MIC, type RtaChannelEntry, type RtaDevicePort } from '@/pages';
import { qzMeasurementPort } from './qzMeasurementPort';

const CHANGE_EVENTS = ['connected', 'stateLoaded', 'outputOutputSpeakerType'] as const;

export function qzRtaPort(engine: DSP): RtaDevicePort {
  const measurement = qzMeasurementPort(engine);
  return {
    connected: () => engine.connected,
    generation: () => engine.getState().connectionGeneration ?? 0,
    subscribe(listener) {
      const offs = CHANGE_EVENTS.map((e) => engine.on(e, listener));
      return () => offs.forEach((off) => off());
    },
    channels(mode): RtaChannelEntry[] {
      const state = engine.getState();
      if (mode === 'output') {
        return state.outputChannels
          .filter((c) => c.speakerType !== SpeakerType.NotConnected)
          .map((c) => ({
            label: outputLabelFor(c.speakerType, (k) => i18n.t(k)) || c.label || `CH ${c.index + 1}`,
            value: c.index,
          }));
      }
      return [
        { label: 'ZUNO MIC', value: BUILT_IN_MIC },
        ...state.inputChannels
          .filter((c) => !c.notConnected && Number.isInteger(c.index) && c.index >= 0 && c.index <= 9)
          .map((c) => ({ label: c.label, value: c.index })),
      ];
    },
    routingSource: (mode) => (mode === 'output' ? 1 : 0),
    acquireMic: (channel) => engine.acquireMic(channel),
    setRtaRouting: (source, left, right) => engine.setRTARoutingAsync(source, left, right),
    snapshotOutputMutes: () => snapshotOutputMutes(measurement),
    silenceAllOutputs: () => silenceOutputs(measurement, true),
    restoreOutputMutes: async (snapshot) => void (await restoreOutputMutes(measurement, snapshot as MuteSnapshot)),
    diagnosisEngine: () => {
      const controller = engine.getController() as { getDebugState?: () => Promise<DebugState> } | null;
      return {
        connected: engine.connected,
        firmware: engine.firmware,
        ...(controller?.getDebugState ? { getDebugState: () => controller.getDebugState!() } : {}),
      };
    },
  };
}
