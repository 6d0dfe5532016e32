/** The draft's view of the connected amplifier, and the wizard's device line and role facts. */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { A2bMode } from '@/devices/zuno/qz/wizard/catalogues';
import type { DraftContext } from './draft';

/** The context for the role the wizard sets up (a master reserves its bus outputs). */
export function draftContextOf(engine: DSP, role: A2bMode): DraftContext {
  const spec = engine.deviceSpec;
  const state = engine.getState();
  const outCount = engine.visibleOutputCount || state.outputChannels.length || 8;
  const inCount = state.inputChannels.length || engine.inputChannelCount || 12;
  return {
    model: state.model,
    outCount,
    inCount,
    analogCount: spec.analogInputs.count,
    role,
    reserved: new Set(role === 'master' ? (spec.a2b?.outputIndices ?? []) : []),
    bridgePairs: spec.outputs.bridgeable ? spec.outputs.bridgePairs : [],
    inputs: state.inputChannels.map((c) => ({ index: c.index, inputType: String(c.inputType) })),
    busInputs: spec.a2b?.inputIndices ?? [],
  };
}

/** The start step's device line values: "—" for what is not known. */
export function deviceLine(engine: DSP): Record<string, string | number> {
  const s = engine.getState();
  const spec = engine.deviceSpec;
  const dash = (v: unknown) => (v === undefined || v === null || v === '' || v === 0 ? '—' : String(v));
  const name = ['ZUNO', spec.name].filter(Boolean).join(' ');
  return {
    model: dash(name),
    firmware: dash(s.firmware),
    serial: dash(s.serialNumber),
    outputs: engine.visibleOutputCount,
    inputs: `${spec.analogInputs.count}+${spec.digitalInputs.count}`,
  };
}
