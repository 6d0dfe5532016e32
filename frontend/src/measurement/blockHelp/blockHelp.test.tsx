// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { PIPELINE_STAGES, STAGE_GROUPS } from '@/measurement/spine/catalogue';
import BlockHelpPage from './BlockHelpPage';
import { HelpButton } from './HelpButton';
import { pairText, WriteCategory, type HelpRecord } from './model';
import { HELP_RECORDS, recordFor } from './records';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

// id, write category, and the number of pairs of what/need/get/where/how/writes/gear/tips
const REGISTRY: [string, WriteCategory, string][] = [
  ['speakers', 'none', '2/2/2/3/3/1/2/2'],
  ['eq-target', 'none', '2/2/2/3/3/1/2/2'],
  ['mic-check', 'none', '2/2/2/3/3/1/2/2'],
  ['safety', 'protection', '2/2/2/3/4/1/2/2'],
  ['preset-save', 'preset', '1/2/2/3/3/1/1/2'],
  ['spatial', 'protection', '2/3/2/4/4/1/1/2'],
  ['verify-spatial', 'protection', '1/2/1/3/2/1/1/1'],
  ['sweep', 'protection', '2/3/2/3/3/1/1/2'],
  ['verify-sweep', 'protection', '1/1/1/3/2/1/1/1'],
  ['match-lr', 'eq', '2/3/2/3/3/1/1/2'],
  ['polarity-check', 'timing', '2/3/2/3/3/1/1/2'],
  ['crossover-plan', 'none', '2/2/1/3/3/1/1/2'],
  ['write-crossover', 'crossover', '1/2/1/2/2/1/1/1'],
  ['eq', 'none', '2/2/1/3/3/1/1/2'],
  ['write-eq', 'eq', '1/2/1/2/2/1/1/1'],
  ['eq-freeze', 'eq', '1/1/1/2/1/1/1/1'],
  ['impulse', 'none', '1/2/1/2/3/1/1/2'],
  ['phase', 'none', '1/2/1/2/4/1/1/2'],
  ['find-crossover', 'none', '1/2/1/2/3/1/1/1'],
  ['sub-phase', 'none', '1/2/1/2/2/1/1/1'],
  ['write-timing', 'timing', '1/1/1/2/1/1/1/1'],
  ['preset-finish', 'preset', '1/1/1/2/1/1/1/1'],
  ['report', 'none', '1/1/1/2/1/1/1/1'],
  ['stage-focus', 'eq', '1/2/1/3/1/1/1/2'],
  ['manual-eq', 'eq', '1/2/1/2/1/1/1/1'],
  ['manual-delay', 'timing', '1/1/1/2/1/1/1/1'],
  ['manual-phase', 'none', '1/1/1/2/2/1/1/1'],
  ['listen', 'mix', '1/1/1/3/2/1/1/2'],
  ['use-measurement', 'none', '1/2/1/2/1/1/1/1'],
  ['average-measurement', 'none', '1/1/1/2/2/1/1/1'],
  ['loop', 'none', '1/1/1/2/2/1/1/1'],
];
const FIELDS = ['what', 'need', 'get', 'where', 'how', 'writesDetail', 'gear', 'tips'] as const;
const shape = (r: HelpRecord) => FIELDS.map((f) => r[f].length).join('/');

describe('block help records', () => {
  it('hold one record per stage of the catalogue, in registry order, with the stated writes and paragraph counts', () => {
    expect(HELP_RECORDS.map((r) => [r.id, r.writes, shape(r)])).toEqual(REGISTRY);
    expect(HELP_RECORDS.map((r) => r.id).sort()).toEqual(PIPELINE_STAGES.map((s) => s.id).sort());
    const pairs = HELP_RECORDS.flatMap((r) => FIELDS.flatMap((f) => r[f]));
    expect(pairs).toHaveLength(398);
    for (const pair of pairs) {
      expect(pair.en.trim()).not.toBe('');
      expect(pair.de.trim()).not.toBe('');
      expect(pair.de).not.toBe(pair.en);
    }
  });

  it('keep the sample record and the yields word for word', () => {
    expect(recordFor('write-eq')!.gear[0]!.en).toBe('DSP connection. No microphone in this block.');
    expect(recordFor('eq-freeze')!.get[0]!.en).toBe('eq-frozen token; every Sweep requires it.');
    expect(recordFor('loop')!.get[0]!.en).toBe('Multiple executions of the body. No own measurement token.');
  });

  it.each([
    ['', undefined],
    [null, undefined],
    ['nope', undefined],
    ['manual-sweep', undefined], // aliases resolve through the catalogue, not here
    ['sweep', 'sweep'],
  ])('recordFor(%s)', (id, expected) => {
    expect(recordFor(id)?.id).toBe(expected);
  });

  it.each([
    ['de', 'de'],
    ['DE-at', 'de'],
    ['de-CH', 'de'],
    ['en', 'en'],
    ['fr', 'en'],
    ['', 'en'],
    [undefined, 'en'],
  ])('a language %s reads the %s text', (language, side) => {
    expect(pairText({ en: 'en', de: 'de' }, language)).toBe(side);
  });
});

const article = () => screen.getByTestId('pipeline-help-article');
const activeEntries = () => document.querySelectorAll('.pipe-help__item.is-active');

describe('block help page', () => {
  it.each([
    ['manual-sweep', 'Sweep'],
    ['apply-timing', 'Write timing'],
  ])('opened with the alias %s shows %s', (id, title) => {
    render(<BlockHelpPage stageId={id} onClose={() => undefined} />);
    expect(article().querySelector('h2')!.textContent).toBe(title);
    expect(activeEntries()).toHaveLength(1);
  });

  it.each([[undefined], ['unknown-block']])('opened with %s shows the overview with no entry active', (id) => {
    render(<BlockHelpPage stageId={id} onClose={() => undefined} />);
    expect(article().querySelector('h2')!.textContent).toBe('How the flow works');
    expect(activeEntries()).toHaveLength(0);
  });

  it('shows the report block although no rail lists it', () => {
    render(<BlockHelpPage stageId="report" onClose={() => undefined} />);
    expect(screen.queryByTestId('pipeline-help-nav-report')).toBeNull();
    expect(article().querySelector('h2')!.textContent).toBe('Report');
    expect(article().textContent).toContain('The report view plus a PDF file');
    expect(document.querySelectorAll('[data-testid^="pipeline-help-nav-"]')).toHaveLength(
      STAGE_GROUPS.flatMap((g) => g.stages).length,
    );
  });

  it('shows every section in order with the badges of kind and writes', () => {
    render(<BlockHelpPage stageId="write-eq" onClose={() => undefined} />);
    expect([...article().querySelectorAll('h3')].map((h) => h.textContent)).toEqual([
      'What happens',
      'What you need',
      'What you get',
      'Where',
      'How it runs',
      'What is written',
      'Gear and place',
      'Watch-outs',
    ]);
    expect(article().querySelector('.pipe-help__badge--apply')!.textContent).toBe('Write');
    expect(article().querySelector('.pipe-help__badge--write-eq')!.textContent).toBe('Writes output EQ');
  });

  it('searches ids, names and summaries; a search without hits empties the list and keeps the article', () => {
    render(<BlockHelpPage stageId="sweep" onClose={() => undefined} />);
    const search = screen.getByTestId('pipeline-help-search');
    fireEvent.change(search, { target: { value: '  EQ ' } });
    const listed = [...document.querySelectorAll('[data-testid^="pipeline-help-nav-"]')].map((e) =>
      e.getAttribute('data-testid')!.replace('pipeline-help-nav-', ''),
    );
    expect(listed).toEqual(expect.arrayContaining(['eq', 'write-eq', 'eq-freeze', 'eq-target', 'manual-eq']));
    expect(listed).toContain('match-lr'); // its summary names the EQ
    expect(listed).not.toContain('sweep');
    fireEvent.change(search, { target: { value: 'zzz' } });
    expect(document.querySelectorAll('.pipe-help__group')).toHaveLength(0);
    expect(article().querySelector('h2')!.textContent).toBe('Sweep');
    fireEvent.click(screen.getByTestId('pipeline-help-search')); // nothing else changes
    fireEvent.change(search, { target: { value: '' } });
    fireEvent.click(screen.getByTestId('pipeline-help-nav-loop'));
    expect(article().querySelector('h2')!.textContent).toBe('Loop');
  });

  it('writes every paragraph in German when the language is German', async () => {
    await act(() => i18n.changeLanguage('de'));
    render(<BlockHelpPage stageId="write-eq" onClose={() => undefined} />);
    const record = recordFor('write-eq')!;
    const text = article().textContent!;
    for (const field of FIELDS)
      for (const pair of record[field]) {
        expect(text).toContain(pair.de);
        expect(text).not.toContain(pair.en);
      }
    expect(article().querySelector('h3')!.textContent).toBe('Was passiert');
  });

  it('closes on its button, on Escape (only the help, not a modal below) and on a press on the backdrop itself', () => {
    const below = vi.fn();
    document.addEventListener('keydown', below);
    const onClose = vi.fn();
    render(<BlockHelpPage onClose={onClose} />);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(below).not.toHaveBeenCalled();
    document.removeEventListener('keydown', below);
    fireEvent.mouseDown(screen.getByTestId('pipeline-help-page'));
    fireEvent.mouseDown(article());
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(document.querySelector('.pipe-help-backdrop')!);
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByTestId('pipeline-help-close'));
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});

describe('help button', () => {
  it('names its block, keeps the press from the element around it and opens the help on that block', async () => {
    const outer = vi.fn();
    render(
      <div onClick={outer} onPointerDown={outer} onMouseDown={outer}>
        <HelpButton stageId="manual-sweep" />
      </div>,
    );
    const button = screen.getByTestId('pipeline-help-open-manual-sweep');
    expect(button.getAttribute('aria-label')).toBe('Open help for Sweep');
    fireEvent.pointerDown(button);
    fireEvent.mouseDown(button);
    fireEvent.click(button);
    expect(outer).not.toHaveBeenCalled();
    expect((await screen.findByTestId('pipeline-help-article')).querySelector('h2')!.textContent).toBe('Sweep');
    fireEvent.click(screen.getByTestId('pipeline-help-close'));
    expect(screen.queryByTestId('pipeline-help-page')).toBeNull();
  });

  it('as a catalogue button opens the overview and carries its label, in German too', async () => {
    await act(() => i18n.changeLanguage('de'));
    render(<HelpButton catalog stageId="sweep" label="Hilfe" />);
    const button = screen.getByTestId('pipeline-help-open');
    expect(button.getAttribute('aria-label')).toBe('Hilfe zu allen Ablaufblöcken öffnen');
    expect(button.textContent).toContain('Hilfe');
    fireEvent.click(button);
    expect((await screen.findByTestId('pipeline-help-article')).querySelector('h2')!.textContent).toBe(
      'So funktioniert der Ablauf',
    );
  });
});
