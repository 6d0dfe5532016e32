import { afterEach, describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { createFakeNative, installNativeRegistry } from '@/compact';
import { ShareBlock, type PresetDefect } from '../share/blocks';
import { bankName, bankNamesKey, parseBankNames, presetDefectsText, renamedBanks, saveOnDevice } from './banks';

const t = (key: string, o: Record<string, unknown> = {}) => `${key}${JSON.stringify(o)}`;

describe('memory bank names', () => {
  it('keeps names per serial, cut to 24 characters; an empty name removes the stored one', () => {
    expect(bankNamesKey('S2-0042')).toBe('morvik.presetNames.S2-0042');
    expect(bankNamesKey(null)).toBe('morvik.presetNames.unknown');
    const names = renamedBanks({}, 1, '  Summer sound with a very long name  ');
    expect(names).toEqual({ 1: 'Summer sound with a very' });
    expect(renamedBanks(names, 1, '   ')).toEqual({});
    expect(parseBankNames({ 0: 'Club', x: 'no', 2: 7, 3: '' })).toEqual({ 0: 'Club' });
    expect(parseBankNames(null)).toEqual({});
  });

  it('shows the stored name, else "Memory" with the label or the number', () => {
    expect(bankName({ index: 0, label: 'A' }, { 0: 'Club' }, t)).toBe('Club');
    expect(bankName({ index: 1, label: 'B' }, { 0: 'Club' }, t)).toBe('mobile.morvik.preset.bank{"name":"B"}');
    expect(bankName({ index: 1 }, {}, t)).toBe('mobile.morvik.preset.bank{"name":"2"}');
  });
});

describe('preset file defects as one text', () => {
  const defect = (kind: string, extra: Partial<PresetDefect> = {}): PresetDefect => ({ kind, text: kind, ...extra });
  it.each<[string, PresetDefect[], string]>([
    ['nothing for a clean file', [], ''],
    [
      'a missing block by its label',
      [defect('block-missing', { id: ShareBlock.Led })],
      'morvikPreset.defect.missing{"block":"morvikPreset.block.led{}"}',
    ],
    [
      'a band count with got and want',
      [defect('band-count', { id: ShareBlock.OutputEq, got: 70, want: 80 })],
      'morvikPreset.defect.bands{"block":"morvikPreset.block.outputEq{}","got":70,"want":80}',
    ],
    [
      'stray bytes counted; other defects named once',
      [defect('stray-bytes', { bytes: 3 }), defect('duplicate'), defect('decode'), defect('unknown-id')],
      'morvikPreset.defect.strayBytes{"count":3}; morvikPreset.defect.other{}',
    ],
    [
      'a block without a label by its id in hexadecimal',
      [defect('block-missing', { id: 0xde })],
      'morvikPreset.defect.missing{"block":"0xDE"}',
    ],
  ])('%s', (_, defects, text) => {
    expect(presetDefectsText(defects, t)).toBe(text);
  });
});

describe('a bank file saved on the phone', () => {
  afterEach(() => installNativeRegistry());
  const file = {
    data: new Uint8Array([1, 2, 3]),
    suggestedName: 'DEVICEPRESET-A-20261218.bin',
    mimeType: 'application/octet-stream',
  };
  const en = createUiTranslator('en').t;
  const de = createUiTranslator('de').t;

  it("names the folder it landed in, in the user's language", async () => {
    const fake = createFakeNative('android');
    installNativeRegistry(fake.registry);
    await expect(saveOnDevice(file, en)).resolves.toBe(
      'Saved in the Download folder: DEVICEPRESET-A-20261218.bin. Pick it there again with IMPORT.',
    );
    await expect(saveOnDevice(file, de)).resolves.toBe(
      'Im Ordner Download gespeichert: DEVICEPRESET-A-20261218.bin. Dort mit IMPORTIEREN wieder auswählen.',
    );
    expect(fake.calls.filter((c) => c === 'SaveToDevice.save')).toHaveLength(2);
  });

  it('says EXPORT still works when the phone refuses, or has no such shell', async () => {
    const fake = createFakeNative('android');
    fake.registry.plugins.SaveToDevice = {
      save: async () => {
        throw new Error('storage full');
      },
    };
    installNativeRegistry(fake.registry);
    await expect(saveOnDevice(file, en)).rejects.toThrow(
      'The file could not be saved on the device (storage full). EXPORT through the share sheet still works.',
    );
    installNativeRegistry();
    await expect(saveOnDevice(file, en)).rejects.toThrow(/EXPORT through the share sheet still works/);
  });
});
