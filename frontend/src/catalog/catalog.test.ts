import { describe, expect, it } from 'vitest';
import {
  Brand,
  DeviceFamily,
  DeviceModel,
  InputSpeakerType,
  LinkType,
  SpeakerType,
  compareVersions,
  deviceFlagsFromFeatures,
  deviceSpecOf,
  familyInk,
  getAllFamilies,
  getFamilyDescriptor,
  getFamilyForModel,
  getModelSpec,
  inputSourceCategory,
  inputSourceLabel,
  isBridgePairAllowed,
  isDottedVersion,
  isLeftPair,
  isLeftSide,
  isRightPair,
  isRightSide,
  isVersionBefore,
  speakerCategory,
  speakerCategoryRank,
  withDeviceFlags,
} from './index';

describe('family descriptors', () => {
  it.each([
    [DeviceFamily.Unknown, 'Unknown', 'Unknown device', 'unknown', '#94a3b8', 'serial', 0, false, ''],
    [DeviceFamily.QZ, 'QZ', 'ZUNO QZ', 'qz', '#38bdf8', 'serial', 0, true, '/qz'],
    [DeviceFamily.Dravo, 'VOLA K6', 'ZUNO VOLA K6', 'dravo', '#f472b6', 'serial', 38400, true, '/dravo'],
    [DeviceFamily.Morvik, 'Morvik', 'ZUNO Morvik', 'morvik', '#4ade80', 'wifi', 0, false, '/morvik'],
    [DeviceFamily.Quella, 'Quella', 'JWX Quella', 'quella', '#f59e0b', 'hid', 0, false, '/quella'],
  ])('family %i', (id, name, productName, slug, color, link, baud, quick, route) => {
    const d = getFamilyDescriptor(id);
    expect([
      d.id,
      d.name,
      d.productName,
      d.slug,
      d.color,
      d.link,
      d.serialBaud,
      d.quickReconnect,
      d.routePrefix,
    ]).toEqual([id, name, productName, slug, color, link, baud, quick, route]);
    expect(d.protocolVersions).toEqual([1]);
    expect(d.defaultProtocolVersion).toBe(1);
  });

  it('answers the Unknown descriptor for an unknown id', () => {
    expect(getFamilyDescriptor(9)).toBe(getFamilyDescriptor(DeviceFamily.Unknown));
  });

  it('lists the four real families in id order', () => {
    expect(getAllFamilies().map((d) => d.slug)).toEqual(['qz', 'dravo', 'morvik', 'quella']);
  });

  it('keeps models and brands per family', () => {
    expect(getFamilyDescriptor(DeviceFamily.Dravo).models).toEqual([10, 11, 12, 13, 14, 15]);
    expect(getFamilyDescriptor(DeviceFamily.Quella).models).toEqual([30, 31, 32, 33, 34, 35, 36, 37, 38]);
    expect(getFamilyDescriptor(DeviceFamily.Dravo).brands).toEqual([Brand.ZUNO, Brand.DRAVO]);
    expect(getFamilyDescriptor(DeviceFamily.QZ).mobileTransports).toEqual(['usb', 'ble']);
  });

  it.each([
    [DeviceModel.QZ_GRAND, DeviceFamily.QZ],
    [DeviceModel.Dravo_VOLAK6_V41, DeviceFamily.Dravo],
    [DeviceModel.Zuno_Kavi_90_3, DeviceFamily.Morvik],
    [DeviceModel.Quella_A9, DeviceFamily.Quella],
    [99, DeviceFamily.Unknown],
  ])('model %i belongs to family %i', (model, family) => {
    expect(getFamilyForModel(model)).toBe(family);
  });

  it('builds the family ink reference', () => {
    expect(familyInk(DeviceFamily.QZ)).toBe('var(--zuno-family-qz, #38bdf8)');
    expect(familyInk(DeviceFamily.Morvik, '#123456')).toBe('var(--zuno-family-morvik, #123456)');
    expect(familyInk(42)).toBe('var(--zuno-family-unknown, #94a3b8)');
  });

  it('maps model numbers both ways', () => {
    expect(DeviceModel[21]).toBe('Zuno_Kavi_90_3');
    expect(DeviceModel['Quella_A4']).toBe(33);
    expect(LinkType.All).toBe(7);
  });
});

describe('model specifications', () => {
  it.each([
    // model, name, outputs, out EQ, analog, analog EQ, digital, presets, bridge pairs
    [DeviceModel.QZ_COMPACT, 'QZ Compact', 8, 30, 6, 7, 2, 4, [0]],
    [DeviceModel.QZ_GRAND, 'QZ Grand', 12, 30, 10, 7, 2, 4, [0, 2, 4, 6, 8]],
    [DeviceModel.Dravo_K4TX, 'ZUNO VOLA K6 (K4TX)', 8, 30, 6, 0, 2, 8, []],
    [DeviceModel.Dravo_K4TXE_3_V41, 'ZUNO VOLA K6 (K4TXE-3 V41)', 8, 38, 6, 0, 2, 4, []],
    [DeviceModel.Morvik_S2, 'ZUNO Morvik S2', 8, 10, 6, 21, 2, 2, []],
    [DeviceModel.Zuno_Kavi_90_3, 'ZUNO KAVI 90.3 DSP', 8, 10, 4, 21, 2, 2, [0, 2, 4, 6]],
    [DeviceModel.Quella_A1, 'JWX Quella A1', 6, 31, 6, 15, 2, 8, []],
    [DeviceModel.Quella_A8, 'JWX Quella A8', 12, 31, 6, 31, 2, 8, []],
  ])('%i is %s', (model, name, outs, outEq, analog, analogEq, digital, presets, pairs) => {
    const spec = getModelSpec(model);
    expect(spec.id).toBe(model);
    expect(spec.name).toBe(name);
    expect([spec.outputs.count, spec.outputs.eqBands, spec.analogInputs.count, spec.analogInputs.eqBands]).toEqual([
      outs,
      outEq,
      analog,
      analogEq,
    ]);
    expect(spec.digitalInputs.count).toBe(digital);
    expect(spec.digitalInputs.eqBands).toBe(analogEq);
    expect(spec.maxPresets).toBe(presets);
    expect(spec.outputs.bridgePairs).toEqual(pairs);
    expect(spec.outputs.bridgeable).toBe(pairs.length > 0);
    expect(spec.outputs.xover).toBe(true);
    expect(spec.analogInputs.xover).toBe(false);
    expect(spec.capabilities).toMatchObject({
      hasBridging: pairs.length > 0,
      presetCount: presets,
      outputChannels: outs,
      analogInputs: analog,
      digitalInputs: digital,
      biquadsPerInput: analogEq,
      biquadsPerOutput: outEq,
    });
    expect(spec).not.toHaveProperty('features');
  });

  it.each([
    [
      DeviceModel.QZ_COMPACT,
      [
        'hasSPDIF',
        'hasBluetooth',
        'hasUSBAudio',
        'hasIR',
        'hasPhaseOut',
        'hasPerInputDelay',
        'hasSignalGenerator',
        'hasRTA',
        'hasOTAUpdate',
        'hasChannelLinking',
        'hasAnalogInputTypeToggle',
      ],
      0,
    ],
    [
      DeviceModel.Dravo_K4TX,
      ['hasSPDIF', 'hasBluetooth', 'hasMicroSD', 'hasIR', 'hasSignalGenerator', 'hasOTAUpdate', 'hasFaderLevelLink'],
      21,
    ],
    [
      DeviceModel.Dravo_K4TXE_3_V40,
      [
        'hasSPDIF',
        'hasUSBAudio',
        'hasIR',
        'hasPhaseOut',
        'hasPerInputDelay',
        'hasSignalGenerator',
        'hasOTAUpdate',
        'hasFaderLevelLink',
      ],
      21,
    ],
    [
      DeviceModel.Dravo_VOLAK6_V41,
      [
        'hasSPDIF',
        'hasUSBAudio',
        'hasIR',
        'hasPerInputDelay',
        'hasSignalGenerator',
        'hasOTAUpdate',
        'hasFaderLevelLink',
      ],
      21,
    ],
    [DeviceModel.Zuno_Kavi_90_3, ['hasSPDIF', 'hasPhaseOut', 'hasRTA', 'hasOTAUpdate', 'hasFaderLevelLink'], 0],
    [DeviceModel.Quella_A1, ['hasPhaseOut'], 0],
    [DeviceModel.Quella_A2, ['hasSPDIF', 'hasPhaseOut'], 0],
  ])('capabilities of %i', (model, trueFlags, biquads) => {
    const caps = getModelSpec(model).capabilities as unknown as Record<string, unknown>;
    const flags = Object.keys(caps).filter(
      (key) => key.startsWith('has') && key !== 'hasBridging' && caps[key] === true,
    );
    expect(flags.sort()).toEqual([...trueFlags].sort());
    expect(caps.biquadsPerMaster).toBe(biquads);
  });

  it('carries the A2B channels of the QZ models', () => {
    expect(getModelSpec(DeviceModel.QZ_COMPACT).a2b).toEqual({ outputIndices: [2, 3], inputIndices: [10, 11] });
    expect(getModelSpec(DeviceModel.QZ_GRAND).a2b).toEqual({ outputIndices: [10, 11], inputIndices: [10, 11] });
    expect(getModelSpec(DeviceModel.Morvik_S2).a2b).toBeUndefined();
  });

  it.each([
    [DeviceModel.Unknown, DeviceFamily.Dravo, 'ZUNO VOLA K6 (unknown chassis)', 8, 0, 0],
    [DeviceModel.Unknown, DeviceFamily.QZ, 'Unknown QZ', 12, 30, 4],
    [DeviceModel.Unknown, DeviceFamily.Morvik, 'Unknown QZ', 12, 30, 4],
    [DeviceModel.Unknown, undefined, 'Unknown QZ', 12, 30, 4],
    [77, undefined, 'Unknown QZ', 12, 30, 4],
  ])('fallback of model %i with hint %s', (model, hint, name, outs, eq, presets) => {
    const spec = getModelSpec(model, hint);
    expect([spec.name, spec.outputs.count, spec.outputs.eqBands, spec.maxPresets]).toEqual([name, outs, eq, presets]);
    expect(spec.outputs.bridgeable).toBe(false);
  });

  it('widens the QZ Compact bridge pairs when the parallel-map flag is set, once per spec', () => {
    const compact = getModelSpec(DeviceModel.QZ_COMPACT);
    const flagged = deviceSpecOf({ model: DeviceModel.QZ_COMPACT, firmwareFeatures: 1 });
    expect(flagged.outputs.bridgePairs).toEqual([0, 2]);
    expect(isBridgePairAllowed(flagged, 2)).toBe(true);
    expect(deviceSpecOf({ model: DeviceModel.QZ_COMPACT, firmwareFeatures: 1 })).toBe(flagged);
    expect(compact.outputs.bridgePairs).toEqual([0]);
    expect(isBridgePairAllowed(compact, 2)).toBe(false);
    expect(deviceSpecOf({ model: DeviceModel.QZ_COMPACT, firmwareFeatures: 0 })).toBe(compact);
    expect(deviceSpecOf({ model: DeviceModel.QZ_COMPACT })).toBe(compact);
    // The flag only matters where the model spec has a feature pair list.
    const grand = getModelSpec(DeviceModel.QZ_GRAND);
    expect(withDeviceFlags(grand, new Set(['outputParallelMap']))).toBe(grand);
  });

  it('reads device flags from the firmware-features byte', () => {
    expect([...deviceFlagsFromFeatures(0b11)]).toEqual(['outputParallelMap']);
    expect(deviceFlagsFromFeatures(2).size).toBe(0);
    expect(deviceFlagsFromFeatures(undefined).size).toBe(0);
  });

  it('refuses a pair on a model that cannot bridge', () => {
    expect(isBridgePairAllowed(getModelSpec(DeviceModel.Morvik_S2), 0)).toBe(false);
    expect(isBridgePairAllowed(getModelSpec(DeviceModel.QZ_GRAND), 8)).toBe(true);
    expect(isBridgePairAllowed(getModelSpec(DeviceModel.QZ_GRAND), 10)).toBe(false);
  });

  it('keeps the specifications immutable', () => {
    const spec = getModelSpec(DeviceModel.QZ_GRAND);
    expect(() => (spec.outputs.bridgePairs as number[]).push(10)).toThrow();
    expect(getModelSpec(DeviceModel.QZ_GRAND).outputs.bridgePairs).toEqual([0, 2, 4, 6, 8]);
  });
});

describe('speaker routines', () => {
  it.each([
    [SpeakerType.TweeterFL, 'Tweeter', 0],
    [SpeakerType.ComponentRureri, 'Component', 1],
    [SpeakerType.CoaxialRR, 'Coaxial', 2],
    [SpeakerType.MidrangeFR, 'Midrange', 3],
    [SpeakerType.FullRangeRL, 'FullRange', 4],
    [SpeakerType.WooferFL, 'Woofer', 5],
    [SpeakerType.SubMono, 'Sub', 6],
    [SpeakerType.NotConnected, 'NotConnected', 7],
    ['Bogus', 'NotConnected', 7],
    [42, 'NotConnected', 7],
  ])('%s is a %s', (type, category, rank) => {
    expect(speakerCategory(type)).toBe(category);
    expect(speakerCategoryRank(speakerCategory(type))).toBe(rank);
  });

  it('ranks unknown categories last', () => {
    expect(speakerCategoryRank('Horn')).toBe(99);
  });

  it.each([
    [SpeakerType.TweeterFL, true, false, true, false],
    [SpeakerType.WooferRR, false, true, false, true],
    [SpeakerType.MidrangeRureri, false, false, false, false],
    [SpeakerType.SubMono, false, false, false, false],
    [SpeakerType.NotConnected, false, false, false, false],
    [InputSpeakerType.AuxL, false, false, true, false],
    [InputSpeakerType.SubR, false, false, false, true],
    ['', false, false, false, false],
  ])('%s sides', (type, leftPair, rightPair, left, right) => {
    expect([isLeftPair(type), isRightPair(type), isLeftSide(type), isRightSide(type)]).toEqual([
      leftPair,
      rightPair,
      left,
      right,
    ]);
  });

  it.each([
    [InputSpeakerType.FullRangeRL, 'REAR L'],
    [InputSpeakerType.FullRangeRR, 'REAR R'],
    [InputSpeakerType.FullRangeRureri, 'RURERI'],
    [InputSpeakerType.FullRangeL, 'FRONT L'],
    [InputSpeakerType.FullRangeR, 'FRONT R'],
    [InputSpeakerType.TweeterL, 'HT FL'],
    [InputSpeakerType.MidrangeRR, 'MT RR'],
    [InputSpeakerType.WooferRureri, 'WO C'],
    [InputSpeakerType.ComponentR, 'HT/MT FR'],
    [InputSpeakerType.SubMono, 'SUB MONO'],
    [InputSpeakerType.SubL, 'SUB L'],
    [InputSpeakerType.AuxR, 'RCA R'],
    [InputSpeakerType.DigitalL, 'Digital L'],
    [InputSpeakerType.NotConnected, ''],
  ])('input %s is labelled %s', (type, label) => {
    expect(inputSourceLabel(type)).toBe(label);
  });

  it('categorises input sources by prefix', () => {
    expect(inputSourceCategory(InputSpeakerType.DigitalR)).toBe('Digital');
    expect(inputSourceCategory('Other')).toBe('NotConnected');
  });
});

describe('versions', () => {
  it.each([
    ['26.4.10', '26.4.9', 1],
    ['1.2', '1.2.0', 0],
    ['1.2', '1.2.1', -1],
    ['1.2.1', '1.2', 1],
    ['1.x', '1.0', 0],
    ['26.8.18', '26.8.19', -1],
    ['2', '10', -1],
    ['26.9.3-rc', '26.9.3', 0],
  ])('compareVersions(%s, %s) has sign %i', (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
    expect(isVersionBefore(a, b)).toBe(sign < 0);
  });

  it.each([
    ['26.4.10', true],
    ['1', true],
    ['1..2', false],
    ['1.2.', false],
    ['v1.2', false],
    ['26.9.3-rc', false],
    ['', false],
  ])('isDottedVersion(%s) is %s', (text, dotted) => {
    expect(isDottedVersion(text)).toBe(dotted);
  });
});
