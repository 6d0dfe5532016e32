/** The QZ routing matrix (full matrix, 0 … 100) and the RTA routing. */
import type { QzEngineEventName } from '@/devices/zuno/qz/dspEngine/events';
import { DeviceRole, InputType, getModelSpec } from '@/catalog';
import {
  type FixedRoutingOutput,
  type RoutingColumnType,
  type RoutingModel,
  type RtaModel,
  PendingWrite,
} from '@/models';
import { ANALOG_INPUT_COUNT, genericInputLabel, inputAvailable, slaveA2bInputs } from './channels';
import { onEvents, qzWrite, type QzEngine } from './common';

const ROUTING_EVENTS: readonly QzEngineEventName[] = [
  'routingWeight',
  'routingReset',
  'stateLoaded',
  'connected',
  'presetReplaced',
];

/** The matrix columns shown: available inputs, the A2B inputs of a slave, and columns without an input channel. */
export function visibleInputIndices(engine: QzEngine): number[] {
  const s = engine.getState();
  const columns = s.routingMatrix[0]?.length ?? s.inputChannels.length;
  const a2b = slaveA2bInputs(s);
  const out: number[] = [];
  for (let i = 0; i < columns; i++) {
    if (i >= s.inputChannels.length || a2b.has(i) || inputAvailable(s, i)) out.push(i);
  }
  return out;
}

export function createRoutingModel(engine: QzEngine): RoutingModel {
  const state = () => engine.getState();
  const columnCount = () => state().routingMatrix[0]?.length ?? state().inputChannels.length;
  return {
    shape: 'full-matrix',
    get outputCount() {
      return engine.visibleOutputCount;
    },
    get inputCount() {
      return columnCount();
    },
    get inputIndices() {
      return visibleInputIndices(engine);
    },
    get colLabels() {
      return Array.from({ length: columnCount() }, (_, i) => genericInputLabel(state(), i));
    },
    get colTypes(): RoutingColumnType[] {
      const a2b = slaveA2bInputs(state());
      return Array.from({ length: columnCount() }, (_, i) => {
        if (a2b.has(i)) return 'a2b';
        const ch = state().inputChannels[i];
        const digital = ch ? ch.inputType === InputType.Digital : i >= ANALOG_INPUT_COUNT;
        return digital ? 'digital' : 'analog';
      });
    },
    get fixedOutputs(): FixedRoutingOutput[] | undefined {
      const s = state();
      if (s.role !== DeviceRole.Slave) return undefined;
      const a2b = getModelSpec(s.model).a2b;
      if (!a2b) return [];
      return a2b.outputIndices.map((_, k) => ({
        id: `a2b-out-${k}`,
        label: k % 2 === 0 ? 'A2B OUT L' : 'A2B OUT R',
        sourceInput: a2b.inputIndices[k] ?? a2b.inputIndices[0],
      }));
    },
    getMatrix: () => state().routingMatrix.slice(0, engine.visibleOutputCount),
    setWeight(output, input, weight) {
      if (!Number.isInteger(output) || output < 0 || output >= engine.visibleOutputCount)
        return PendingWrite.notMade('unsupported', `No output ${output + 1} in the routing`);
      return qzWrite(engine, `routing:${output}:${input}`, () => engine.setRoutingWeight(output, input, weight));
    },
    reset: () => engine.resetRouting(),
    subscribe: (listener) => onEvents(engine, ROUTING_EVENTS, () => listener()),
  };
}

export function createRtaModel(engine: QzEngine): RtaModel {
  const generation = () => engine.getState().connectionGeneration;
  // The link whose device state is loaded; a reconnect raises the generation before its load ends.
  let loaded = generation();
  const waiting = new Set<() => void>();
  engine.on('stateLoaded', () => {
    loaded = generation();
    for (const listener of [...waiting]) {
      waiting.delete(listener);
      listener();
    }
  });
  return {
    available: () => engine.getController() !== null,
    // Resolves once the amplifier took the route and reads it back; a refused route fails.
    setRouting: (source, left, right) => engine.setRTARoutingAsync(source, left, right),
    readRouting: async () => {
      const r = await engine.getRTARouting();
      return { source: r.source, left: r.leftCh, right: r.rightCh };
    },
    link: () => ({ serial: String(engine.serialNumber), generation: generation(), up: engine.connected }),
    whenLoaded(listener) {
      if (engine.connected && loaded === generation()) {
        listener();
        return () => undefined;
      }
      waiting.add(listener);
      return () => waiting.delete(listener);
    },
  };
}
