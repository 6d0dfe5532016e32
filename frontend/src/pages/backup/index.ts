/** Device backups on the pages that offer them: the export and import sequence and the restore report. */
export * from './restoreReport';
export * from './saveExport';
export * from './useBackupFlow';
