import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import {
  bindingMismatch,
  createWorkspaceStore,
  normalizeFilter,
  normalizeWorkspace,
  type DeviceBinding,
} from './workspace';
import { indexedDbWorkspacePersistence, localStorageWorkspacePersistence } from './workspacePersistence';

const binding = (fields: Partial<DeviceBinding>): DeviceBinding => ({
  model: 3,
  deviceId: 1,
  nodeId: 0,
  serialNumber: '0000',
  presetSlot: 1,
  connectionGeneration: 3,
  ...fields,
});

describe('workspace store', () => {
  it('numbers a new record after the highest loaded id, plots, focuses and counts it', () => {
    const store = createWorkspaceStore();
    store.loadWorkspace('s1', { records: [{ id: 'm7', kind: 'sweep', channelIndex: 0 }], captureCounter: 7 });
    const added = store.addRecord({ kind: 'sweep', channelIndex: 1 });
    const { workspace } = store.getState();
    expect(added.id).toBe('m8');
    expect(workspace).toMatchObject({ focusedId: 'm8', captureCounter: 8 });
    expect(workspace.plotted).toContain('m8');
  });

  it('removing the phase reference clears it from every tool and binding', () => {
    const store = createWorkspaceStore();
    store.loadWorkspace('s', {
      records: [{ id: 'm1' }, { id: 'm2' }],
      phaseAlign: { referenceId: 'm1', memberIds: ['m1', 'm2'], crossoverSearch: { secondHighId: 'm1' } },
      recipeBindings: { n1: ['m1'], n2: ['m1', 'm2'], n3: ['m9'] },
    });
    expect(store.getState().workspace.recipeBindings).toEqual({ n1: ['m1'], n2: ['m1', 'm2'] });
    store.removeRecord('m1');
    const ws = store.getState().workspace;
    expect(ws.phaseAlign).toMatchObject({
      referenceId: null,
      memberIds: ['m2'],
      crossoverSearch: { secondHighId: null, minHz: 40 },
    });
    expect(ws.recipeBindings).toEqual({ n2: ['m2'] });
  });

  it('binds a recipe node to stored records only, and forgets an emptied binding', () => {
    const store = createWorkspaceStore();
    store.loadWorkspace('s', { records: [{ id: 'm1' }, { id: 'm2' }], recipeBindings: { n1: ['m1'] } });
    store.setRecipeBinding('n2', ['m2', 'm9', 'm2']);
    expect(store.getState().workspace.recipeBindings).toEqual({ n1: ['m1'], n2: ['m2'] });
    store.setRecipeBinding('n1', ['m2']);
    store.setRecipeBinding('n2', ['m9']);
    expect(store.getState().workspace.recipeBindings).toEqual({ n1: ['m2'] });
  });

  it('ignores a load of the current session and counts every change', () => {
    const store = createWorkspaceStore();
    const seen: number[] = [];
    store.subscribe((s) => seen.push(s.revision));
    store.loadWorkspace('s1', {});
    store.loadWorkspace('s1', { notes: 'other' });
    store.setAxes('spl', { yMin: -60 });
    expect(seen).toEqual([1, 2]);
    expect(store.getState().workspace.display.axes).toMatchObject({
      spl: { yMin: -60, yMax: 15 },
      phase: { yMin: -180 },
    });
  });

  it('clamps filters', () => {
    expect(normalizeFilter({ mode: 'Notch', gain: 6, freq: 10, q: 20 })).toMatchObject({
      mode: 'Notch',
      gain: 0,
      freq: 20,
      q: 15,
    });
    expect(normalizeFilter({ mode: 'Weird', gain: -30.04 })).toMatchObject({
      mode: 'Parametric',
      gain: -24,
      freq: 1000,
      q: 1,
    });
  });

  it.each([
    [binding({}), binding({ connectionGeneration: 4 }), 'connection generation'],
    [binding({ serialNumber: 'AB12' }), binding({ serialNumber: 'AB12', connectionGeneration: 4 }), null],
    [binding({}), null, 'connection'],
    [binding({ model: 2 }), binding({}), 'model'],
    [binding({ presetSlot: 2 }), binding({}), 'preset'],
  ])('binding %j against %j gives %s', (expected, current, result) => {
    expect(bindingMismatch(expected, current)).toBe(result);
  });

  it('keeps the display defaults under a partial stored document', () => {
    const ws = normalizeWorkspace({ display: { view: 'phase', axes: { etc: { yMin: -80 } } } });
    expect(ws.display).toMatchObject({ view: 'phase', smoothing: '1/6' });
    expect(ws.display.axes).toMatchObject({ etc: { yMin: -80, yMax: 3 }, spl: { xMax: 20000 } });
  });
});

describe('workspace persistence', () => {
  it.each([
    [
      'IndexedDB',
      () => {
        const factory = new IDBFactory();
        return () => indexedDbWorkspacePersistence(factory, 'ws-test');
      },
    ],
    [
      'local storage',
      () => {
        const data = new Map<string, string>();
        const storage = {
          getItem: (k: string) => data.get(k) ?? null,
          setItem: (k: string, v: string) => void data.set(k, v),
        };
        return () => localStorageWorkspacePersistence(storage);
      },
    ],
  ])('survives a restart through %s', async (_, makeBackend) => {
    const open = makeBackend();
    const first = open();
    const store = createWorkspaceStore({ persistence: first });
    store.loadWorkspace('session-a', {});
    store.addRecord({ kind: 'sweep', channelIndex: 2, magnitude: [1, 2, 3] });
    store.setView('impulse');
    await store.flush();
    (first as { close?: () => void }).close?.();

    const restarted = createWorkspaceStore({ persistence: open() });
    expect(await restarted.restore()).toBe(true);
    const { sessionId, workspace } = restarted.getState();
    expect(sessionId).toBe('session-a');
    expect(workspace.records).toEqual([{ id: 'm1', kind: 'sweep', channelIndex: 2, magnitude: [1, 2, 3] }]);
    expect(workspace.display.view).toBe('impulse');
    expect(restarted.addRecord({ kind: 'wedeln', channelIndex: 0 }).id).toBe('m2');
  });

  it('reports a failed save without losing the state in memory', async () => {
    const errors: unknown[] = [];
    const store = createWorkspaceStore({
      persistence: { load: async () => null, save: async () => Promise.reject(new Error('disk full')) },
      onPersistError: (e) => errors.push(e),
    });
    store.setView('phase');
    await store.flush();
    expect(errors).toHaveLength(1);
    expect(store.getState().workspace.display.view).toBe('phase');
  });
});
