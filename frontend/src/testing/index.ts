/**
 * The test harness: the built page served and opened in Chromium, and the
 * fuzz loop. Only tests import it.
 */
export * from './builtPage';
export * from './fuzz';
export * from './compactDemo';
export * from './failureOf';
