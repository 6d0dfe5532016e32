// Measurement mathematics of the front end: FFT, windows, spectra, smoothing,
// bands, weighting, impulse metrics, phase and complex sums, time gates and
// minimum phase of measurements, and the decay views of an impulse response.
export * from './accumulator';
export * from './complex';
export * from './db';
export * from './decay';
export * from './fft';
export * from './grid';
export * from './impulse';
export * from './interpolate';
export * from './limits';
export * from './measurementMath';
export * from './phase';
export * from './rtaBands';
export * from './spectrumAverager';
export * from './smoothing';
export * from './spectrum';
export * from './weighting';
export * from './windows';
