/** Simulated devices for demonstrations and for work without hardware (loaded on demand). */
export { DemoConnection } from './demoConnection';
