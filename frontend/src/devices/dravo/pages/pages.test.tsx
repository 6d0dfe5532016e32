// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator, i18n, loadedTextResources } from '@/i18n';
import dravoTexts from '@/i18n/tables/dravo';
import { dravoRig, fastClock, type RigOptions } from '../testing/rig';
import { createPresetStore } from '../presets/presetStore';
import { createDeviceBackup } from '../presets/slotBackup';
import { dravoDelay, dravoEqChain } from '../adapters';
import { DravoShell, SIDEBAR, type DravoPageId } from './DravoShell';
import { MemoryRouter } from 'react-router-dom';
import { DeviceFamily } from '@/catalog';
import {
  registerFamilyPlugin,
  unregisterFamilyPlugin,
  addEndpoint,
  openSession,
  resetSessionsForTests,
  setActiveEndpoint,
} from '@/sessions';
import { dravoPlugin } from '../plugin/plugin';
import { readXoverFreqStep, XOVER_FREQ_STEP_KEY } from '@/editors';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { ENGLISH_WORDS, LITERALS, englishOnlyWords, findEnglish } from '@/testing/englishText.mjs';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
  resetSessionsForTests();
  unregisterFamilyPlugin(DeviceFamily.Dravo);
  vi.restoreAllMocks();
});

function translator(lng: 'en' | 'de') {
  const base = loadedTextResources() as Record<string, { translation: Record<string, string> }>;
  return createUiTranslator(
    lng,
    {
      en: { translation: { ...base.en.translation, ...dravoTexts.en } },
      de: { translation: { ...base.de.translation, ...dravoTexts.de } },
    },
    true,
  );
}

async function mount(lng: 'en' | 'de' = 'en', page: DravoPageId = 'output', options: RigOptions = {}) {
  const rig = await dravoRig(options);
  // The shell lives in the application frame, which reads the window's Dravo endpoint.
  registerFamilyPlugin(dravoPlugin);
  openSession({
    sessionId: 'dravo:test',
    family: DeviceFamily.Dravo,
    transport: 'serial',
    handle: 'test',
    status: 'connected',
  });
  const endpoint = addEndpoint('dravo:test', {
    role: 'device',
    displayName: 'VOLAK6',
    connected: true,
    hydrated: true,
    engine: rig.engine,
  });
  setActiveEndpoint(endpoint!.endpointId);
  const store = createPresetStore(rig.engine);
  const saved: Array<{ name: string; bytes: Uint8Array }> = [];
  const view = render(
    <MemoryRouter>
      <I18nextProvider i18n={translator(lng)}>
        <DravoShell
          engine={rig.engine}
          presetStore={store}
          backup={createDeviceBackup(rig.engine, store)}
          initialPage={page}
          saveBytes={async (bytes, name) => void saved.push({ name, bytes })}
        />
      </I18nextProvider>
    </MemoryRouter>,
  );
  return { rig, view, saved };
}

/**
 * Waits until the page shown after a click has settled: the engine reads nothing behind an overlay and no part of
 * the page is still loading. (A click switches the page at once; its reads start as it mounts.)
 */
async function settled(rig: { engine: { state: { hydrating: boolean } } }, root: HTMLElement) {
  await waitFor(
    () => {
      expect(rig.engine.state.hydrating).toBe(false);
      expect(root.querySelector('.zuno-dravo-overlay')).toBeNull();
      expect(root.textContent).not.toMatch(/Loading…|Wird geladen…/);
    },
    { timeout: 30000 },
  );
}

describe('Dravo texts', () => {
  it('every key the pages use is in both languages', () => {
    const dir = __dirname;
    const keys = new Set<string>();
    for (const file of readdirSync(dir).filter((f) => f.endsWith('.tsx') && !f.endsWith('.test.tsx'))) {
      for (const m of readFileSync(join(dir, file), 'utf8').matchAll(/t\('((?:dravo|deviceInfo)\.[^']+)'/g))
        keys.add(m[1]);
    }
    for (const id of ['parameter', 'level', 'delay']) keys.add(`app.dravo.tab.${id}`);
    for (const id of ['system', 'ir', 'modc', 'presets']) keys.add(`app.dravo.tools.tab.${id}`);
    for (const key of [
      'dravo.systools.hw.comms',
      'dravo.systools.hw.dsp',
      'dravo.systools.hw.other',
      'dravo.modc.events',
      'dravo.modc.sets',
      'dravo.modc.flags',
    ])
      keys.add(key);
    SIDEBAR.forEach((e) => keys.add(e.labelKey));
    const en = dravoTexts.en as Record<string, string>;
    const de = dravoTexts.de as Record<string, string>;
    expect([...keys].filter((k) => !(k in en) || !(k in de))).toEqual([]);
    expect(Object.keys(en).sort()).toEqual(Object.keys(de).sort());
  });

  it.each([
    ['en', 'INPUT', 'TOOLS'],
    ['de', 'EINGANG', 'WERKZEUGE'],
  ] as const)(
    'shows the sidebar in %s without raw keys on any page',
    async (lng, first, last) => {
      const { rig, view } = await mount(lng);
      const sidebar = view.container.querySelector('.zuno-sidebar__menu')!;
      expect(within(sidebar as HTMLElement).getByText(first)).toBeTruthy();
      expect(sidebar.textContent).toContain(last);
      for (const button of [...sidebar.querySelectorAll('button')]) {
        fireEvent.click(button);
        await settled(rig, view.container);
        expect(view.container.textContent).not.toMatch(/\bdravo\.[a-z]/);
      }
      rig.done();
    },
    60000,
  );
});

/** Every text of the page: text nodes, and the placeholders, tooltips and accessible names. */
function shownTexts(root: HTMLElement): string[] {
  const out: string[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    const text = (walker.currentNode.textContent ?? '').trim();
    if (text && !walker.currentNode.parentElement?.closest('script, style, option[hidden]')) out.push(text);
  }
  for (const el of Array.from(root.querySelectorAll('[placeholder], [title], [aria-label]')))
    for (const name of ['placeholder', 'title', 'aria-label']) {
      const value = el.getAttribute(name)?.trim();
      if (value) out.push(value);
    }
  return out;
}

describe('Dravo pages in German', () => {
  it('show no English outside the literals on any page or tab', async () => {
    const { rig, view } = await mount('de');
    const base = loadedTextResources() as Record<string, { translation: Record<string, string> }>;
    const words = englishOnlyWords(
      Object.values({ ...base.en.translation, ...(dravoTexts.en as Record<string, string>) }),
      Object.values({ ...base.de.translation, ...(dravoTexts.de as Record<string, string>) }),
    );
    for (const word of ENGLISH_WORDS) words.add(word);
    const seen = new Map<string, string>();
    const visit = (where: string) => {
      for (const text of shownTexts(view.container)) if (!seen.has(text)) seen.set(text, where);
    };
    await waitFor(() => expect(view.container.querySelector('.zuno-dravo-tabs')).toBeTruthy(), { timeout: 30000 });
    const sidebar = view.container.querySelector('.zuno-sidebar__menu')!;
    for (const item of [...sidebar.querySelectorAll('button')]) {
      fireEvent.click(item);
      await settled(rig, view.container);
      const page = item.textContent ?? '';
      visit(page);
      for (const tab of [...view.container.querySelectorAll('[role="tab"], .zuno-dravo-tabs button')]) {
        fireEvent.click(tab);
        await settled(rig, view.container);
        visit(`${page} › ${tab.textContent}`);
      }
    }
    expect(seen.size).toBeGreaterThan(50);
    const findings = findEnglish(seen.keys(), words, LITERALS).map(
      (f) => `${seen.get(f.text)}: "${f.text}" (${f.why})`,
    );
    expect(findings).toEqual([]);
    rig.done();
  }, 60000);
});

describe('Dravo shell', () => {
  it('edits an EQ band and a delay on the device', async () => {
    const { rig } = await mount('en', 'output');
    const chain = dravoEqChain(rig.engine);
    // The shared band editor, on the first band of output 1.
    const type = (await screen.findAllByLabelText('EQ TYPE', {}, { timeout: 30000 }))[0];
    fireEvent.change(type, { target: { value: '1' } });
    await waitFor(() => expect(rig.device.biquad(1, 1)[0]).toBe(1));
    fireEvent.click(await screen.findByRole('button', { name: 'GAIN dB' }));
    const gain = screen.getByRole('textbox', { name: 'GAIN dB' });
    fireEvent.change(gain, { target: { value: '-4.5' } });
    fireEvent.keyDown(gain, { key: 'Enter' });
    await waitFor(() => expect(rig.device.biquad(1, 1)).toEqual([1, 1000, -45, 707, 0, 128]));
    expect(chain.getBand({ kind: 'per-output', channel: 0 }, 0)?.gainDb).toBe(-4.5);

    fireEvent.click(screen.getByRole('button', { name: 'DELAY' }));
    const ms = await screen.findAllByLabelText('ms');
    fireEvent.change(ms[1], { target: { value: '1' } });
    fireEvent.keyDown(ms[1], { key: 'Enter' });
    await waitFor(() => expect(rig.device.delays.out[1]).toBe(96));
    expect(dravoDelay(rig.engine).getSamples({ kind: 'per-output', channel: 1 })).toBe(96);
    rig.done();
  }, 60000);

  it('opens the REW EQ import for a pasted output table and writes it into the output shown', async () => {
    const { rig } = await mount('en', 'output');
    await screen.findAllByLabelText('EQ TYPE', {}, { timeout: 30000 });
    const paste = (text: string) => {
      const event = new Event('paste', { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'clipboardData', { value: { getData: () => text } });
      act(() => void window.dispatchEvent(event));
      return event.defaultPrevented;
    };
    const row = (n: number, type: string, f: number, g: number, q: number) =>
      [n, 'True', 'Auto', type, f, g, q].join('\t');
    // An input table, or plain text, opens nothing on the output page.
    expect(paste(`input_EQ_10\n${row(1, 'PK', 100, -3, 2)}`)).toBe(false);
    expect(paste('hello')).toBe(false);
    expect(screen.queryByText('REW EQ IMPORT')).toBeNull();
    expect(paste(`Zuno_QZ_output_EQ_30\n${row(1, 'PK', 100, -3, 2)}\n${row(2, 'LS_Q', 80, 4, 0.7)}`)).toBe(true);
    expect(await screen.findByText('REW EQ IMPORT')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'OVERWRITE' }));
    await waitFor(() => expect(rig.device.biquad(1, 1)).toEqual([1, 100, -30, 2000, 0, 128]));
    await waitFor(() => expect(rig.device.biquad(1, 2).slice(0, 3)).toEqual([14, 80, 40]));
    rig.done();
  }, 60000);

  it('draws the phase on request, keeps one trace on, and switches the frequency axis (LIN first)', async () => {
    const { rig, view } = await mount('en', 'output');
    await screen.findAllByLabelText('EQ TYPE', {}, { timeout: 30000 });
    const plot = () => view.container.querySelector('.zuno-dravo-plot')!;
    const count = (cls: string) => plot().querySelectorAll(cls).length;
    expect(plot().getAttribute('data-scale')).toBe('lin');
    expect([count('.zuno-dravo-plot__magnitude'), count('.zuno-dravo-plot__phase')]).toEqual([1, 0]);
    fireEvent.click(screen.getByRole('button', { name: 'PHASE' }));
    expect([count('.zuno-dravo-plot__magnitude'), count('.zuno-dravo-plot__phase')]).toEqual([1, 1]);
    fireEvent.click(screen.getByRole('button', { name: 'FREQ' }));
    fireEvent.click(screen.getByRole('button', { name: 'PHASE' }));
    // The last trace on stays on.
    expect([count('.zuno-dravo-plot__magnitude'), count('.zuno-dravo-plot__phase')]).toEqual([0, 1]);
    fireEvent.click(screen.getByRole('button', { name: 'LOG' }));
    expect(plot().getAttribute('data-scale')).toBe('log');
    rig.done();
  }, 60000);

  it('mutes from the delay grid and moves a focused row by keyboard; arrow keys in a field stay there', async () => {
    const { rig } = await mount('en', 'output');
    fireEvent.click(await screen.findByRole('button', { name: 'DELAY' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Mute CH 2' }));
    await waitFor(() => expect(rig.device.mutes[1]).toBe(true));
    expect(screen.getByRole('button', { name: 'Unmute CH 2' }).getAttribute('aria-pressed')).toBe('true');
    const row = screen.getByTestId('delay-row-0');
    row.focus();
    fireEvent.keyDown(row, { key: 'ArrowRight', shiftKey: true });
    await waitFor(() => expect(rig.device.delays.out[0]).toBe(48));
    fireEvent.keyDown(row, { key: 'ArrowRight' });
    await waitFor(() => expect(rig.device.delays.out[0]).toBe(49));
    fireEvent.keyDown(row, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(screen.getByTestId('delay-row-1'));
    // An arrow key in the ms field belongs to the field: the row's delay stays.
    const ms = screen.getAllByLabelText('ms')[1];
    const delay = dravoDelay(rig.engine);
    fireEvent.keyDown(ms, { key: 'ArrowRight' });
    expect(delay.getSamples({ kind: 'per-output', channel: 1 })).toBe(0);
    // The same key on the row moves it by one sample, and the device ends at one, not two.
    fireEvent.keyDown(screen.getByTestId('delay-row-1'), { key: 'ArrowRight' });
    expect(delay.getSamples({ kind: 'per-output', channel: 1 })).toBe(1);
    await waitFor(() => expect(rig.device.delays.out[1]).toBe(1));
    rig.done();
  }, 60000);

  it('routes on the signal page through the shared routing matrix, in German: cells, fixed SYM cells, refusals, scenes, reset', async () => {
    const { rig, view } = await mount('de', 'signal', { refuseSets: ['mixer.1.4.2'] });
    const panel = await screen.findByRole('region', { name: 'ROUTING' }, { timeout: 30000 });
    const cell = (row: number, col: number) =>
      panel.querySelector<HTMLButtonElement>(`td[data-cell="${row}:${col}"] > button`)!;
    await waitFor(() => expect(cell(0, 9).textContent).toBe('1%'));
    expect(
      within(panel).getByText(
        'Klick auf eine Zelle setzt 100%. Klick auf den Wert zum Bearbeiten. Klick auf × entfernt ihn.',
      ),
    ).toBeTruthy();
    expect(
      within(panel)
        .getAllByRole('columnheader')
        .map((h) => h.textContent),
    ).toEqual(expect.arrayContaining(['ANALOG', 'DIGITAL', 'SYM', 'IN 1', 'SYM L']));

    // An empty cell takes 100 %, × takes it back, both on the device.
    fireEvent.click(cell(2, 0));
    await waitFor(() => expect(rig.device.mixerCell(1, 3, 1)).toBe(100));
    expect(cell(2, 0).textContent).toBe('100%');
    fireEvent.click(panel.querySelector('td[data-cell="2:0"] .zuno-matrix__clear')!);
    await waitFor(() => expect(rig.device.mixerCell(1, 3, 1)).toBe(0));

    // The SYM rows feeding the SYM columns are wired inside the device.
    expect(cell(0, 8).disabled).toBe(true);
    expect(cell(1, 9).disabled).toBe(true);
    expect(cell(2, 8).disabled).toBe(false);

    // A cell the device refuses is named next to the matrix, in German.
    fireEvent.click(cell(3, 1));
    expect(await screen.findByText(/ ← IN 2: Der Verstärker hat die Änderung abgelehnt/)).toBeTruthy();
    expect(rig.device.mixerCell(1, 4, 2)).toBe(0);

    // Scenes switch on the device.
    fireEvent.click(within(panel).getByRole('tab', { name: 'SZENE 2' }));
    await waitFor(() => expect(rig.device.mixerPosition).toBe(2));
    expect(within(panel).getByRole('tab', { name: 'SZENE 2' }).getAttribute('aria-selected')).toBe('true');

    // Reset asks first; cancelling leaves the scene, confirming clears it except the fixed cells.
    fireEvent.click(cell(4, 2));
    fireEvent.click(cell(9, 9));
    await waitFor(() => expect([rig.device.mixerCell(2, 5, 3), rig.device.mixerCell(2, 10, 10)]).toEqual([100, 100]));
    fireEvent.click(within(panel).getByRole('button', { name: 'ROUTING ZURÜCKSETZEN' }));
    const ask = await screen.findByRole('alertdialog', { name: 'Das ganze Routing löschen?' });
    fireEvent.click(within(ask).getByRole('button', { name: 'ABBRECHEN' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(rig.device.mixerCell(2, 5, 3)).toBe(100);
    fireEvent.click(within(panel).getByRole('button', { name: 'ROUTING ZURÜCKSETZEN' }));
    const confirm = await screen.findByRole('alertdialog', { name: 'Das ganze Routing löschen?' });
    fireEvent.click(within(confirm).getByRole('button', { name: 'ROUTING ZURÜCKSETZEN' }));
    // The last cell written is the last one of the scene.
    await waitFor(() => expect([rig.device.mixerCell(2, 5, 3), rig.device.mixerCell(2, 10, 10)]).toEqual([0, 0]), {
      timeout: 20000,
    });
    await waitFor(() => expect(rig.engine.state.hydrating).toBe(false));
    expect(rig.device.mixerCell(2, 1, 10)).toBe(1);
    expect(rig.device.mixer[0][9 * 10 + 9]).toBe(1);
    expect(view.container.querySelector('.zuno-dravo-matrix')).toBeNull();
    rig.done();
  }, 60000);

  it('settings open on DEVICE, and GENERAL holds the application’s own settings', async () => {
    const { rig, view } = await mount('en', 'settings');
    const tab = (name: string) => screen.getByRole('button', { name });
    await waitFor(() => expect(tab('DEVICE').getAttribute('aria-pressed')).toBe('true'));
    expect(await screen.findByText('CHANNEL NAMES')).toBeTruthy();
    fireEvent.click(tab('GENERAL'));
    expect(view.container.querySelector('.zuno-display-settings')).toBeTruthy();
    expect(screen.queryByText('CHANNEL NAMES')).toBeNull();
    // The crossover key step the crossover panels read.
    fireEvent.click(screen.getByRole('radio', { name: '100 Hz' }));
    expect(localStorage.getItem(XOVER_FREQ_STEP_KEY)).toBe('100');
    expect(readXoverFreqStep()).toBe(100);
    expect(screen.getByRole('radio', { name: '100 Hz' }).getAttribute('aria-checked')).toBe('true');
    fireEvent.click(screen.getByRole('radio', { name: '10 Hz' }));
    expect(readXoverFreqStep()).toBe(10);
    rig.done();
  }, 60000);

  it('refuses an invalid preset file without writing, and cancels an import with a stated result', async () => {
    const { rig, view } = await mount('en', 'settings');
    const input = view.container.querySelector('input[accept=".dravo1,application/json"]') as HTMLInputElement;
    const sets = () => rig.device.received.filter((l) => l.startsWith('set')).length;
    const before = sets();
    const bad = new File(
      [JSON.stringify({ format: 'dravo-preset', version: 1, biquads: [], names: ['X";set system.boot'] })],
      'bad.dravo1',
    );
    fireEvent.change(input, { target: { files: [bad] } });
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain(
      'The preset file is damaged: field “names[0]” must be a name of at most 16 letters',
    );
    expect(sets()).toBe(before);

    const big = new File(
      [
        JSON.stringify({
          format: 'dravo-preset',
          version: 1,
          biquads: [],
          mixer: [new Array(100).fill(3), new Array(100).fill(3)],
        }),
      ],
      'big.dravo1',
    );
    fireEvent.change(input, { target: { files: [big] } });
    const cancel = await screen.findByRole('button', { name: 'CANCEL' }, { timeout: 30000 });
    expect(await screen.findByText(/^about \d+ s left$/)).toBeTruthy();
    fireEvent.click(cancel);
    expect(await screen.findByText(/^Import cancelled after \d+ of 200 writes/, {}, { timeout: 30000 })).toBeTruthy();
    expect(rig.sent('set.1 mixer.').length).toBeLessThan(200);
    expect(rig.sent('set.1 system.cfg.change').at(-1)).toBe('set.1 system.cfg.change=0');
    rig.done();
  }, 60000);

  it.each([
    ['en', 'The amplifier did not answer in time.'],
    ['de', 'Der Verstärker hat nicht rechtzeitig geantwortet.'],
  ] as const)(
    'Settings › S/PDIF gains says in %s that the amplifier did not answer',
    async (lng, said) => {
      // Engines and pages describe an error in the language of the page's one translator.
      await i18n.changeLanguage(lng);
      const { rig } = await mount(lng, 'settings', { silent: ['gain.spdif.scale'], clock: fastClock });
      const notice = await screen.findByText(said, {}, { timeout: 10000 });
      if (lng === 'de') {
        const base = loadedTextResources() as Record<string, { translation: Record<string, string> }>;
        const words = englishOnlyWords(Object.values(base.en.translation), Object.values(base.de.translation));
        for (const word of ENGLISH_WORDS) words.add(word);
        expect(findEnglish([notice.textContent ?? ''], words, LITERALS)).toEqual([]);
      }
      rig.done();
    },
    30000,
  );

  it.each([
    ['en', true, 'Copied active preset to 2.'],
    ['en', false, 'Preset 2 did not confirm the copy; it may not be saved.'],
    ['de', false, 'Preset 2 hat das Kopieren nicht bestätigt; es ist möglicherweise nicht gespeichert.'],
  ] as const)(
    'Tools › PRESETS › COPY (%s, device confirms: %s) says what the device confirmed',
    async (lng, confirmCopy, said) => {
      const { rig, view } = await mount(lng, 'dravo-tools', {
        confirmCopy,
        clock: confirmCopy ? undefined : fastClock,
      });
      fireEvent.click(
        screen.getByRole('button', { name: lng === 'en' ? 'PRESETS' : dravoTexts.de['app.dravo.tools.tab.presets'] }),
      );
      const copyRow = (await screen.findByText(dravoTexts[lng]['dravo.preset.copyTo'])).parentElement!;
      fireEvent.click(within(copyRow).getByRole('button', { name: 'P2' }));
      fireEvent.click(within(copyRow).getByRole('button', { name: dravoTexts[lng]['dravo.preset.copy'] }));
      fireEvent.click(within(copyRow).getByRole('button', { name: dravoTexts[lng]['dravo.preset.confirmCopy'] }));
      expect(await screen.findByText(said, {}, { timeout: 10000 })).toBeTruthy();
      expect(view.container.textContent).not.toContain(confirmCopy ? 'did not confirm' : 'Copied');
      expect(rig.sent('set.1 preset.copy')).toEqual(['set.1 preset.copy=1']);
      rig.done();
    },
    30000,
  );
});
