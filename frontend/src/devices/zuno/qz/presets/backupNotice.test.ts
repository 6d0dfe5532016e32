import { describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { makeError } from '@/i18n/errors';
import { BackupIncompleteError } from './errors';
import { fileActionErrorText } from './notices';

describe('an incomplete backup told in the user language', () => {
  const error = new BackupIncompleteError(
    ['preset slot 3: loadSlot failed (timeout)', 'preset slot 2: readAllParameters failed (timeout)'],
    [
      { slot: 2, error: makeError('rtaSuite.errors.internal', { detail: 'x' }) },
      { slot: 1, error: new Error('timeout') },
    ],
  );

  it.each([
    ['en', 'Backup incomplete — slots not read: 2, 3'],
    ['de', 'Sicherung unvollständig — nicht gelesene Speicherplätze: 2, 3'],
  ])('%s names the slots without the English developer message', (language, start) => {
    const t = i18n.getFixedT(language);
    const text = fileActionErrorText('backup', error, (k, p) => t(k, p));
    expect(text.startsWith(start)).toBe(true);
    expect(text).not.toContain('loadSlot');
    if (language === 'de') expect(text).not.toContain('Backup incomplete');
  });
});
