// Lint rules for the front end: the recommended JavaScript and TypeScript sets,
// the React hooks rules, and nothing that fights the formatter (Prettier).
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import prettier from 'eslint-config-prettier';
import zuno from './eslint-rules/index.js';
import { readdirSync, readFileSync } from 'node:fs';

// Each top-level folder of src is reached from the others through its face
// (`@/<folder>`, its index.ts), never through its inner modules. The inner
// modules other folders still import are listed in src/app/deepImports.json;
// the list only shrinks (src/app/layers.test.ts fails on a stale entry).
const SRC = new URL('./src/', import.meta.url);
const FOLDERS = readdirSync(SRC, { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);
const DEEP_IMPORT_DEBT = JSON.parse(readFileSync(new URL('app/deepImports.json', SRC), 'utf8'));
// The files whose thrown messages are still English; the list only shrinks
// (src/i18n/englishErrors.test.ts fails on a stale entry).
const ENGLISH_ERROR_DEBT = JSON.parse(readFileSync(new URL('i18n/englishErrors.json', SRC), 'utf8'));
// A listed module and the folders above it are let through (a folder left
// out would keep everything inside it out).
const letThrough = [
  ...new Set(
    DEEP_IMPORT_DEBT.flatMap((target) => {
      const parts = target.split('/');
      return parts
        .slice(3)
        .map((_, i) => `!${parts.slice(0, i + 3).join('/')}`)
        .concat(`!${target}`);
    }),
  ),
];
// Words that read the same in every language, so a text made only of them,
// digits and signs is no literal to translate (anything else fixed in every
// language is let through on its line, with the reason).
const FIXED_WORDS = [
  // Units, as the formatters write them after a number.
  ...[
    'dB',
    'dBFS',
    'dBm',
    'dBc',
    'dBu',
    'dBV',
    'SPL',
    'Hz',
    'kHz',
    'ms',
    'µs',
    'cm',
    'mm',
    'px',
    'smp',
    'kB',
    'KB',
    'deg',
  ],
  'MB',
  // The amplifiers' channel and terminal names, as printed on the devices and reported by them.
  ...['CH', 'IN', 'OUT'],
  // Product and family names.
  ...['ZUNO', 'QZ', 'Morvik', 'Quella', 'Dravo'],
  // Abbreviations of the trade every installer reads as they stand: links and inputs (Bluetooth,
  // Wi-Fi, the remote's DC trigger), filters (high-, low- and band-pass), the bridged-output and
  // volume-reactive marks, the frequency-dependent window, the serial number, firmware and MCU.
  ...['USB', 'BT', 'WIFI', 'SPDIF', 'S/PDIF', 'A2B', 'DC', 'AUTO', 'DEMO', 'PIN', 'OK'],
  ...['RTA', 'EQ', 'PEQ', 'DSP', 'HPF', 'LPF', 'HP', 'LP', 'BP', 'BR', 'VR', 'FDW', 'IR', 'SN', 'FW', 'MCU'],
  // The name of the all-pass stage of the measurement flow.
  'StageFocus',
];
const facesOnly = (own) => ({
  'no-restricted-imports': [
    'error',
    {
      patterns: [
        {
          group: ['@/*/**', ...(own ? [`!@/${own}`, `!@/${own}/**`] : []), ...letThrough],
          message: 'Import another top-level folder through its face (`@/<folder>`), not its inner modules.',
        },
      ],
    },
  ],
});

export default tseslint.config(
  { ignores: ['dist/**', 'dist-e2e/**', 'node_modules/**', 'public/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // A leading underscore marks a parameter kept for its position in a signature.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  ...FOLDERS.map((folder) => ({ files: [`src/${folder}/**/*.{ts,tsx}`], rules: facesOnly(folder) })),
  { files: ['src/*.{ts,tsx}'], rules: facesOnly(null) },
  // Numbers shown to the user go through the locale-aware formatters of
  // src/ui/numberFormat.ts (decimal comma in German). `.toFixed` and an own
  // `Intl.NumberFormat` are kept only where a file format, a protocol string,
  // SVG path data or a key is built; each such line says why it is let through.
  {
    files: ['src/**/*.{ts,tsx}'],
    // The formatters themselves, and the test helpers.
    ignores: ['src/**/*.test.{ts,tsx}', 'src/testing/**', 'src/ui/numberFormat.ts'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector:
            "CallExpression[callee.property.name='toFixed']:not(CallExpression[callee.name='Number'] > CallExpression)",
          message: 'Shown numbers go through the formatters of @/ui (useNumberFormat); SVG data through svgNumber.',
        },
        {
          selector: "NewExpression[callee.object.name='Intl'][callee.property.name='NumberFormat']",
          message: 'Use the formatters of @/ui (useNumberFormat, formatNumber) rather than an own Intl.NumberFormat.',
        },
      ],
    },
  },
  // Texts the user reads come from the text tables (src/i18n/tables), in the
  // user's language; errors carry a key and values (makeError).
  {
    files: ['src/**/*.{ts,tsx}'],
    // Test files and the fakes and fixtures tests run against.
    ignores: ['src/**/*.test.{ts,tsx}', 'src/testing/**', 'src/**/testing/**', 'src/**/*.testutil.ts'],
    plugins: { zuno },
    rules: { 'zuno/no-literal-text': ['error', { fixed: FIXED_WORDS }] },
  },
  {
    files: ['src/**/*.tsx'],
    ignores: ['src/**/*.test.tsx', 'src/**/testing/**'],
    rules: { 'zuno/no-literal-text': ['error', { fixed: FIXED_WORDS, objectLabels: true }] },
  },
  // The assistant's tools answer its model, in the tool protocol's English;
  // the page shows none of their failure texts.
  {
    files: ['src/mcp/**/*.ts'],
    ignores: ['src/**/*.test.ts', 'src/**/testing/**'],
    rules: { 'zuno/no-literal-text': ['error', { fixed: FIXED_WORDS, errors: false }] },
  },
  // The analysis routines fail with the texts of the host's analysis, which the
  // shared fixtures (src/measurement/analysis/fixtures) compare word for word.
  {
    files: ['src/measurement/analysis/*.ts', 'src/tuning/impulseAnalysis.ts'],
    ignores: ['src/**/*.test.ts'],
    rules: { 'zuno/no-literal-text': ['error', { fixed: FIXED_WORDS, errors: false }] },
  },
  ...ENGLISH_ERROR_DEBT.map((file) => ({
    files: [file],
    rules: {
      'zuno/no-literal-text': ['error', { fixed: FIXED_WORDS, errors: false, objectLabels: file.endsWith('.tsx') }],
    },
  })),
  prettier,
);
