// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { setHostBridge } from '@/platform/host/current';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { actUntil } from '@/devices/zuno/qz/dspEngine/testing/actUntil';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { qzBackupCodecV1 } from '@/devices/zuno/qz/presets/codecs';
import { registerQzBackupCodec, type QzBackupCodec } from '@/devices/zuno/qz/semantics/codecs';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
import { ConfigPage } from './ConfigPage';

let rig: EngineRig;
let closeEndpoint: () => void;
let bridge: FakeHostBridge;
let unregister: (() => void) | null = null;

beforeEach(async () => {
  vi.useFakeTimers();
  bridge = new FakeHostBridge('session-a', {
    'plugin:dialog|save': '/home/u/car.vuvuzo1',
    save_file_chunk: null,
    truncate_save_file: null,
  });
  setHostBridge(bridge);
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  closeEndpoint = openQzTestEndpoint(undefined, rig.engine).close;
});
afterEach(async () => {
  cleanup();
  unregister?.();
  unregister = null;
  closeEndpoint();
  await closeEngineRig(rig);
  setHostBridge(null);
  vi.useRealTimers();
  await i18n.changeLanguage('en');
});

const card = () => document.querySelector<HTMLElement>('[data-card="backup"]');
const cardText = () => card()?.textContent ?? '';
const button = (name: string) => within(card()!).getByRole('button', { name });
const savedBytes = () => {
  const chunks = bridge.callsOf('save_file_chunk').map((c) => c.body!);
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
};
/** A chosen file; jsdom's File cannot read itself, so it gets the browser's reader. */
const chooseFile = (bytes: Uint8Array, name = 'car.vuvuzo1') => {
  const file = new File([bytes.slice()], name);
  Object.defineProperty(file, 'arrayBuffer', { value: async () => bytes.slice().buffer });
  return act(async () => {
    fireEvent.change(card()!.querySelector('input[type="file"]')!, { target: { files: [file] } });
  });
};
const CHANGED = Array.from('CHANGED', (c) => c.charCodeAt(0));
const ampState = () => JSON.stringify({ slots: rig.sim.slots, global: rig.sim.global });

/** Exports the amplifier through the card and hands back the saved file. */
async function exportedFile(): Promise<Uint8Array> {
  const calls = bridge.callsOf('plugin:dialog|save').length;
  fireEvent.click(button(i18n.t('settings.exportBackup')));
  await actUntil(
    () =>
      bridge.callsOf('plugin:dialog|save').length > calls &&
      !button(i18n.t('settings.exportBackup')).hasAttribute('disabled'),
    120000,
  );
  return savedBytes();
}

async function openGeneral() {
  render(<ConfigPage />);
  fireEvent.click(screen.getByRole('tab', { name: i18n.t('settings.tabGeneral') }));
  await actUntil(() => !!card() && !button(i18n.t('settings.exportBackup')).hasAttribute('disabled'), 10000);
}

describe('CONFIG › GENERAL Backup card on the simulated amplifier', () => {
  beforeEach(() => {
    unregister = registerQzBackupCodec(qzBackupCodecV1);
  });

  it('exports through the save service with the backup filter, and the file restores the amplifier', async () => {
    await openGeneral();
    expect(within(card()!).getByRole('heading').textContent).toBe('Backup');
    const before = ampState();
    fireEvent.click(button('EXPORT'));
    await actUntil(() => cardText().includes('Backup exported'), 120000);
    const dialog = bridge.callsOf('plugin:dialog|save')[0].args as {
      defaultPath: string;
      filters: Array<{ name: string; extensions: string[] }>;
    };
    expect(dialog.filters).toEqual([{ name: 'ZUNO Backup', extensions: ['vuvuzo1', 'vuvuzo'] }]);
    expect(dialog.defaultPath).toMatch(/\.vuvuzo1$/);
    const file = savedBytes();
    expect(JSON.parse(new TextDecoder().decode(file))).toBeTruthy();
    // The notice goes after 3 s.
    await actUntil(() => !cardText().includes('Backup exported'), 4000);

    // Change the amplifier, then bring the file back.
    const originalName = [...rig.sim.slots[0].name];
    rig.sim.slots[0].name = CHANGED;
    expect(ampState()).not.toBe(before);
    await chooseFile(file);
    await actUntil(() => card()?.querySelector('[data-verify]') !== null, 120000);
    await actUntil(() => {
      const state = card()?.querySelector('[data-verify]')?.getAttribute('data-verify');
      if (state === 'pending' && !button('VERIFY NOW').hasAttribute('disabled')) fireEvent.click(button('VERIFY NOW'));
      return state === 'verified';
    }, 240000);
    expect(rig.sim.slots[0].name).toEqual(originalName);
    expect(cardText()).toContain('Restore verified:');
    fireEvent.click(button('OK'));
    expect(card()!.querySelector('[data-verify]')).toBeNull();
  }, 600000);

  it('a file that fails to read is refused with its error and leaves the amplifier as it was', async () => {
    await openGeneral();
    const file = await exportedFile();
    const before = ampState();
    await chooseFile(file.slice(0, Math.floor(file.length / 2)));
    await actUntil(() => cardText().includes('Error: '), 20000);
    expect(card()!.querySelector('[role="alert"]')).not.toBeNull();
    expect(card()!.querySelector('[data-verify]')).toBeNull();
    expect(ampState()).toBe(before);
  }, 60000);

  it.each([['backup'], ['restore']] as const)(
    'cancelling the unsaved-edits question before a %s sends nothing',
    async (what) => {
      await openGeneral();
      const file = what === 'restore' ? await exportedFile() : null;
      const saves = bridge.callsOf('plugin:dialog|save').length;
      rig.sim.slots[0].name = CHANGED;
      act(() => rig.engine.markPresetEdited());
      const before = ampState();
      if (file) await chooseFile(file);
      else fireEvent.click(button('EXPORT'));
      await actUntil(() => !!screen.queryByRole('dialog'), 5000);
      fireEvent.click(within(screen.getByRole('dialog')).getByText(i18n.t('button.cancel')));
      await actUntil(() => !screen.queryByRole('dialog'), 5000);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1000);
      });
      expect(bridge.callsOf('plugin:dialog|save')).toHaveLength(saves);
      expect(cardText()).not.toMatch(/Creating backup|Restoring backup/);
      expect(ampState()).toBe(before);
      expect(rig.engine.getState().presetDirty).toBe(true);
    },
    60000,
  );
});

/** A codec that reads what the tests say: 0x42 then a model byte (1 = QZ Compact), with a set report. */
function stubCodec(verify: () => Promise<{ ok: boolean; [k: string]: unknown }>): QzBackupCodec {
  return {
    id: 'stub',
    handles: (bytes) => bytes[0] === 0x42,
    parse: (bytes) => ({ model: bytes[1] === 1 ? 'QZ Compact' : 'QZ Grand' }),
    modelName: (parsed) => (parsed as { model: string }).model,
    exportBackup: async () => ({ data: new Uint8Array([0x42]), suggestedName: 'b.vuvuzo1', mimeType: 'x' }),
    applyBackup: async () => undefined,
    verifyRestore: verify,
  };
}

const mismatchReport = {
  ok: false,
  mismatches: Array.from({ length: 10 }, (_, i) => ({
    path: `presets[0].preset.outputs[${i}].gain`,
    expected: i + 0.5,
    actual: i === 0 ? undefined : -i,
  })),
  mismatchCount: 12,
  infoCount: 0,
  summary: { presetsChecked: 4, presetsMatched: 3, otherDevice: null },
};

describe.each([
  {
    lang: 'en',
    foreign: 'Backup is for a QZ Compact, the connected amplifier is a QZ Grand.',
    notBackup: 'This file is not a backup for the connected device.',
    pending: 'Backup restored — the amp is rebooting.',
    waiting: 'Waiting for the amp to reconnect',
    verified: 'Restore verified: 4 preset(s) and the global settings on the amp match the backup.',
    mismatch: 'Restore incomplete: 12 setting(s) on the amp differ from the backup (3 of 4 preset(s) match).',
    more: '…and 4 more',
    failed: 'The restore could not be verified: link lost',
    now: 'VERIFY NOW',
    again: 'VERIFY AGAIN',
    english: null,
  },
  {
    lang: 'de',
    foreign: 'Die Sicherung gehört zu einem QZ Compact, der verbundene Verstärker ist ein QZ Grand.',
    notBackup: 'Diese Datei ist keine Sicherung für das verbundene Gerät.',
    pending: 'Sicherung wiederhergestellt — der Verstärker startet neu.',
    waiting: 'Der Verstärker verbindet sich neu',
    verified: 'Wiederherstellung geprüft: 4 Preset(s)',
    mismatch: 'Wiederherstellung unvollständig: 12 Einstellung(en)',
    more: '…und 4 weitere',
    failed: 'Die Wiederherstellung konnte nicht geprüft werden: link lost',
    now: 'JETZT PRÜFEN',
    again: 'ERNEUT PRÜFEN',
    english: /\b(Backup|Restore|restored|verified|more|Waiting|amp|setting)\b/,
  },
])('restore check in $lang', (texts) => {
  beforeEach(async () => {
    await i18n.changeLanguage(texts.lang);
  });
  const sentences = () =>
    Array.from(card()!.querySelectorAll('p'))
      .map((p) => p.textContent ?? '')
      .join('\n');

  it('refuses a file of another model and a file that is no backup, with their texts', async () => {
    unregister = registerQzBackupCodec(stubCodec(async () => ({ ok: true })));
    await openGeneral();
    await chooseFile(new Uint8Array([0x42, 1]));
    await actUntil(() => cardText().includes(texts.foreign), 5000);
    await chooseFile(new Uint8Array([7, 7]));
    await actUntil(() => cardText().includes(texts.notBackup), 5000);
    expect(card()!.querySelector('[data-verify]')).toBeNull();
  }, 60000);

  it('waits for the reconnect, then VERIFY NOW checks and reports the match', async () => {
    let finish: (r: { ok: boolean; [k: string]: unknown }) => void = () => undefined;
    const verify = vi.fn(
      () =>
        new Promise<{ ok: boolean; [k: string]: unknown }>((resolve) => {
          finish = resolve;
        }),
    );
    unregister = registerQzBackupCodec(stubCodec(verify));
    await openGeneral();
    await chooseFile(new Uint8Array([0x42, 2]));
    await actUntil(() => cardText().includes(texts.pending), 5000);
    expect(card()!.querySelector('[data-verify]')!.getAttribute('data-verify')).toBe('pending');
    expect(cardText()).toContain(texts.waiting);
    expect(verify).not.toHaveBeenCalled();
    fireEvent.click(button(texts.now));
    await actUntil(() => card()!.querySelector('[data-verify="running"]') !== null, 5000);
    await act(async () => {
      finish({ ok: true, infoCount: 0, mismatchCount: 0, summary: { presetsChecked: 4, presetsMatched: 4 } });
      await vi.advanceTimersByTimeAsync(10);
    });
    await actUntil(() => cardText().includes(texts.verified), 5000);
    if (texts.english) expect(sentences()).not.toMatch(texts.english);
  }, 60000);

  it('lists the first 8 differences and counts the rest', async () => {
    unregister = registerQzBackupCodec(stubCodec(async () => mismatchReport));
    await openGeneral();
    await chooseFile(new Uint8Array([0x42, 2]));
    await actUntil(() => !!card()!.querySelector('[data-verify="pending"]'), 5000);
    fireEvent.click(button(texts.now));
    await actUntil(() => cardText().includes(texts.mismatch), 5000);
    const lines = Array.from(card()!.querySelectorAll('.qz-mismatches li')).map((li) => li.textContent);
    expect(lines).toHaveLength(8);
    expect(lines[0]).toBe('presets[0].preset.outputs[0].gain: 0.5 → —');
    expect(lines[3]).toBe('presets[0].preset.outputs[3].gain: 3.5 → -3');
    expect(cardText()).toContain(texts.more);
    expect(button(texts.again)).toBeTruthy();
    if (texts.english) expect(sentences()).not.toMatch(texts.english);
  }, 60000);

  it('shows a failed check with VERIFY AGAIN, and OK closes it', async () => {
    unregister = registerQzBackupCodec(stubCodec(async () => Promise.reject(new Error('link lost'))));
    await openGeneral();
    await chooseFile(new Uint8Array([0x42, 2]));
    await actUntil(() => !!card()!.querySelector('[data-verify="pending"]'), 5000);
    fireEvent.click(button(texts.now));
    await actUntil(() => cardText().includes(texts.failed), 5000);
    expect(button(texts.again)).toBeTruthy();
    fireEvent.click(button('OK'));
    expect(card()!.querySelector('[data-verify]')).toBeNull();
  }, 60000);
});
