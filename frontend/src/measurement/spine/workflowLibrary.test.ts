import { describe, expect, it } from 'vitest';
import { addNode, connectNodes, deleteNode, duplicateNode, setNodeConfig } from './graphEditing';
import { linearGraph, normalizeRecipe, walkRecipe, type RecipeGraph } from './recipes';
import { createMeasurementRun } from './run';
import {
  createTargetCurveStore,
  installTargetCurveStore,
  memoryTargetCurveLibrary,
  parseTargetCurveText,
  TARGET_CURVES_KEY,
} from './targetCurves';
import { createWorkflowLibrary, LEGACY_RECIPE_KEY, WORKFLOW_LIBRARY_KEY } from './workflowLibrary';

function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
    map,
  };
}

let tick = 0;
const ids = { now: () => 1_700_000_000_000 + tick++, random: () => 0.5 };

describe('graph editing', () => {
  const g = linearGraph(['sweep', 'impulse', 'write-timing'])!;

  it('labels both edges when a node gains its second way out, and refuses a third', () => {
    const withPhase = addNode(g, 'phase', 500, 200);
    const forked = connectNodes(withPhase, 'n1', 'n4');
    expect(forked.edges.filter((e) => e.from === 'n1').map((e) => e.label)).toEqual([
      'rtaSuite.pipeline.stage.impulse',
      'rtaSuite.pipeline.stage.phase',
    ]);
    expect(walkRecipe(forked).pendingChoice?.options.map((o) => o.to)).toEqual(['n2', 'n4']);
    const third = connectNodes(addNode(forked, 'eq', 0, 0), 'n1', 'n5');
    expect(third.edges).toHaveLength(forked.edges.length + 0);
    expect(connectNodes(forked, 'n1', 'n1')).toBe(forked);
    expect(connectNodes(forked, 'n1', 'n2')).toBe(forked);
  });

  it('labels the back edge of a loop "again" and its way on "leave"', () => {
    let loop: RecipeGraph = addNode(linearGraph(['spatial', 'eq'])!, 'loop', 400, 72);
    loop = connectNodes(loop, 'n2', 'n3');
    loop = connectNodes(addNode(loop, 'sweep', 600, 72), 'n3', 'n1');
    loop = connectNodes(loop, 'n3', 'n4');
    expect(loop.edges.filter((e) => e.from === 'n3').map((e) => [e.to, e.label])).toEqual([
      ['n1', 'rtaSuite.guided.loopAgain'],
      ['n4', 'rtaSuite.guided.loopLeave'],
    ]);
  });

  it('moves the start off a deleted node, copies configs and drops an emptied config', () => {
    const deleted = deleteNode(g, 'n1');
    expect(deleted.start).toBe('n2');
    expect(deleted.edges.map((e) => e.id)).toEqual(['e2']);
    const configured = setNodeConfig(g, 'n1', { levelDbfs: -9 });
    expect(configured.nodes[0].config).toEqual({ levelDbfs: -12 });
    const copy = duplicateNode(configured, 'n1');
    expect(copy.nodes[3]).toEqual({ id: 'n4', stageId: 'sweep', x: 72, y: 108, config: { levelDbfs: -12 } });
    expect(setNodeConfig(configured, 'n1', { levelDbfs: 'loud' }).nodes[0].config).toBeUndefined();
    expect(g.nodes).toHaveLength(3);
  });
});

describe('workflow library', () => {
  it('saves an edited built-in as a user copy, persists it and keeps the active recipe under the old key', () => {
    const storage = memoryStorage();
    const lib = createWorkflowLibrary({ storage, ...ids });
    expect(lib.view().active.id).toBe('production-workshop');
    const edited = { ...lib.view().active.recipe, stages: ['speakers', 'spatial', 'eq', 'write-eq'], graph: null };
    const saved = lib.saveCurrent(edited);
    expect(saved).toMatchObject({ builtin: false, name: 'Production · workshop copy' });
    expect(saved.id).toMatch(/^wf-[0-9a-z]+-[0-9a-z]{6}$/);
    expect(JSON.parse(storage.map.get(WORKFLOW_LIBRARY_KEY)!)).toMatchObject({ version: 1, activeId: saved.id });
    expect(JSON.parse(storage.map.get(LEGACY_RECIPE_KEY)!).stages).toEqual(saved.recipe.stages);
    // a second save replaces the active user workflow
    lib.saveCurrent({ ...edited, stages: ['speakers', 'spatial'] });
    expect(lib.view().userWorkflows).toHaveLength(1);
    // the unchanged built-in selects the built-in
    expect(lib.saveCurrent({ recipeId: 'phase-focus' }).id).toBe('phase-focus');
    // a new library reads what was stored
    const again = createWorkflowLibrary({ storage, ...ids });
    expect(again.view().activeId).toBe('phase-focus');
    expect(again.view().userWorkflows.map((w) => w.recipe.stages)).toEqual([['speakers', 'spatial']]);
  });

  it('reads the single recipe of older releases as the one user workflow', () => {
    const storage = memoryStorage({
      [LEGACY_RECIPE_KEY]: JSON.stringify({ recipeId: 'mine', label: 'Mine', stages: ['spatial', 'eq'] }),
    });
    const view = createWorkflowLibrary({ storage, ...ids }).view();
    expect(view.userWorkflows.map((w) => [w.id, w.name])).toEqual([['mine', 'Mine']]);
    expect(view.activeId).toBe('mine');
  });

  it('imports a list of two recipes and activates the first; refuses a file without any', () => {
    const lib = createWorkflowLibrary({ storage: memoryStorage(), ...ids });
    const added = lib.importWorkflows(
      JSON.stringify([
        { label: 'A', stages: ['sweep'] },
        { name: 'B', stages: ['spatial', 'eq'] },
      ]),
    );
    expect(added.map((w) => w.name)).toEqual(['A', 'B']);
    expect(lib.view().activeId).toBe(added[0].id);
    for (const bad of ['{not json', '42', JSON.stringify({ workflows: [{ name: 'empty' }] })]) {
      expect(() => lib.importWorkflows(bad)).toThrow(
        expect.objectContaining({ code: 'invalid-file', message: 'The file contains no valid workflow' }),
      );
    }
  });

  it('round-trips an export and gives imported duplicates their own ids', () => {
    const lib = createWorkflowLibrary({ storage: memoryStorage(), ...ids });
    const w = lib.create('Mine', { stages: ['spatial', 'eq', 'write-eq'] });
    const file = lib.exportWorkflows([w.id]);
    expect(file).toMatchObject({
      kind: 'zuno.rta.workflowLibrary',
      version: 1,
      workflows: [{ id: w.id, name: 'Mine', label: 'Mine' }],
    });
    const [copy] = lib.importWorkflows(JSON.parse(JSON.stringify(file)));
    expect(copy.id).not.toBe(w.id);
    expect(copy.recipe.stages).toEqual(w.recipe.stages);
  });

  it('never deletes a built-in; deleting the active one activates the last user workflow', () => {
    const lib = createWorkflowLibrary({ storage: memoryStorage(), ...ids });
    lib.delete('production-workshop');
    expect(lib.view().builtinWorkflows).toHaveLength(5);
    const a = lib.create('A', { stages: ['sweep'] });
    const b = lib.create('B', { stages: ['spatial'] });
    lib.select(a.id);
    lib.delete(a.id);
    expect(lib.view().activeId).toBe(b.id);
    lib.rename('phase-focus', 'My phase');
    expect(lib.view().active).toMatchObject({ name: 'My phase', builtin: false });
    expect(lib.view().active.recipe.stages).toEqual(normalizeRecipe({ recipeId: 'phase-focus' }).stages);
  });
});

describe('target curves', () => {
  it.each([
    ['20;80,5', [{ freq: 20, db: 80.5 }]],
    [
      '* comment\nFreq(Hz) SPL(dB)\n1000\t-1.5\n100 3\n100 9\n',
      [
        { freq: 100, db: 3 },
        { freq: 1000, db: -1.5 },
      ],
    ],
    ['# x\r\n// y\r\n0 5\r\n50,2, 1,5\r\n', [{ freq: 50.2, db: 1.5 }]],
  ])('parses %j', (text, expected) => {
    expect(parseTargetCurveText(text)).toEqual(expected);
  });

  it('keeps the last 24, registers them, and lets a run resolve its target by id', () => {
    const storage = memoryStorage();
    const library = memoryTargetCurveLibrary();
    library.register({ id: 'harman', label: 'Harman', points: [] });
    let t = 0;
    const store = createTargetCurveStore({ storage, library, now: () => (t += 1000) });
    for (let i = 0; i < 25; i += 1)
      store.save({
        name: ` c${i} `,
        points: [
          { freq: 20, db: i },
          { freq: 20000, db: 0 },
        ],
      });
    const list = store.list().filter((c) => c.source === 'custom');
    expect(list).toHaveLength(24);
    // the evicted curve stays in the library for this session, the built-ins are never listed here
    expect(
      store
        .list()
        .map((c) => c.name)
        .slice(24),
    ).toEqual(['c0']);
    expect(list[0].name).toBe('c1');
    expect(JSON.parse(storage.map.get(TARGET_CURVES_KEY)!)).toHaveLength(24);
    expect(() => store.save({ points: [{ freq: 20, db: 0 }] })).toThrow('A target curve needs at least two points');
    installTargetCurveStore(store, library);
    const run = createMeasurementRun('r1', [{ id: 'out-1', outputs: [0], role: 'tweeter', speakerType: 'TweeterFL' }], {
      targetCurveId: list[3].id,
    });
    expect(run.draft.targetCurveSnapshot).toMatchObject({ id: list[3].id, label: 'c4' });
  });
});
