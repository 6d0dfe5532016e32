/**
 * The heavy solvers on the twelve-channel car (three-way front, two-way
 * rear, centre and sub; eight transitions).
 */
import { bench, describe } from 'vitest';
import { optimizeCrossovers } from './crossoverOptimizer';
import { TWELVE_CHANNEL_TRANSITIONS, twelveChannelCarMeasurements } from './testing/syntheticCar';

const measurements = twelveChannelCarMeasurements();

describe('twelve-channel car', () => {
  bench(
    'optimizeCrossovers, eight transitions',
    () => {
      optimizeCrossovers(measurements, TWELVE_CHANNEL_TRANSITIONS, {});
    },
    { iterations: 2, warmupIterations: 0 },
  );
});
