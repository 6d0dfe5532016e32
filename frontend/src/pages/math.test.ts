import { describe, expect, it } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { defaultFeatureEvidence, evaluateFeature, featureGate } from '@/dsp';
import { evidenceWithProbes } from './capabilities';
import { delayOfDistance, distanceChange, distanceOfDelay, largestDistanceCm, phaseGroupOf } from './delayMath';
import { curveFrequencies, curvePath, eqLayoutFor, plotX, plotY } from '@/editors';
import { parseMixerCell } from './mixerCells';

describe('EQ plot', () => {
  it('spaces 256 frequencies logarithmically from 20 Hz to 20 kHz', () => {
    const f = curveFrequencies();
    expect(f).toHaveLength(256);
    expect(f[0]).toBe(20);
    expect(f[255]).toBe(20000);
    expect(f[1] / f[0]).toBeCloseTo(f[255] / f[254], 9);
    expect(curveFrequencies(1)).toEqual([20]);
    expect(curveFrequencies(0)).toEqual([]);
  });

  it.each([
    [20, 0],
    [20000, 1024],
    [632.4555, 512],
  ])('puts %s Hz at x=%s', (f, x) => expect(plotX(f)).toBeCloseTo(x, 2));

  it.each([
    [0, 100],
    [24, 0],
    [-24, 200],
    [40, 0],
    [-90, 200],
  ])('puts %s dB at y=%s', (db, y) => expect(plotY(db)).toBe(y));

  it('draws a path and picks the layout by the band count', () => {
    expect(curvePath([20, 20000], [0, 24])).toBe('M0.0,100.0 L1024.0,0.0');
    expect(eqLayoutFor(8)).toBe('slider');
    expect(eqLayoutFor(9)).toBe('table');
    expect(eqLayoutFor(3, 'table')).toBe('table');
  });
});

describe('delay distances', () => {
  it('makes the farthest speaker the one without delay', () => {
    expect(largestDistanceCm(1300, 96000)).toBeCloseTo(464.479, 3);
    expect(distanceOfDelay(0, 1300, 96000)).toBe(464.5);
    expect(delayOfDistance(0, 1300, 96000)).toBe(1300);
    expect(delayOfDistance(464.5, 1300, 96000)).toBe(0);
    expect(largestDistanceCm(0, 96000)).toBe(0);
    expect(largestDistanceCm(1300, 0)).toBe(0);
  });

  it('moves the group by the same distance, each inside its own range', () => {
    const rows = [
      { index: 0, samples: 600, maxSamples: 1300, group: 'Group1' },
      { index: 1, samples: 10, maxSamples: 1300, group: 'Group1' },
      { index: 2, samples: 100, maxSamples: 1300, group: 'Group2' },
    ];
    const changes = distanceChange(rows, 0, distanceOfDelay(600, 1300, 96000) + 10, 96000);
    expect([...changes.keys()].sort()).toEqual([0, 1]);
    expect(changes.get(0)).toBe(572);
    expect(changes.get(1)).toBe(0);
    expect(phaseGroupOf(rows, 1)).toEqual([0, 1]);
    expect(phaseGroupOf(rows, 2)).toEqual([2]);
  });
});

describe('mixer cells', () => {
  it.each([
    ['150', 100],
    ['', 0],
    ['  7 ', 7],
    ['-4', 0],
    ['x', null],
  ])('%j → %s', (text, value) => expect(parseMixerCell(text)).toBe(value));
});

describe('feature gates of an endpoint', () => {
  it('adds the features probing found missing to the evidence', () => {
    const gate = featureGate('qz.inputMuting', DeviceFamily.QZ, 'Mute', '26.8.19', [21], undefined, 'disable');
    const evidence = { ...defaultFeatureEvidence(DeviceFamily.QZ), firmwareVersion: '26.9.5' };
    expect(evaluateFeature(gate.id, evidenceWithProbes(evidence, new Set()), gate).supported).toBe(true);
    const probed = evaluateFeature(gate.id, evidenceWithProbes(evidence, new Set([gate.id])), gate);
    expect(probed.state).toBe('probed-missing');
  });
});
