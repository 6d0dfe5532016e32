import { describe, expect, it } from 'vitest';
import { analogPairLabel, sourceOfWeights, sourceOptions, weightsForSource } from './sources';

describe('Morvik sources', () => {
  it('maps sources to routing weights and back', () => {
    expect(sourceOptions({ analogInputs: 4 })).toEqual([0, 1, 'digital']);
    expect(sourceOptions({ analogInputs: 9 })).toEqual([0, 1, 2, 'digital']);
    expect(analogPairLabel(2)).toBe('CH5/6');
    expect(sourceOfWeights(weightsForSource(1))).toBe(1);
    expect(sourceOfWeights(weightsForSource('digital'))).toBe('digital');
    expect(sourceOfWeights({ analog: [0, 0], digitalLeft: 0, digitalRight: 0 })).toBeNull();
  });
});
