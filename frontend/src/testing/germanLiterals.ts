/**
 * What a walk over pages shown in German may still contain: English words
 * the text tables may lack (named so they are caught wherever they appear),
 * and texts that stay as they are in every language.
 */

/** English words the tables may lack, named here so they are caught wherever they appear. */
export const ENGLISH_WORDS: readonly string[] = [
  'gain',
  'freq',
  'model',
  'unknown',
  'fullrange',
  'value',
  'view',
  'delay',
  'speaker',
  'settings',
  'level',
  'the',
  'and',
  'with',
  'not',
];

/**
 * Texts that stay as they are in every language: product, family and model
 * names, the role in an endpoint's name, and names a device reports or a
 * device family fixes for its channels.
 */
export const LITERALS: readonly (string | RegExp)[] = [
  /\bZUNO\b/,
  /\bQZ\b/,
  /\bMorvik\b/i,
  /\bJWX\b/,
  /\bQuella\b/,
  /\bGrand\b/,
  /\bCompact\b/,
  /\bKAVI 90\.3\b/,
  /\bStandalone\b/,
  'No Alias',
  // The amplifier's own names: the master channel, the speaker groups with their
  // remote-panel flag, and the Bluetooth states and actions it reports.
  /\bMASTER\b/,
  /^(Front|Rear|Sub) (Left|Right|Front|Rear|Mono|\(all\)|\(L\+R\))$/,
  'ON RC',
  'WAITING',
  'DISCONNECT',
  // A Dravo processor's type, the output names it reports, and its infrared receiver.
  /\bVOLA ?K6\b/,
  /\b(FRONT|REAR|SIDE) [LR]\b/,
  /^IR$/,
];
