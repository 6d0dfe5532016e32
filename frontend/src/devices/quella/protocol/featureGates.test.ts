import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { defaultFeatureEvidence, evaluateFeature, featuresOfFamily, registerFeatureGates } from '@/dsp';
import { QUELLA_FEATURE_GATES } from './featureGates';

describe('Quella feature gates', () => {
  beforeAll(() => registerFeatureGates(DeviceFamily.Quella, QUELLA_FEATURE_GATES));
  afterAll(() => registerFeatureGates(DeviceFamily.Quella, []));

  it('lists its features and is no feature of another family', () => {
    expect(featuresOfFamily(DeviceFamily.Quella)).toEqual([
      'quella.loudnessEq',
      'quella.meters',
      'quella.expandedVolumeRange',
    ]);
    const support = evaluateFeature('quella.meters', defaultFeatureEvidence(DeviceFamily.QZ));
    expect(support.state).toBe('unknown');
    expect(support.reason).toBe('VU meters is not a feature of this device family.');
  });
});
