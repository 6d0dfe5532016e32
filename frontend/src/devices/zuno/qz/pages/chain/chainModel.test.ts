import { afterEach, describe, expect, it } from 'vitest';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  registerFamilyPlugin,
  unregisterFamilyPlugin,
  type FamilyPlugin,
  type FamilySemantics,
  addEndpoint,
  openSession,
  resetSessionsForTests,
} from '@/sessions';
import { QUIET_ENGINE } from '@/sessions/testing/fakeFamily';
import {
  buildChainModel,
  chainColor,
  chainEntryLabel,
  chainInputLabel,
  chainRangeLabel,
  chainWeight,
} from './chainModel';

/** A stand-in for a QZ engine: its channel counts and its model; its models are the stubs below. */
interface StubEngine {
  outs: number;
  ins: number;
  getState(): { model: number };
  on(): () => void;
}

const stubEngine = (model: number): StubEngine => ({
  outs: 12,
  ins: 12,
  getState: () => ({ model }),
  on: () => () => undefined,
});

const asEngine = (engine: StubEngine): DSP => engine as unknown as DSP;

/** Inputs from index 10 on are digital, as on a Grand. */
const channels = (e: StubEngine) => ({
  getChannels: (kind: 'out' | 'in') =>
    Array.from({ length: kind === 'out' ? e.outs : e.ins }, (_, index) => ({
      index,
      label: kind === 'out' ? `OUT ${index + 1}` : `IN ${index + 1}`,
      enabled: true,
      subtype: kind === 'in' && index >= 10 ? 'digital' : 'analog',
    })),
});

const stub = () => ({});

function stubQzPlugin(): FamilyPlugin {
  const semantics = {
    createChannelModel: channels,
    createChannelGainModel: stub,
    createMeterModel: stub,
    createDelayModel: stub,
    createPhaseModel: stub,
    createEqChain: stub,
    createXoverModel: stub,
    createChannelLinking: stub,
    createRoutingModel: () => ({ shape: 'full-matrix', inputIndices: [1, 0, 10, 11], getMatrix: () => [[0, 70]] }),
  } as unknown as FamilySemantics;
  return {
    key: DeviceFamily.QZ,
    descriptor: getFamilyDescriptor(DeviceFamily.QZ),
    engine: { current: () => QUIET_ENGINE, connectionEvents: ['connected'], capabilityEvents: [], semantics },
    connection: { createController: stub },
  };
}

afterEach(() => {
  resetSessionsForTests();
  unregisterFamilyPlugin(DeviceFamily.QZ);
});

describe('chain model', () => {
  it('marks no A2B entry in a chain of one node', () => {
    registerFamilyPlugin(stubQzPlugin());
    openSession({ sessionId: 'c', family: DeviceFamily.QZ, transport: 'serial', handle: 'h' });
    const master = addEndpoint('c', {
      role: 'master',
      engine: asEngine(stubEngine(2)),
      connected: true,
      hydrated: true,
    });
    const model = buildChainModel([master!]);
    expect(model?.nodes.map((n) => n.tag)).toEqual(['M']);
    expect(model?.outputs.some((e) => e.a2b)).toBe(false);
    expect(model?.inputs.map((e) => e.index)).toEqual([1, 0, 10, 11]);
  });

  it('numbers and colours a master and a slave across the chain and marks the A2B channels', () => {
    registerFamilyPlugin(stubQzPlugin());
    openSession({ sessionId: 'c', family: DeviceFamily.QZ, transport: 'serial', handle: 'h' });
    const m = addEndpoint('c', { role: 'master', engine: asEngine(stubEngine(2)), connected: true, hydrated: true })!;
    const s = addEndpoint('c', {
      role: 'slave',
      slaveIndex: 1,
      engine: asEngine(stubEngine(2)),
      connected: true,
      hydrated: true,
    })!;
    const model = buildChainModel([m, s])!;
    expect(model.nodes.map((n) => n.tag)).toEqual(['M', 'S1']);
    expect(model.outputs).toHaveLength(24);
    expect(model.outputs.filter((e) => e.a2b).map((e) => e.key)).toEqual(['0:out:10', '0:out:11']);
    expect(model.inputs.filter((e) => e.a2b).map((e) => e.key)).toEqual(['1:in:10', '1:in:11']);
    expect(model.outputs[13]).toMatchObject({ position: 14, color: chainColor(13), key: '1:out:1' });
    expect(chainColor(1)).toBe('hsl(162, 68%, 56%)');
    expect(chainEntryLabel(model.outputs[13])).toBe('CH 14');
    expect(chainRangeLabel(model.outputs.slice(0, 3))).toBe('CH 1–3');
    expect(chainInputLabel(model.inputs.find((e) => e.key === '1:in:11')!)).toBe('A2B IN R');
    expect(chainInputLabel(model.inputs.find((e) => e.key === '0:in:10')!)).toBe('DIG L');
    expect(chainWeight(model.outputs[0], model.inputs[0])).toBe(70);
    expect(chainWeight(model.outputs[0], model.inputs[5])).toBeNull();
  });
});
