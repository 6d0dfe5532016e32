/**
 * The family-neutral editing models: the model interfaces every family's
 * factories build (with write outcomes), channel linking, and the checks
 * and formats of preset and slot-backup files.
 */
export * from './semantics';
export * from './channelLinking';
export * from './files/fileChecks';
export * from './files/slotBackupFile';
export * from './engineEvents';
export * from './speakerPlaces';
