import { describe, expect, it } from 'vitest';
import {
  NO_FEATURE_FLAGS,
  QUELLA_MODELS,
  isoBandFrequencies,
  lookupQuellaModel,
  modelOfBleName,
  quellaCapabilities,
  quellaModel,
  standardEqTarget,
  trimTarget,
  volumeDbToStep,
  volumeStepToDb,
} from './catalogue';

describe('Quella models', () => {
  it('labels every model with the brand word and the model id, and knows its legacy and advertised names', () => {
    expect(QUELLA_MODELS.map((m) => m.label)).toEqual([
      'JWX Quella A1',
      'JWX Quella A2',
      'JWX Quella A3',
      'JWX Quella A4',
      'JWX Quella A5',
      'JWX Quella A6',
      'JWX Quella A7',
      'JWX Quella A8',
      'JWX Quella A9',
    ]);
    expect(lookupQuellaModel(' LA1+ ')?.id).toBe('Quella A2');
    expect(lookupQuellaModel('Quella A8')?.id).toBe('Quella A8');
    expect(lookupQuellaModel('LA8')).toBeNull();
    expect(modelOfBleName('Quella A7')?.id).toBe('Quella A7');
    expect(modelOfBleName(' jwx quella a9 ')?.id).toBe('Quella A9');
    expect(modelOfBleName('JWX Quella A7')).toBeNull();
  });

  it.each([
    ['Quella A1', ['Out A', 'Out B', 'Out C', 'Out D', 'Out E', 'Out F']],
    [
      'Quella A4',
      ['P-Out CH1', 'P-Out CH2', 'P-Out CH3', 'P-Out CH4', 'P-Out CH5', 'P-Out CH6', 'P-Out CH7', 'Sub Out'],
    ],
    [
      'Quella A8',
      [
        'P-Out CH1',
        'P-Out CH2',
        'P-Out CH3',
        'P-Out CH4',
        'P-Out CH5',
        'P-Out CH6',
        'Out CH7',
        'Out CH8',
        'Out CH9',
        'Out CH10',
        'Out CH11',
        'Out CH12',
      ],
    ],
  ] as const)('names the outputs of %s', (id, labels) => {
    expect(quellaModel(id).outputLabels).toEqual(labels);
  });

  it.each([
    [
      'Quella A4',
      '1.1.9',
      10000,
      { expandedVolumeRange: false, hasMeters: true, needsResetAfterFlash: true },
      { min: -40, max: 6 },
    ],
    [
      'Quella A4',
      '1.2.0',
      10007,
      { expandedVolumeRange: true, hasMeters: true, needsResetAfterFlash: false },
      { min: -20, max: 12 },
    ],
    [
      'Quella A4',
      '1.0.9',
      10000,
      { expandedVolumeRange: false, hasMeters: false, needsResetAfterFlash: true },
      { min: -40, max: 6 },
    ],
    [
      'Quella A5',
      '1.4.0',
      10004,
      { expandedVolumeRange: true, hasMeters: false, needsResetAfterFlash: false },
      { min: -20, max: 12 },
    ],
    ['Quella A5', '1.4.0', 10005, { hasMeters: true }, { min: -20, max: 12 }],
    [
      'Quella A9',
      '1.3.9',
      10003,
      { hasMeters: true, needsResetAfterFlash: true, expandedVolumeRange: false },
      { min: -40, max: 6 },
    ],
    [
      'Quella A1',
      '1.4.1',
      10008,
      { expandedVolumeRange: true, needsResetAfterFlash: true, hasMeters: false },
      { min: -20, max: 12 },
    ],
    [
      'Quella A8',
      '1.3.0',
      1,
      { expandedVolumeRange: true, needsResetAfterFlash: true, hasMeters: true },
      { min: -20, max: 12 },
    ],
  ] as const)('%s firmware %s build %d', (id, version, build, traits, inputTrim) => {
    const caps = quellaCapabilities(quellaModel(id), version, build, NO_FEATURE_FLAGS);
    expect(caps).toMatchObject(traits);
    expect(caps.inputTrimDb).toEqual(inputTrim);
  });

  it.each([
    ['Quella A2', false, 4, true],
    ['Quella A1', true, 4, true],
    ['Quella A1', false, 2, false],
    ['Quella A9', false, 6, true],
  ] as const)('%s with Bluetooth %s has %d expert part 1 channels', (id, bluetooth, channels, split) => {
    const caps = quellaCapabilities(quellaModel(id), '1.4.2', 10037, {
      ...NO_FEATURE_FLAGS,
      bluetoothExist: bluetooth,
    });
    expect(caps.expertS1Channels).toBe(channels);
    expect(caps.hasSplitRouting).toBe(split);
  });

  it('counts trim channels with the player pair', () => {
    expect(quellaCapabilities(quellaModel('Quella A9'), '1.4.0', 1, NO_FEATURE_FLAGS).inputTrimChannels).toBe(14);
    expect(trimTarget(8, 12)).toEqual({ kind: 'player', index: 0 });
    expect(trimTarget(8, 9)).toEqual({ kind: 'bluetooth', index: 1 });
    expect(() => trimTarget(8, -1)).toThrow('Quella trim channel -1 negative');
    expect(standardEqTarget(6, 7)).toEqual({ kind: 'digital', index: 1 });
    expect(() => standardEqTarget(6, 8)).toThrow('Quella standard-EQ channel 8 beyond analog+2');
    expect(() => standardEqTarget(6, -2)).toThrow('Quella standard-EQ channel -2 negative');
  });
});

describe('value conversions', () => {
  it('converts main volume steps and back for every step', () => {
    expect(volumeStepToDb(45)).toBe(-7.5);
    expect(volumeDbToStep(-7.5)).toBe(45);
    expect([0, 1, 5, 6, 10, 11, 20, 21, 40, 41, 60].map(volumeStepToDb)).toEqual([
      -100, -85, -65, -62, -50, -48, -30, -29, -10, -9.5, 0,
    ]);
    for (let step = 0; step <= 60; step++) expect(volumeDbToStep(volumeStepToDb(step))).toBe(step);
    expect(volumeStepToDb(75)).toBe(0);
    expect(volumeDbToStep(3)).toBe(60);
  });

  it('gives the ISO band tables', () => {
    expect(isoBandFrequencies(31)).toHaveLength(31);
    expect(isoBandFrequencies(31)[0]).toBe(20);
    expect(isoBandFrequencies(30)[29]).toBe(20000);
    expect(isoBandFrequencies(15)[8]).toBe(1000);
    expect(() => isoBandFrequencies(10)).toThrow('Quella: no ISO table for 10 bands (5/15/30/31)');
  });
});
