/** Names of the engine events that mark the preset edited or stay out of the trace, and the listener registry. */

export const DIRTY_EVENTS: ReadonlySet<string> = new Set([
  'outputLevel',
  'outputMute',
  'outputPhase',
  'outputDelay',
  'outputDelayGroup',
  'outputDelayBypass',
  'outputEqsBypass',
  'outputBridged',
  'outputOutputSpeakerType',
  'outputLinkType',
  'outputHPF',
  'outputLPF',
  'outputEQBand',
  'inputAttenuation',
  'inputSensitivity',
  'inputPhase',
  'inputDelay',
  'inputEqsBypass',
  'inputHPF',
  'inputLPF',
  'inputEQBand',
  'inputMute',
  'inputLinkType',
  'routingWeight',
  'routingReset',
  'masterVolume',
  'subVolume',
  'generalMuting',
  'subMuting',
  'speakerGroupLevel',
  'speakerGroupConfig',
  'speakerGroupMute',
]);

export const SILENT_EVENTS: ReadonlySet<string> = new Set(['meters', 'inputMeters', 'outputMeters']);

export type EngineListener = (payload: any) => void; // eslint-disable-line @typescript-eslint/no-explicit-any

export interface ListenerErrorLog {
  error(...args: unknown[]): void;
}

/** Listeners per event name; a throwing listener is logged and the others still run. */
export class EngineListeners {
  private readonly byName = new Map<string, Set<EngineListener>>();

  constructor(private readonly log: ListenerErrorLog) {}

  on(event: string, handler: EngineListener): () => void {
    let set = this.byName.get(event);
    if (!set) {
      set = new Set();
      this.byName.set(event, set);
    }
    set.add(handler);
    return () => this.off(event, handler);
  }

  off(event: string, handler: EngineListener): void {
    const set = this.byName.get(event);
    if (!set) return;
    set.delete(handler);
    if (set.size === 0) this.byName.delete(event);
  }

  count(event: string): number {
    return this.byName.get(event)?.size ?? 0;
  }

  dispatch(event: string, payload: unknown): void {
    const set = this.byName.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        this.log.error(`[DSP] listener for "${event}" threw (suppressed to protect the command queue):`, error);
      }
    }
  }
}
