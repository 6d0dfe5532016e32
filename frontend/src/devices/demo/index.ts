/** Simulated devices for demonstrations and for work without hardware (loaded on demand). */
export { DemoConnection } from './demoConnection';
export { createDemoQZConnection, DemoQZConnection } from './qz/demoQzConnection';
export { QzSimChain } from './qz/simChain';
export { QzSimDevice } from './qz/simDevice';
export type { SimulatedPanel } from './qz/simDevice';
