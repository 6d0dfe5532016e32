/** The window's device connection: controller, service access, scanning and recognition. */
export * from './controller';
export * from './linkHelpers';
export * from './recognition';
export * from './scanning';
export * from './serviceAccess';
export * from './timings';
export { useLinkLossWatch } from './useLinkLossWatch';
