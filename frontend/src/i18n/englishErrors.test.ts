/**
 * The list of files whose thrown messages are still English only shrinks: a file on it that no longer throws an English message, or that is
 * gone, fails here and comes off the list.
 */
import { existsSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Linter } from 'eslint';
import tseslint from 'typescript-eslint';
import { describe, expect, it } from 'vitest';
import zuno from '../../eslint-rules/index.js';
import debt from './englishErrors.json';

const FRONTEND = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

/** The English error messages the rule finds in a file. */
function englishErrors(file: string): number {
  const linter = new Linter({ configType: 'flat' });
  const messages = linter.verify(
    readFileSync(resolve(FRONTEND, file), 'utf8'),
    [
      {
        files: ['**/*.{ts,tsx}'],
        languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } },
        plugins: { zuno },
        rules: { 'zuno/no-literal-text': 'error' },
      },
    ],
    { filename: file },
  );
  return messages.filter((m) => m.messageId === 'error').length;
}

describe('the files whose thrown messages are still English', () => {
  it.each((debt as string[]).map((file) => [file]))('%s still throws one', (file) => {
    expect(existsSync(resolve(FRONTEND, file))).toBe(true);
    expect(englishErrors(file)).toBeGreaterThan(0);
  });

  it('are source files, listed once and in order', () => {
    const files = debt as string[];
    expect(files.every((file) => file.startsWith('src/'))).toBe(true);
    expect([...files].sort()).toEqual(files);
    expect(new Set(files).size).toBe(files.length);
  });
});
