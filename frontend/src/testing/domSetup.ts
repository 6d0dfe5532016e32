/**
 * Test files that run in a DOM wait up to 5 s for what they look for: on a
 * machine loaded by a whole parallel run a render or a simulated device's
 * answer can take well over the library's 1 s. A wait that runs out still
 * fails; only how long a missing state is looked for changes.
 */
export {};

if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/react');
  configure({ asyncUtilTimeout: 5000 });
}
