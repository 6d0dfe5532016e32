import { describe, expect, it } from 'vitest';
import { BridgeMode, DeviceModel, DeviceRole, InputSpeakerType, SpeakerType } from '@/catalog';
import {
  CABLE_TREE_PRESETS,
  INPUT_PRESETS,
  SPEAKER_LAYOUT_PRESETS,
  a2bRoleWarnings,
  brandsOf,
  cableTreesFor,
  catalogueOf,
  catalogueText,
  convertCableTree,
  fitLayout,
  fittedLayouts,
  inputPresetsFor,
  layoutTextKeys,
  normaliseCableTrees,
  readA2bChainInfo,
  routesOf,
} from './catalogues';

const types = (list: ReadonlyArray<{ speakerType: SpeakerType; bridged: BridgeMode }>) =>
  list.map((c) =>
    c.bridged === BridgeMode.None ? c.speakerType : `${c.speakerType}/${c.bridged === BridgeMode.First ? 1 : 2}`,
  );

describe('wizard catalogues', () => {
  it('hold the layouts, trees and input presets of each model', () => {
    expect(SPEAKER_LAYOUT_PRESETS.qz_compact.map((p) => p.id)).toEqual([
      '2way-sub',
      '2way-rear-sub',
      '3way-sub',
      '3way-mono-sub',
    ]);
    expect(SPEAKER_LAYOUT_PRESETS.qz_grand).toHaveLength(7);
    for (const p of [...SPEAKER_LAYOUT_PRESETS.qz_compact, ...SPEAKER_LAYOUT_PRESETS.qz_grand]) {
      expect(p.channels).toHaveLength(p.catalogue === 'qz_compact' ? 8 : 12);
      // The catalogue's own count; the two centre layouts of the QZ Grand state 10 for 9 connected outputs.
      const connected = p.channels.filter((c) => c.speakerType !== SpeakerType.NotConnected).length;
      expect(p.usedChannels - connected, p.id).toBe(p.id.includes('center') ? 1 : 0);
    }
    expect(types(SPEAKER_LAYOUT_PRESETS.qz_grand[3].channels).slice(4, 8)).toEqual([
      'WooferFL/1',
      'WooferFL/2',
      'WooferFR/2',
      'WooferFR/1',
    ]);
    expect(CABLE_TREE_PRESETS.qz_grand).toHaveLength(13);
    expect(CABLE_TREE_PRESETS.qz_compact).toHaveLength(5);
    const mbur9 = CABLE_TREE_PRESETS.qz_grand.find((t) => t.id === 'HXCMBUR9')!;
    expect(mbur9.inputs[8]).toBe(InputSpeakerType.NotConnected);
    expect(routesOf(mbur9.routing).map((r) => `${r.output + 1}←${r.input + 1}:${r.weight}`)).toEqual([
      '1←1:100',
      '2←2:100',
      '3←3:100',
      '4←4:100',
      '5←5:100',
      '6←6:100',
      '7←10:100',
      '9←7:100',
      '10←8:100',
    ]);
    expect(INPUT_PRESETS.highlevel.map((p) => p.id)).toEqual([
      'front',
      'front-rear',
      'front-sub',
      'front-rear-sub',
      '2way',
      '2way-rear',
      'component-woofer',
      '3way',
      '3way-rear',
    ]);
    expect(INPUT_PRESETS.rca.map((p) => p.inputCount)).toEqual([2, 4, 4, 6, 6, 8]);
  });

  it.each([
    // model, output count, master?, preset id, expected (null = not offered)
    [DeviceModel.QZ_GRAND, 12, true, '3way-sub', 'subs on 9 and 10'],
    [DeviceModel.QZ_GRAND, 8, false, '3way-sub', null],
    [DeviceModel.QZ_GRAND, 12, false, '3way-sub', 'as given'],
    [DeviceModel.QZ_COMPACT, 8, true, '2way-sub', 'woofers moved to 5 and 6'],
  ] as const)('fits %s/%i outputs (master %s) %s', (model, count, master, id, expected) => {
    const fitted = fittedLayouts(model, count, master ? 'master' : 'standalone').find((f) => f.preset.id === id);
    if (expected === null) {
      expect(fitted).toBeUndefined();
      return;
    }
    expect(fitted).toBeDefined();
    const t = types(fitted!.channels);
    if (expected === 'subs on 9 and 10') {
      expect(t[8]).toBe('SubRear');
      expect(t[9]).toBe('SubRear');
      expect(t[10]).toBe('NotConnected');
      expect(t[11]).toBe('NotConnected');
    } else if (expected === 'as given') expect(t[10]).toBe('SubRear');
    else
      expect(t).toEqual([
        'TweeterFL',
        'TweeterFR',
        'NotConnected',
        'NotConnected',
        'WooferFL',
        'WooferFR',
        'SubRear',
        'SubRear',
      ]);
  });

  it('does not move a bridged entry', () => {
    const src = [
      { speakerType: SpeakerType.WooferFL, bridged: BridgeMode.First },
      { speakerType: SpeakerType.WooferFL, bridged: BridgeMode.Second },
    ];
    expect(fitLayout(src, 2, new Set([1]))).toBeNull();
  });

  it('chooses catalogues, trees and presets that fit the amplifier', () => {
    expect(catalogueOf(DeviceModel.QZ_COMPACT)).toBe('qz_compact');
    expect(catalogueOf(DeviceModel.Unknown)).toBe('qz_grand');
    expect(catalogueOf(99)).toBe('qz_grand');
    const ids = (n: number) => cableTreesFor(DeviceModel.QZ_GRAND, n, 12).map((t) => t.id);
    expect(ids(10)).toContain('HXCMBUX9');
    expect(ids(8)).not.toContain('HXCMBUX9');
    expect(ids(8)).not.toContain('HXCMBUR9');
    expect(ids(8)).toContain('HXCMBASD');
    expect(inputPresetsFor('rca', 6).map((p) => p.id)).toEqual([
      'front',
      'front-rear',
      'front-sub',
      'front-rear-sub',
      '3way',
    ]);
    expect(brandsOf(CABLE_TREE_PRESETS.qz_grand)).toEqual(['BMW', 'Mercedes-Benz', 'VAG', 'Tesla', 'ISO']);
  });

  it('converts a tree for the amplifier and normalises raw records', () => {
    const mbasd = CABLE_TREE_PRESETS.qz_grand.find((t) => t.id === 'HXCMBASD')!;
    const c = convertCableTree(mbasd, 8, 12);
    expect(c.inputLabels).toEqual(['FullRangeL', 'FullRangeR', 'FullRangeRL', 'FullRangeRR', null, null, null, null]);
    expect(c.routingMatrix).toEqual({ 0: { 0: 50 }, 1: { 1: 50 }, 2: { 2: 50 }, 3: { 3: 50 } });
    expect(c.speakerChannels).toHaveLength(12);
    expect(
      normaliseCableTrees([
        { id: '' },
        {
          id: 'X',
          analogType: 'weird',
          inputs: ['', 'SubL'],
          outputs: [{ speakerType: 'WooferFL', bridged: 'Odd' }],
          routing: [[0, 120.4, -3, 'x']],
        },
      ]),
    ).toEqual([
      {
        id: 'X',
        title: 'X',
        desc: '',
        analogType: 'highlevel',
        inputs: [InputSpeakerType.NotConnected, InputSpeakerType.SubL],
        outputs: [{ speakerType: SpeakerType.WooferFL, bridged: BridgeMode.None }],
        routing: { 0: { 1: 100 } },
      },
    ]);
  });

  it('takes a translated text only where the table holds the same English text', () => {
    const en: Record<string, string> = { 'wizard.layout.2way-sub.title': '2-WAY + SUB' };
    const de: Record<string, string> = { 'wizard.layout.2way-sub.title': '2-WEGE + SUB' };
    const lookup = { english: (k: string) => en[k], current: (k: string) => de[k] ?? k };
    const p = SPEAKER_LAYOUT_PRESETS.qz_grand[0];
    expect(catalogueText(p.title, layoutTextKeys(p, 'title'), lookup)).toBe('2-WEGE + SUB');
    expect(catalogueText('OTHER', layoutTextKeys(p, 'title'), lookup)).toBe('OTHER');
  });

  it('lists the warnings of a role change', () => {
    const master = readA2bChainInfo({
      role: DeviceRole.Master,
      model: DeviceModel.QZ_GRAND,
      direct: true,
      reportedSlaves: 2,
      attachedSlaves: 1,
      linkActive: true,
    });
    expect(a2bRoleWarnings('standalone', master)).toEqual([
      { id: 'reboot', key: 'wizard.a2bRole.warn.reboot' },
      { id: 'slavesGoSilent', key: 'wizard.a2bRole.warn.slavesGoSilent', params: { count: 2 } },
    ]);
    expect(a2bRoleWarnings('master', master)).toEqual([]);
    const slave = readA2bChainInfo({
      role: DeviceRole.Slave,
      model: DeviceModel.QZ_GRAND,
      direct: true,
      reportedSlaves: 0,
      attachedSlaves: 0,
      linkActive: true,
    });
    expect(a2bRoleWarnings('master', slave).map((w) => w.id)).toEqual(['reboot', 'secondMaster', 'busPair']);
    expect(a2bRoleWarnings('master', slave)[2].params).toEqual({ a: 11, b: 12 });
    const alone = { ...slave, liveRole: 'standalone' as const };
    expect(a2bRoleWarnings('slave', alone).map((w) => w.id)).toEqual(['reboot', 'noMaster']);
  });
});
