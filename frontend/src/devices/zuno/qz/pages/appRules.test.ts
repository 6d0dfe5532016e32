import { describe, expect, it, vi } from 'vitest';
import { Autosave, AUTOSAVE_INTERVAL_MS, readAutosave, type AutosaveDeps } from './autosave';
import { looksLikeRewFilterText, rewPasteOf, setRewPasteImporter } from './pasteImport';
import { planPresetSwitch } from './presetSwitch';
import { resolveShortcut, type KeyPress, type ShortcutContext } from './shortcuts';

const press = (key: string, extra: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  repeat: false,
  target: 'other',
  ...extra,
});
const ctx: ShortcutContext = { devMode: false, phaseArmed: false, outputs: 12 };

describe('keyboard shortcuts', () => {
  it.each([
    [
      'Shift+2 with a German keyboard (")',
      press('"', { shiftKey: true }),
      ctx,
      { kind: 'toggleOutputMute', index: 11 },
    ],
    ['Shift+2 with a US keyboard (@)', press('@', { shiftKey: true }), ctx, { kind: 'toggleOutputMute', index: 11 }],
    ['Shift+1 (!)', press('!', { shiftKey: true }), ctx, { kind: 'toggleOutputMute', index: 10 }],
    ['Shift+3 (§)', press('§', { shiftKey: true }), ctx, null],
    ['3', press('3'), ctx, { kind: 'toggleOutputMute', index: 2 }],
    ['0', press('0'), ctx, { kind: 'toggleOutputMute', index: 9 }],
    ['3 while P is held', press('3'), { ...ctx, phaseArmed: true }, { kind: 'toggleOutputPhase', index: 2 }],
    ['p', press('p'), ctx, { kind: 'armPhase' }],
    ['m', press('m'), ctx, { kind: 'toggleGeneralMute' }],
    ['M with caps lock', press('M'), ctx, { kind: 'toggleGeneralMute' }],
    ['Shift+M', press('M', { shiftKey: true }), ctx, null],
    ['s', press('s'), ctx, { kind: 'toggleSubMute' }],
    ['S', press('S', { shiftKey: true }), ctx, null],
    ['Ctrl+Shift+S', press('S', { ctrlKey: true, shiftKey: true }), ctx, { kind: 'save' }],
    ['Cmd+Shift+L', press('l', { metaKey: true, shiftKey: true }), ctx, { kind: 'reload' }],
    ['Ctrl+Shift+R', press('R', { ctrlKey: true, shiftKey: true }), ctx, { kind: 'reset' }],
    ['Ctrl+1', press('1', { ctrlKey: true }), ctx, { kind: 'page', page: 'input' }],
    ['Ctrl+3', press('3', { ctrlKey: true }), ctx, { kind: 'page', page: 'signal' }],
    ['Ctrl+5', press('5', { ctrlKey: true }), ctx, { kind: 'page', page: 'rta' }],
    ['Ctrl+6', press('6', { ctrlKey: true }), ctx, { kind: 'page', page: 'settings' }],
    ['Ctrl+7', press('7', { ctrlKey: true }), ctx, null],
    ['Ctrl+D outside developer mode', press('d', { ctrlKey: true }), ctx, null],
    ['Ctrl+D in developer mode', press('d', { ctrlKey: true }), { ...ctx, devMode: true }, { kind: 'toggleDebug' }],
    [
      'Ctrl+Shift+D in developer mode',
      press('D', { ctrlKey: true, shiftKey: true }),
      { ...ctx, devMode: true },
      { kind: 'devModeOff' },
    ],
    ['Right', press('ArrowRight'), ctx, { kind: 'channelNav', dir: 1 }],
    ['Left on a fader', press('ArrowLeft', { target: 'fader' }), ctx, null],
    ['3 in a text field', press('3', { target: 'field' }), ctx, null],
    ['a repeated m', press('m', { repeat: true }), ctx, null],
    ['F4', press('F4'), ctx, { kind: 'selectOutput', index: 3 }],
    ['F9 on an 8-output amplifier', press('F9'), { ...ctx, outputs: 8 }, null],
    ['Alt+3', press('3', { altKey: true }), ctx, null],
  ])('%s', (_name, key, context, action) => {
    expect(resolveShortcut(key, context)).toEqual(action);
  });
});

describe('preset switching', () => {
  const base = { target: 2, active: 0, dirty: false, chainGlobal: false, targetFilled: true };
  it.each([
    ['the active slot', { ...base, target: 0, dirty: true }, { kind: 'none' }],
    ['with unsaved changes', { ...base, dirty: true }, { kind: 'guard' }],
    ['an empty slot while clean', { ...base, targetFilled: false }, { kind: 'select', wizard: true }],
    [
      'an empty slot in chain-global mode',
      { ...base, targetFilled: false, chainGlobal: true },
      { kind: 'select', wizard: false },
    ],
    ['a filled slot', base, { kind: 'select', wizard: false }],
  ])('choosing %s', (_name, input, plan) => expect(planPresetSwitch(input)).toEqual(plan));
});

describe('autosave', () => {
  const deps = (over: Partial<AutosaveDeps> = {}): AutosaveDeps => ({
    enabled: () => true,
    connected: () => true,
    activeSlot: () => 1,
    dirty: () => true,
    peersConnected: () => false,
    outputsHeld: () => false,
    save: vi.fn(() => Promise.resolve()),
    onError: vi.fn(),
    ...over,
  });

  it.each([
    ['another tuner is connected', { peersConnected: () => true }],
    ['nothing is unsaved', { dirty: () => false }],
    ['a measurement holds the outputs', { outputsHeld: () => true }],
    ['it is off', { enabled: () => false }],
    ['no amplifier is connected', { connected: () => false }],
    ['no slot is active', { activeSlot: () => null }],
  ])('never saves when %s', async (_name, over) => {
    const d = deps(over);
    await new Autosave(d).tick();
    expect(d.save).not.toHaveBeenCalled();
  });

  it('saves the active slot every 10 s and skips ticks while a save runs', async () => {
    vi.useFakeTimers();
    let finish: () => void = () => undefined;
    const d = deps({ save: vi.fn(() => new Promise<void>((r) => (finish = r))) });
    const autosave = new Autosave(d);
    autosave.start();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_INTERVAL_MS);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_INTERVAL_MS);
    expect(d.save).toHaveBeenCalledTimes(1);
    expect(d.save).toHaveBeenCalledWith(1);
    finish();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_INTERVAL_MS);
    expect(d.save).toHaveBeenCalledTimes(2);
    autosave.stop();
    vi.useRealTimers();
  });

  it('reports a failed save and reads the stored switch', async () => {
    const d = deps({ save: () => Promise.reject(new Error('peer')) });
    await new Autosave(d).tick();
    expect(d.onError).toHaveBeenCalledWith(new Error('peer'));
    expect(readAutosave({ getItem: () => '1' })).toBe(true);
    expect(readAutosave({ getItem: () => 'true' })).toBe(false);
  });
});

describe('REW paste', () => {
  it.each([
    ['output_EQ_1\tPK\t100', true],
    ['Filter 1: ON  PK  Fc 100 Hz', false],
    ['my_input_eq_list', true],
    ['something output_EQ_ inside', false],
    ['1\tON\tHS_Q\t8000', true],
    ['plain text', false],
  ])('%j is REW text: %s', (text, yes) => expect(looksLikeRewFilterText(text)).toBe(yes));

  it('hands REW text with bands to the registered importer', () => {
    expect(rewPasteOf('output_EQ_1')).toBeNull();
    const open = vi.fn();
    setRewPasteImporter((text) => ({ bandCount: text.includes('PK') ? 1 : 0, target: 'output', open }));
    try {
      expect(rewPasteOf('output_EQ_1\tPK\t100')?.target).toBe('output');
      expect(rewPasteOf('output_EQ_1')).toBeNull();
    } finally {
      setRewPasteImporter(null);
    }
  });
});
