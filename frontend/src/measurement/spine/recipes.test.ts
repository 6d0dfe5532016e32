import { i18n } from '@/i18n';
import { describe, expect, it } from 'vitest';
import {
  buildRunDraft,
  edgeLabelKey,
  recipeById,
  builtinRecipes,
  graphSignature,
  normalizeRecipe,
  validateRecipe,
  walkRecipe,
  type RecipeGraph,
} from './recipes';

const codes = (input: unknown) => validateRecipe(input).errors.map((e) => `${e.code}@${e.index}`);

describe('recipes', () => {
  it('normalises legacy stages and puts a crossover write before the timing write', () => {
    const recipe = normalizeRecipe({ stages: ['manual-sweep', 'apply-timing'] });
    expect(recipe.stages).toEqual(['sweep', 'write-crossover', 'write-timing']);
    expect(recipe.graph?.nodes.find((n) => n.stageId === 'write-crossover')?.id).toBe('nXo1');
    const graph = normalizeRecipe({
      graph: {
        nodes: [
          { id: 'a', type: 'manual-sweep' },
          { id: 'b', stageId: 'eq' },
        ],
        edges: [{ from: 'a', to: 'b' }],
      },
    }).graph!;
    expect(graph.nodes[0]).toMatchObject({ stageId: 'sweep', config: { wait: true }, x: 36, y: 72 });
    expect(graph.edges[0].id).toBe('e1');
  });

  it('keeps the five built-ins as they are and gives an edited one its own identity', () => {
    expect(builtinRecipes().map((r) => r.recipeId)).toEqual([
      'production-workshop',
      'workshop-impulse',
      'phase-focus',
      'eq-timing-loops',
      'impulse-or-phase',
    ]);
    for (const recipe of builtinRecipes()) expect(normalizeRecipe(recipe).recipeId).toBe(recipe.recipeId);
    const builtin = normalizeRecipe({ recipeId: 'impulse-or-phase' });
    const rewired: RecipeGraph = {
      ...builtin.graph!,
      edges: builtin.graph!.edges.map((e) => (e.id === 'e6' ? { ...e, label: 'Direkt' } : e)),
    };
    const edited = normalizeRecipe({ ...builtin, graph: rewired });
    expect(graphSignature(edited.graph)).not.toBe(graphSignature(builtin.graph));
    expect(edited.recipeId).not.toBe('impulse-or-phase');
  });

  it('walks the impulse-or-phase fork: first option, or a pending xor choice at n6', () => {
    const graph = normalizeRecipe({ recipeId: 'impulse-or-phase' }).graph;
    expect(walkRecipe(graph, {}, true).stages.slice(12, 14)).toEqual(['sweep', 'impulse']);
    const pending = walkRecipe(graph, {}, false);
    expect(pending.complete).toBe(false);
    expect(pending.pendingChoice).toMatchObject({ nodeId: 'n6', kind: 'xor' });
    expect(pending.pendingChoice!.options.map((o) => o.label)).toEqual(['Impuls', 'Phase']);
    expect(walkRecipe(graph, { n6: 'e7' }).stages).toContain('stage-focus');
  });

  it('asks at a manual loop on its first and second visit and leaves on the third', () => {
    const graph = normalizeRecipe({
      graph: {
        start: 'n1',
        nodes: [
          { id: 'n1', stageId: 'spatial' },
          { id: 'n2', stageId: 'loop', config: { loopCount: 3, loopAdvance: 'manual' } },
          { id: 'n3', stageId: 'eq' },
        ],
        edges: [
          { id: 'e1', from: 'n1', to: 'n2' },
          { id: 'e2', from: 'n2', to: 'n1' },
          { id: 'e3', from: 'n2', to: 'n3' },
        ],
      },
    }).graph;
    const first = walkRecipe(graph);
    expect(first.pendingChoice).toMatchObject({ kind: 'loop', choiceKey: 'n2#1' });
    expect(first.pendingChoice!.options.map((o) => o.edgeId)).toEqual(['e2', 'e3']);
    const second = walkRecipe(graph, { 'n2#1': 'e2' });
    expect(second.pendingChoice?.choiceKey).toBe('n2#2');
    const third = walkRecipe(graph, { 'n2#1': 'e2', 'n2#2': 'e2' });
    expect(third).toMatchObject({ complete: true, stages: ['spatial', 'spatial', 'spatial', 'eq'] });
  });

  it.each([
    [['use-measurement', 'impulse'], ['timing-before-freeze@1']],
    [['spatial', 'eq', 'write-eq', 'sweep'], ['missing-requirement@3']],
    [['spatial', 'spatial', 'spatial', 'spatial'], ['stage-capacity@2']],
    [[], ['empty@0']],
  ])('checks %j', (stages, expected) => {
    const found = codes({ stages });
    for (const code of expected) expect(found).toContain(code);
    if (stages.length === 4 && stages[0] === 'spatial' && stages[1] === 'spatial')
      expect(found.filter((c) => c.startsWith('stage-capacity'))).toHaveLength(1);
    if (stages[0] === 'spatial' && stages[1] === 'eq')
      expect(found.filter((c) => c.startsWith('timing-before-freeze'))).toEqual([]);
  });

  it.each([
    { lang: 'en', first: 'Path 1: “L/R match” must be followed directly by “Write EQ”', oneOf: 'one of ' },
    { lang: 'de', first: 'Pfad 1: „L/R match“ braucht direkt danach „Write EQ“', oneOf: 'eines von ' },
  ])('words the checks of a forked recipe in the UI language ($lang)', async ({ lang, first, oneOf }) => {
    await i18n.changeLanguage(lang);
    try {
      const graph = {
        start: 'n1',
        nodes: [
          { id: 'n1', stageId: 'spatial' },
          { id: 'n2', stageId: 'match-lr' },
          { id: 'n3', stageId: 'report' },
          { id: 'n4', stageId: 'write-eq' },
        ],
        edges: [
          { id: 'e1', from: 'n1', to: 'n2' },
          { id: 'e2', from: 'n2', to: 'n3' },
          { id: 'e3', from: 'n2', to: 'n4' },
        ],
      };
      const messages = validateRecipe({ graph }).errors.map((e) => e.message);
      expect(messages).toContain(first);
      expect(messages.every((m) => !/^Path \d/.test(m) || lang === 'en')).toBe(true);
      const anyOf = validateRecipe({ stages: ['write-crossover'] }).errors.map((e) => e.message);
      expect(anyOf.some((m) => m.includes(oneOf))).toBe(true);
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it('passes every built-in recipe', () => {
    for (const recipe of builtinRecipes()) expect(validateRecipe(recipe).errors.map((e) => e.code)).toEqual([]);
  });

  it('builds the run draft of a recipe', () => {
    const draft = buildRunDraft({ recipeId: 'eq-timing-loops' }, { crossover: { lpSlopes: [18, 24] } });
    expect(draft.crossover).toMatchObject({ timingStrategy: 'phase-primary', lpSlopes: [24], hpSlopes: [24] });
    expect(draft.pipelineOptions).toMatchObject({
      skipPostEqSpatial: false,
      eqPassCount: 2,
      skipVerification: false,
      verifyRefinementCount: 1,
    });
    expect(buildRunDraft({ recipeId: 'production-workshop' }).workshop).toMatchObject({ subTimingLast: true });
  });
});

describe('the labels of a fork', () => {
  it.each([
    ['en', ['Impulse', 'Phase']],
    ['de', ['Impuls', 'Phase']],
  ])('are shown in %s through the text tables', async (language, shown) => {
    const { i18n } = await import('@/i18n');
    const labels = (recipeById('impulse-or-phase').graph?.edges ?? []).flatMap((e) => (e.label ? [e.label] : []));
    const t = i18n.getFixedT(language);
    expect(labels.map((l) => t(edgeLabelKey(l)))).toEqual(shown);
  });
});
