export * from './biquad';
export * from './types';
export * from './crossover';
export * from './response';
export * from './phase';
export * from './events';
export * from './outputLabels';
export * from './featureGates';
export * from './probeRegistry';
export * from './shutdown';
export * from './meterPoller';

