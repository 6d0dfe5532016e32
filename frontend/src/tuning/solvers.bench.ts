/**
 * The heavy solvers on the twelve-channel car (three-way front, two-way
 * rear, centre and sub; eight transitions).
 */
import { bench, describe } from 'vitest';
import { solveCompletePhaseCrossoverSystem } from './completeSystem';
import { optimizeCrossovers } from './crossoverOptimizer';
import {
  TWELVE_CHANNEL_CAR,
  TWELVE_CHANNEL_TRANSITIONS,
  twelveChannelCarMeasurements,
  twelveChannelCarRecords,
} from './testing/syntheticCar';

const measurements = twelveChannelCarMeasurements();
const records = twelveChannelCarRecords();

describe('twelve-channel car', () => {
  bench(
    'optimizeCrossovers, eight transitions',
    () => {
      optimizeCrossovers(measurements, TWELVE_CHANNEL_TRANSITIONS, {});
    },
    { iterations: 2, warmupIterations: 0 },
  );
  bench(
    'solveCompletePhaseCrossoverSystem, eleven transitions',
    () => {
      solveCompletePhaseCrossoverSystem(records, TWELVE_CHANNEL_CAR, {});
    },
    { iterations: 2, warmupIterations: 0 },
  );
});
