/** The slice of an engine's state that one engine event changes, and a hook that follows it. */
import { useEffect, useReducer } from 'react';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type State = Record<string, any>;

export interface EventEngine {
  state?: State;
  getState?(): State;
  on(event: string, handler: () => void): unknown;
  off(event: string, handler: () => void): unknown;
}

const stateOf = (engine: EventEngine | null | undefined): State =>
  (engine?.getState ? engine.getState() : engine?.state) ?? {};

export function engineEventSlice(event: string, engine: EventEngine | null | undefined): State {
  const s = stateOf(engine);
  switch (event) {
    case 'connected':
      return { connected: s.connected, generation: s.connectionGeneration };
    case 'masterVolume':
      return { value: s.masterVolume };
    case 'subVolume':
      return { value: s.subVolume };
    case 'speakerGroupLevel':
      return { levels: s.speakerGroupLevel };
    case 'speakerGroupConfig':
      return { flags: s.speakerGroupConfig };
    case 'generalMuting':
      return { muted: s.generalMuting };
    case 'subMuting':
      return { muted: s.subMuting };
    case 'selectedPreset':
    case 'presetSaved':
      return { preset: s.selectedPreset };
    case 'meters':
      return { L: s.metersL, R: s.metersR };
    case 'inputMeters':
      return { values: s.inputMeters };
    case 'outputMeters':
      return { values: s.outputMeters };
    case 'status':
      return {
        temp: s.statusTemp,
        battery: s.statusBattery,
        current: s.statusCurrent,
        input: s.statusInput,
        output: s.statusOutput,
        connection: s.statusConnection,
        remote: s.remoteTrigger,
        model: s.model,
      };
    case 'inputClipping':
      return { channel: -1, clipping: false };
    case 'activeDigitalInput':
      return { source: s.activeDigitalInput };
    case 'remoteTrigger':
      return { active: s.remoteTrigger };
    case 'stateLoaded':
      return s;
    case 'needsSetup':
      return { needsSetup: s.needsSetup };
    case 'presetDirty':
      return { dirty: s.presetDirty };
    case 'slotLoading':
      return {
        loading: s.slotLoading,
        progress: s.slotLoadingProgress,
        label: s.slotLoadingLabel,
        labelParams: s.slotLoadingLabelParams,
      };
    case 'hwBusy':
      return { busy: s.hwBusy };
    case 'routingReset':
      return {};
    case 'hostClients':
      return { mask: s.hostClients };
    case 'rcState':
      return s.rc ?? {};
    default:
      return {};
  }
}

/** Re-renders on every emission of the named event of the engine and returns its slice. */
export function useEngineEvent(event: string, engine: EventEngine | null | undefined): State {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (!engine) return undefined;
    const handler = () => bump();
    engine.on(event, handler);
    return () => {
      engine.off(event, handler);
    };
  }, [event, engine]);
  return engineEventSlice(event, engine);
}
