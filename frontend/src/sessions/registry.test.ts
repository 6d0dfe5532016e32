import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import {
  createController,
  findFamilyPluginBySlug,
  getFamilyPlugins,
  modelFor,
  registerFamilyPlugin,
  requireFamilyPlugin,
  unregisterFamilyPlugin,
  type FamilyEngine,
  type FamilyEngineSection,
  type FamilyPlugin,
} from './familyPlugins';
import type { LinkConnection } from '@/platform';
import {
  addEndpoint,
  closeSession,
  currentEndpoint,
  engineOfEndpoint,
  getActiveEndpoint,
  getSession,
  openSession,
  removeEndpoint,
  resetSessionsForTests,
  sessionTransport,
  setActiveEndpoint,
  updateEndpoint,
  PLACEHOLDER_ENDPOINT_ID,
} from './registry';

const engine = (name: string) => ({ name, on: () => () => undefined });

function plugin(family: DeviceFamily, extra: Partial<FamilyEngineSection<FamilyEngine>> = {}): FamilyPlugin {
  const shared = engine(`${family}-shared`);
  return {
    key: family,
    descriptor: getFamilyDescriptor(family),
    engine: { current: () => shared, connectionEvents: ['connected'], capabilityEvents: [], semantics: {}, ...extra },
    connection: { createController: (connection) => ({ connection }) },
  };
}

const link = (name: string): LinkConnection =>
  ({ name, on: () => undefined, off: () => undefined, write: async () => undefined }) as LinkConnection;

afterEach(() => {
  resetSessionsForTests();
  for (const f of [DeviceFamily.QZ, DeviceFamily.Dravo, DeviceFamily.Morvik, DeviceFamily.Quella])
    unregisterFamilyPlugin(f);
  vi.restoreAllMocks();
});

describe('session registry', () => {
  it('refuses an endpoint for a session that is not open, with a warning and no change', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(addEndpoint('qz:nope', { role: 'master', engine: engine('m') })).toBeNull();
    expect(warn).toHaveBeenCalledWith('[session] addEndpoint: no open session qz:nope for master');
    expect(getActiveEndpoint()).toBeNull();
  });

  it('names the endpoints of a chain by role and slave index', () => {
    openSession({ sessionId: 'qz:demo:1', family: DeviceFamily.QZ, transport: 'demo', handle: 'demo:1' });
    const ids = [
      addEndpoint('qz:demo:1', { role: 'master', engine: engine('m') }),
      addEndpoint('qz:demo:1', { role: 'slave', slaveIndex: 1, engine: engine('s1') }),
      addEndpoint('qz:demo:1', { role: 'slave', slaveIndex: 2, engine: engine('s2') }),
      addEndpoint('qz:demo:1', { role: 'slave', slaveIndex: 0, engine: engine('s0') }),
    ].map((e) => e?.endpointId);
    expect(ids).toEqual(['qz:demo:1:master', 'qz:demo:1:slave-1', 'qz:demo:1:slave-2', 'qz:demo:1:slave']);
    expect(getSession('qz:demo:1')?.status).toBe('connecting');
    expect(getSession('qz:demo:1')?.endpoints).toHaveLength(4);
    // the first endpoint added became active
    expect(getActiveEndpoint()?.endpointId).toBe('qz:demo:1:master');
  });

  it('chooses the next connected and hydrated endpoint when the active session closes, or none', () => {
    openSession({ sessionId: 'a', family: DeviceFamily.QZ, transport: 'serial', handle: 'a' });
    openSession({ sessionId: 'b', family: DeviceFamily.Dravo, transport: 'serial', handle: 'b' });
    addEndpoint('a', { role: 'device', engine: engine('a'), connected: true, hydrated: true });
    addEndpoint('b', { role: 'device', engine: engine('b1'), connected: true });
    addEndpoint('b', { role: 'master', engine: engine('b2'), connected: true, hydrated: true });
    expect(getActiveEndpoint()?.endpointId).toBe('a:device');
    closeSession('a');
    expect(getActiveEndpoint()?.endpointId).toBe('b:master');
    removeEndpoint('b:master');
    expect(getActiveEndpoint()?.endpointId).toBe('b:device');
    closeSession('b');
    expect(getActiveEndpoint()).toBeNull();
    expect(currentEndpoint().endpointId).toBe(PLACEHOLDER_ENDPOINT_ID);
  });

  it('falls back to the QZ family engine for the placeholder and the active QZ engine', () => {
    registerFamilyPlugin(plugin(DeviceFamily.QZ));
    expect(currentEndpoint().displayName).toBe('Not connected');
    expect(currentEndpoint().engine).toMatchObject({ name: `${DeviceFamily.QZ}-shared` });
    openSession({ sessionId: 's', family: DeviceFamily.QZ, transport: 'serial', handle: 'h' });
    addEndpoint('s', { role: 'master', engine: engine('own') });
    expect(engineOfEndpoint(currentEndpoint(), DeviceFamily.QZ)).toMatchObject({ name: 'own' });
    setActiveEndpoint('unknown');
    expect(getActiveEndpoint()?.endpointId).toBe('s:master');
    updateEndpoint('s:master', { hydrated: true, displayName: 'QZ Grand · Master' });
    expect(getActiveEndpoint()?.displayName).toBe('QZ Grand · Master');
  });

  it('tells demo handles apart in the transport', () => {
    expect(sessionTransport('demo:qz_grand', 'serial')).toBe('demo');
    expect(sessionTransport('/dev/ttyACM0', 'serial')).toBe('serial');
  });
});

describe('family plugins', () => {
  it('lists the registered families in the fixed order and finds them by slug', () => {
    registerFamilyPlugin(plugin(DeviceFamily.Quella));
    registerFamilyPlugin(plugin(DeviceFamily.QZ));
    registerFamilyPlugin(plugin(DeviceFamily.Dravo));
    expect(getFamilyPlugins().map((p) => p.key)).toEqual([DeviceFamily.QZ, DeviceFamily.Dravo, DeviceFamily.Quella]);
    expect(findFamilyPluginBySlug(getFamilyDescriptor(DeviceFamily.Dravo).slug)?.key).toBe(DeviceFamily.Dravo);
    expect(() => requireFamilyPlugin(DeviceFamily.Morvik)).toThrow('[families] no module for family Morvik');
  });

  it('refuses a protocol version the family does not speak', () => {
    registerFamilyPlugin(plugin(DeviceFamily.QZ));
    expect(() => createController({ family: DeviceFamily.QZ, connection: link('other'), version: 2 })).toThrow(
      `No controller registered for ${getFamilyDescriptor(DeviceFamily.QZ).name} v2. Supported versions: [1].`,
    );
    const given = link('link');
    expect(createController({ family: DeviceFamily.QZ, connection: given })).toEqual({ connection: given });
  });

  it('makes each model once per engine and factory, and calls the engine functions on the record', () => {
    const make = vi.fn((e: object) => ({ of: e }));
    const p = registerFamilyPlugin(
      plugin(DeviceFamily.QZ, {
        semantics: { createGainModel: make as never },
        capabilities(this: FamilyPlugin) {
          return { key: this.key } as never;
        },
      }),
    );
    const e = engine('x');
    expect(modelFor(DeviceFamily.QZ, e, 'createGainModel')).toBe(modelFor(DeviceFamily.QZ, e, 'createGainModel'));
    expect(make).toHaveBeenCalledTimes(1);
    expect(modelFor(DeviceFamily.QZ, e, 'createEqChain')).toBeNull();
    const { capabilities } = p.engine;
    expect(capabilities?.(e)).toEqual({ key: DeviceFamily.QZ });
  });
});
