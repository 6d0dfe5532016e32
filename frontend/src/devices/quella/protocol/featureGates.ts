/** The Quella features, gated by the module flags the device reports. */
import { DeviceFamily } from '@/catalog';
import { featureGate, type FeatureGate } from '@/dsp';

const QUELLA = DeviceFamily.Quella;

/** The Quella feature gates, in table order. */
export const QUELLA_FEATURE_GATES: readonly FeatureGate[] = Object.freeze([
  featureGate(
    'quella.loudnessEq',
    QUELLA,
    'Dynamic loudness (DLA)',
    undefined,
    [],
    'loudnessEqExist',
    'hide',
    'app.jwxQuella.feature.loudnessEq',
  ),
  featureGate('quella.meters', QUELLA, 'VU meters', undefined, [], 'meters', 'hide', 'app.jwxQuella.feature.meters'),
  featureGate(
    'quella.expandedVolumeRange',
    QUELLA,
    'Expanded trim range',
    undefined,
    [],
    'expandedVolume',
    'disable',
    'app.jwxQuella.feature.expandedVolumeRange',
  ),
]);
