export * from './frozenEq';
export * from './guidedWrites';
export * from './timingSolve';
export * from './verificationSteps';
export * from './eqReview';
export * from './operatorOverride';
export * from './eqSolve';
export * from './draftEditor';
