// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { createWorkflowLibrary } from '@/measurement';
import { PipelineEditor } from './PipelineEditor';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

function setup(stages = ['speakers', 'spatial', 'loop', 'crossover-plan']) {
  const library = createWorkflowLibrary({ storage: null });
  const own = library.create('Front/Rear tune!', { recipeId: 'custom', stages });
  const saves: { bytes: Uint8Array; path?: string }[] = [];
  render(
    <PipelineEditor
      library={library}
      save={async (bytes, options) => {
        saves.push({ bytes, path: options?.defaultPath });
        return true;
      }}
    />,
  );
  const graph = () => library.view().active.recipe.graph!;
  return { library, own, saves, graph };
}

const wire = (from: string, to: string) => {
  fireEvent.mouseDown(screen.getByTestId(`pipe-out-${from}`), { button: 0 });
  const port = screen.getByTestId(`pipe-node-${to}`).querySelector('[data-in-port]')!;
  fireEvent.mouseUp(port);
};
const key = (k: string, ctrl = false) => fireEvent.keyDown(window, { key: k, ctrlKey: ctrl });

describe('tuning-flow editor', () => {
  it('adds blocks from the palette, wires a fork, refuses a third wire and labels loop wires', () => {
    const { graph } = setup();
    expect(graph().nodes.map((n) => n.stageId)).toEqual(['speakers', 'spatial', 'loop', 'crossover-plan']);
    fireEvent.click(screen.getByTestId('pipe-chip-eq'));
    fireEvent.click(screen.getByTestId('pipe-chip-sweep'));
    expect(
      graph()
        .nodes.slice(-2)
        .map((n) => [n.id, n.x, n.y]),
    ).toEqual([
      ['n5', 36 + 4 * 214, 72],
      ['n6', 36 + 5 * 214, 72],
    ]);
    wire('n4', 'n5');
    wire('n4', 'n6');
    expect(graph().edges.filter((e) => e.from === 'n4')).toHaveLength(2);
    expect(screen.getByTestId('pipe-node-n4').className).toContain('is-fork');
    expect(screen.getByTestId('pipe-node-n4').textContent).toContain('XOR · two paths');
    wire('n4', 'n1'); // a third wire out of one block
    expect(graph().edges.filter((e) => e.from === 'n4')).toHaveLength(2);
    // the loop block: a wire back repeats, a wire on leaves
    wire('n3', 'n2');
    const labels = graph()
      .edges.filter((e) => e.from === 'n3')
      .map((e) => [e.to, e.label]);
    expect(labels).toEqual(
      expect.arrayContaining([
        ['n4', undefined],
        ['n2', 'rtaSuite.guided.loopAgain'],
      ]),
    );
    expect(screen.getByText('Again')).toBeTruthy();
    expect(screen.getByTestId('pipe-node-n3').textContent).toContain('2× · Automatic');
  });

  it('pastes nothing without a copy, pastes a deleted block, and moves the start off a deleted start', () => {
    const { graph } = setup(['spatial', 'crossover-plan']);
    key('v', true);
    expect(graph().nodes).toHaveLength(2);
    fireEvent.mouseDown(screen.getByTestId('pipe-node-n1'), { button: 0 });
    fireEvent.mouseUp(window);
    fireEvent.change(screen.getByTestId('pipe-duration'), { target: { value: '40' } });
    key('c', true);
    key('Delete');
    expect(graph().nodes.map((n) => n.id)).toEqual(['n2']);
    expect(graph().start).toBe('n2');
    key('v', true);
    const pasted = graph().nodes[1];
    expect([pasted.stageId, pasted.config?.durationS]).toEqual(['spatial', 40]);
  });

  it('edits a block in the inspector and shows the recipe check', () => {
    const { graph } = setup(['spatial', 'crossover-plan']);
    expect(screen.getByTestId('pipeline-node-inspector').textContent).toContain(
      'Click a block on the canvas to see its settings.',
    );
    fireEvent.mouseDown(screen.getByTestId('pipe-node-n2'), { button: 0 });
    fireEvent.mouseUp(window);
    const inspector = screen.getByTestId('pipeline-node-inspector');
    expect(inspector.textContent).toContain('Block #2');
    expect((screen.getByTestId('pipe-min-quality') as HTMLSelectElement).value).toBe('65');
    fireEvent.change(screen.getByTestId('pipe-min-quality'), { target: { value: '85' } });
    expect(graph().nodes[1].config).toEqual({ minimumScore: 85 });
    fireEvent.click(screen.getByTestId('pipe-node-disconnect'));
    expect(graph().edges).toEqual([]);
  });

  it('exports the workflow under a safe file name and reports a broken import, in German too', async () => {
    const { saves, library } = setup();
    await act(async () => void fireEvent.click(screen.getByTestId('pipe-export')));
    expect(saves[0].path).toBe('Front-Rear-tune-.json');
    const text = new TextDecoder().decode(saves[0].bytes);
    expect(text.endsWith('}\n')).toBe(true);
    expect(JSON.parse(text).workflows.map((w: { name: string }) => w.name)).toEqual(['Front/Rear tune!']);
    expect(text.split('\n')[1]).toMatch(/^ {2}"kind"/);
    await act(() => i18n.changeLanguage('de'));
    expect(screen.getByText('Abstimmablauf')).toBeTruthy();
    const bad = new File(['{ nope'], 'bad.json', { type: 'application/json' });
    Object.defineProperty(bad, 'text', { value: async () => '{ nope' });
    await act(async () => void fireEvent.change(screen.getByTestId('pipe-import-file'), { target: { files: [bad] } }));
    expect(screen.getByTestId('pipe-bar-error').textContent).toMatch(/^Import fehlgeschlagen: /);
    expect(library.view().userWorkflows).toHaveLength(1);
  });

  it.each([
    { lang: 'en', own: 'Export', all: 'Export all', imported: 'Imported workflows: 1', label: 'Workflow' },
    { lang: 'de', own: 'Exportieren', all: 'Alle exportieren', imported: 'Importierte Abläufe: 1', label: 'Ablauf' },
  ])('exports one or every workflow, and counts an import ($lang)', async ({ lang, own, all, imported, label }) => {
    await act(() => i18n.changeLanguage(lang));
    const { library, saves, own: mine } = setup();
    expect(screen.getByTestId('pipe-export').textContent).toBe(own);
    expect(screen.getByLabelText(label, { selector: 'select' })).toBe(screen.getByTestId('pipe-select'));
    const doc = JSON.stringify(library.exportWorkflows([mine.id]));
    act(() => library.select(library.view().workflows.find((w) => w.builtin)!.id));
    expect(screen.getByTestId('pipe-export').textContent).toBe(all);
    await act(async () => void fireEvent.click(screen.getByTestId('pipe-export')));
    const exported = JSON.parse(new TextDecoder().decode(saves[0].bytes)) as { workflows: { name: string }[] };
    expect(exported.workflows.length).toBeGreaterThan(1);
    expect(exported.workflows.map((w) => w.name)).toContain('Front/Rear tune!');
    const file = new File([doc], 'flows.json', { type: 'application/json' });
    Object.defineProperty(file, 'text', { value: async () => doc });
    await act(async () => void fireEvent.change(screen.getByTestId('pipe-import-file'), { target: { files: [file] } }));
    expect(screen.getByTestId('pipe-bar-notice').textContent).toBe(imported);
    expect(library.view().userWorkflows).toHaveLength(2);
  });

  it.each([
    {
      lang: 'en',
      stages: ['spatial', 'crossover-plan'],
      node: 'n2',
      texts: ['Crossover and phase', 'High-pass slopes', 'only 24 dB'],
    },
    { lang: 'de', stages: ['spatial', 'crossover-plan'], node: 'n1', texts: ['Aufnahme'] },
    {
      lang: 'en',
      stages: ['spatial', 'loop', 'crossover-plan'],
      node: 'n2',
      texts: ['Loop', 'Repeats the blocks inside the loop.'],
    },
    {
      lang: 'de',
      stages: ['spatial', 'preset-save'],
      node: 'n2',
      texts: ['Preset zurücklegen'],
    },
    {
      lang: 'en',
      stages: ['spatial', 'preset-finish'],
      node: 'n2',
      texts: ['At the end, keep the new result or go back to the preset set aside at the start.'],
    },
  ])('heads the inspector sections of $stages.1 block $node ($lang)', async ({ lang, stages, node, texts }) => {
    await act(() => i18n.changeLanguage(lang));
    setup(stages);
    fireEvent.mouseDown(screen.getByTestId(`pipe-node-${node}`), { button: 0 });
    fireEvent.mouseUp(window);
    const inspector = screen.getByTestId('pipeline-node-inspector').textContent!;
    for (const text of texts) expect(inspector).toContain(text);
  });

  it('opens the block help from a rail entry without adding the block, and from the bar and the inspector', async () => {
    const { graph } = setup();
    const before = graph().nodes.length;
    fireEvent.click(screen.getByTestId('pipeline-rail-help-sweep'));
    const article = await screen.findByTestId('pipeline-help-article');
    expect(article.querySelector('h2')!.textContent).toBe('Sweep');
    expect(graph().nodes).toHaveLength(before);
    fireEvent.click(screen.getByTestId('pipeline-help-close'));
    fireEvent.click(screen.getByTestId('pipeline-help-open'));
    expect((await screen.findByTestId('pipeline-help-article')).querySelector('h2')!.textContent).toBe(
      'How the flow works',
    );
    fireEvent.click(screen.getByTestId('pipeline-help-close'));
    fireEvent.mouseDown(screen.getByTestId('pipe-node-n2'), { button: 0 });
    fireEvent.mouseUp(window);
    fireEvent.click(within(screen.getByTestId('pipeline-node-inspector')).getByTestId('pipeline-help-open-spatial'));
    expect((await screen.findByTestId('pipeline-help-article')).querySelector('h2')!.textContent).toBe(
      'Spatial average',
    );
  });

  it('offers the right-click menu on blocks, wires and the board', () => {
    const { graph } = setup(['spatial', 'crossover-plan']);
    fireEvent.contextMenu(screen.getByTestId('pipe-board'));
    expect((screen.getByTestId('pipe-menu-paste') as HTMLButtonElement).disabled).toBe(true);
    key('Escape');
    expect(screen.queryByTestId('pipeline-context-menu')).toBeNull();
    fireEvent.contextMenu(screen.getByTestId('pipe-node-n1'));
    const items = within(screen.getByTestId('pipeline-context-menu'))
      .getAllByRole('menuitem')
      .map((b) => b.textContent);
    // the start block offers no "Set as start"; its wire allows "Remove wires"
    expect(items).toEqual(['Copy', 'Duplicate', 'Remove wires', 'Delete']);
    expect(screen.getByTestId('pipe-menu-help').textContent).toContain('Help');
    fireEvent.click(screen.getByTestId('pipe-menu-duplicate'));
    const copy = graph().nodes[2];
    expect([copy.stageId, copy.x - graph().nodes[0].x, copy.y - graph().nodes[0].y]).toEqual(['spatial', 36, 36]);
    fireEvent.contextMenu(screen.getByTestId('pipe-node-n2'));
    fireEvent.click(screen.getByTestId('pipe-menu-copy'));
    fireEvent.contextMenu(screen.getByTestId('pipe-board'));
    fireEvent.click(screen.getByTestId('pipe-menu-paste'));
    expect(graph().nodes.at(-1)!.stageId).toBe('crossover-plan');
    fireEvent.contextMenu(screen.getByTestId('pipe-node-n2'));
    fireEvent.click(screen.getByTestId('pipe-menu-setStart'));
    expect(graph().start).toBe('n2');
    const edge = graph().edges[0];
    fireEvent.contextMenu(screen.getByTestId(`pipe-wire-${edge.id}`));
    fireEvent.click(screen.getByTestId('pipe-menu-delete'));
    expect(graph().edges).toEqual([]);
  });

  it('keeps the edited graph as "Custom", turning only a built-in into a workflow of the user’s own', () => {
    const { library, graph } = setup(['spatial', 'crossover-plan']);
    const ownId = library.view().active.id;
    fireEvent.change(screen.getByTestId('pipe-select'), { target: { value: '__custom__' } });
    expect(library.view().active.id).toBe(ownId);
    const builtin = library.view().builtinWorkflows[0];
    act(() => library.select(builtin.id));
    const before = JSON.stringify(graph());
    fireEvent.change(screen.getByTestId('pipe-select'), { target: { value: '__custom__' } });
    const active = library.view().active;
    expect(active.builtin).toBe(false);
    expect(active.name).toBe(`${builtin.name} copy`);
    expect(library.view().userWorkflows).toHaveLength(2);
    expect(JSON.stringify(active.recipe.graph)).toBe(before);
  });

  it('warns about impulse timing without a polarity check', () => {
    setup(['sweep', 'impulse']);
    expect(screen.getByTestId('pipeline-warning-no-polarity-check').textContent).toContain(
      'never checks the acoustic polarity',
    );
    fireEvent.click(screen.getByTestId('pipe-chip-polarity-check'));
    expect(screen.queryByTestId('pipeline-warning-no-polarity-check')).toBeNull();
  });

  it('picks the measurement sources and the target curve in the inspector', () => {
    const { graph } = setup(['sweep', 'sweep', 'average-measurement', 'use-measurement', 'eq-target']);
    fireEvent.mouseDown(screen.getByTestId('pipe-node-n3'), { button: 0 });
    fireEvent.mouseUp(window);
    const picker = screen.getByTestId('pipe-sources');
    expect(picker.textContent).toContain('#1 · Sweep');
    expect(picker.textContent).toContain('Tick at least two sweeps or spatial averages.');
    fireEvent.click(screen.getByTestId('pipe-source-n1'));
    fireEvent.click(screen.getByTestId('pipe-source-n2'));
    expect(graph().nodes[2].config?.sources).toEqual(['n1', 'n2']);
    fireEvent.mouseDown(screen.getByTestId('pipe-node-n4'), { button: 0 });
    fireEvent.mouseUp(window);
    fireEvent.click(screen.getByTestId('pipe-source-n1'));
    fireEvent.click(screen.getByTestId('pipe-source-n2'));
    expect(graph().nodes[3].config?.sources).toEqual(['n2']);
    expect(screen.getByTestId('pipe-sources').textContent).toContain('Tick exactly one block ID.');
    fireEvent.mouseDown(screen.getByTestId('pipe-node-n5'), { button: 0 });
    fireEvent.mouseUp(window);
    fireEvent.change(screen.getByTestId('pipe-target-curve'), { target: { value: 'harman' } });
    expect(graph().nodes[4].config?.targetCurveId).toBe('harman');
  });
});
