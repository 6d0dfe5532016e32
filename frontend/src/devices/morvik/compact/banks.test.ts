import { describe, expect, it } from 'vitest';
import { ShareBlock, type PresetDefect } from '../share/blocks';
import { bankName, bankNamesKey, parseBankNames, presetDefectsText, renamedBanks } from './banks';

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
    expect(bankName({ index: 1, label: 'B' }, { 0: 'Club' }, t)).toBe('mobile.morvik.preset.memory{"name":"B"}');
    expect(bankName({ index: 1 }, {}, t)).toBe('mobile.morvik.preset.memory{"name":"2"}');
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
