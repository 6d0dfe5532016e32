export * from './ids';
export * from './enums';
export * from './families';
export * from './models';
export * from './speakers';
export * from './versions';
