/**
 * The lint rule that keeps texts in the text tables: what it finds and what
 * it lets through.
 */
import { RuleTester } from 'eslint';
import tseslint from 'typescript-eslint';
import { describe, it } from 'vitest';
import zuno from '../eslint-rules/index.js';

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const tester = new RuleTester({
  languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } },
});
const fixed = { fixed: ['dB', 'Hz', 'ms', 'CH', 'ZUNO'] };
const rule = zuno.rules['no-literal-text'];

tester.run('no-literal-text', rule, {
  valid: [
    { code: "const a = <b>{t('group.name')}</b>;" },
    { code: 'const a = <span>{value} dB</span>;', options: [fixed] },
    { code: 'const a = <span>CH {n} · 12.5 ms</span>;', options: [fixed] },
    { code: 'const a = <span>—</span>;' },
    { code: 'const a = <input aria-label={t(\'a.b\')} placeholder="0x1F" />;' },
    { code: "throw new Error('no-device');" },
    { code: "throw new RangeError('notBackup');" },
    { code: "throw makeError('rtaSuite.errors.internal', { detail });" },
    { code: 'throw new Error(`${a}-${b}`);' },
    { code: "const a = { label: 'Front' };" },
    { code: "throw new Error('English words');", options: [{ errors: false }] },
    { code: 'const a = <div className="zuno-panel" data-testid="outside the routes" />;' },
  ],
  invalid: [
    { code: 'const a = <h2>Something went wrong</h2>;', errors: [{ messageId: 'jsxText' }] },
    { code: "const a = <p>{'Loading'}</p>;", errors: [{ messageId: 'jsxText' }] },
    { code: 'const a = <p>{`${n} presets`}</p>;', errors: [{ messageId: 'jsxText' }] },
    { code: 'const a = <b>THRESHOLD · {v} dB</b>;', options: [fixed], errors: [{ messageId: 'jsxText' }] },
    {
      code: 'const a = <section aria-label="INPUT DELAY" />;',
      errors: [{ messageId: 'prop', data: { prop: 'aria-label', text: 'INPUT DELAY' } }],
    },
    { code: 'const a = <Row label="FORCE" />;', errors: [{ messageId: 'prop' }] },
    { code: 'const a = <Table emptyMessage="No inputs." />;', errors: [{ messageId: 'prop' }] },
    { code: "const a = <X title={busy ? 'Busy' : t('a.b')} />;", errors: [{ messageId: 'prop' }] },
    {
      code: "const a = <P options={[{ value: 1, label: 'REMEMBER' }]} />;",
      options: [{ objectLabels: true }],
      errors: [{ messageId: 'prop' }],
    },
    { code: "throw new Error('Manifest must be a JSON object');", errors: [{ messageId: 'error' }] },
    { code: 'throw new RemoteFirmwareError(`HTTP ${status} fetching ${url}`);', errors: [{ messageId: 'error' }] },
    { code: "throw new Error('Output');", errors: [{ messageId: 'error' }] },
    { code: "alert('Saved');", errors: [{ messageId: 'shown' }] },
  ],
});
