// Measurement mathematics of the front end: FFT, windows, spectra, smoothing,
// bands, weighting, impulse metrics, phase and complex sums.
export * from './accumulator';
export * from './complex';
export * from './db';
export * from './fft';
export * from './grid';
export * from './impulse';
export * from './interpolate';
export * from './limits';
export * from './phase';
export * from './rtaBands';
export * from './spectrumAverager';
export * from './smoothing';
export * from './spectrum';
export * from './weighting';
export * from './windows';
