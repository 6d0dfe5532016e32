/**
 * The window's device sessions: the session registry and its hooks, the
 * family plugin contract and its lookups, the family models per endpoint,
 * the EQ undo history, write refusals, notices, the parallel-pair and A2B
 * rules every family shares.
 */
export * from './a2bPolicy';
export * from './deferredInputRestore';
export * from './eqHistory/history';
export * from './eqHistory/store';
export * from './engineEvents';
export * from './engineListeners';
export * from './familyHooks';
export * from './familyPlugins';
export { subscribeEachFamily } from './familyStores';
export * from './inspectorFields';
export * from './modelHooks';
export * from './notices';
export * from './pairs/pairLink';
export * from './registry';
export * from './sharedSubscription';
export * from './writeRefusals';
