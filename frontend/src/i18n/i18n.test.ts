// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { bindDocumentLanguage, createUiTranslator, detectLanguage, primaryLanguage, setLanguage } from './index';
import { UI_TEXT_KEYS } from './manifest';
import { UI_TEXT_RESOURCES } from './resources';
import { TEXT_TABLES } from './tables';
import { describeError, internalError, keyOrText, makeError, reasonValue } from './errors';
import { reasonTextWith } from './reasons';

const en = (UI_TEXT_RESOURCES.en as { translation: Record<string, string> }).translation;
const de = (UI_TEXT_RESOURCES.de as { translation: Record<string, string> }).translation;
const placeholders = (text: string) => [...text.matchAll(/\{\{\s*([^}\s,]+)[^}]*\}\}/g)].map((m) => m[1]).sort();

afterEach(() => {
  localStorage.clear();
});

describe('text tables', () => {
  it('hold the same keys in both languages', () => {
    expect(Object.keys(de).sort()).toEqual(Object.keys(en).sort());
  });

  it('define every key in one table file only', () => {
    const seen = new Map<string, number>();
    TEXT_TABLES.forEach((table, index) => {
      for (const key of Object.keys(table.en)) {
        expect(seen.has(key), `${key} is defined twice`).toBe(false);
        seen.set(key, index);
      }
    });
  });

  it.each(UI_TEXT_KEYS.map((key) => [key]))('%s has both texts with the same placeholders and edges', (key) => {
    const english = en[key];
    const german = de[key];
    expect(english.trim()).not.toBe('');
    expect(german.trim()).not.toBe('');
    expect(placeholders(german)).toEqual(placeholders(english));
    expect(german.match(/^\s*/)![0]).toBe(english.match(/^\s*/)![0]);
    expect(german.match(/\s*$/)![0]).toBe(english.match(/\s*$/)![0]);
    // Keys of the app group carry the group in front of a name of 2 to 5 segments.
    const segments = key.replace(/^app\./, '').split('.');
    expect(segments.length).toBeGreaterThanOrEqual(2);
    expect(segments.length).toBeLessThanOrEqual(5);
  });

  it('keeps the capitals of button texts in German', () => {
    for (const key of UI_TEXT_KEYS) {
      if (en[key] === en[key].toUpperCase() && /[A-Z]/.test(en[key])) expect(de[key], key).toBe(de[key].toUpperCase());
    }
  });
});

describe('language at start', () => {
  const storage = (value: string | null) => ({ getItem: () => value });

  it.each([
    [null, ['en-US', 'de-DE'], null, 'de'],
    [null, ['en-US', 'fr'], null, 'en'],
    [null, [], 'DE-at', 'de'],
    [null, null, 'en-GB', 'en'],
    ['en', ['de-DE'], null, 'en'],
    ['fr', ['de-DE'], null, 'de'],
    ['xx', ['en-US'], null, 'en'],
    ['de-AT', ['en-US'], null, 'en'],
  ])('stored %s with browser languages %o / %s starts in %s', (stored, languages, language, expected) => {
    expect(detectLanguage({ storage: storage(stored), languages, language })).toBe(expected);
  });

  it('ignores a storage that cannot be read', () => {
    const broken = {
      getItem: () => {
        throw new Error('SecurityError');
      },
    };
    expect(detectLanguage({ storage: broken, languages: ['de'] })).toBe('de');
  });

  it('sets the document language to the primary subtag, and again on every change', async () => {
    const t = createUiTranslator('de-AT');
    const stop = bindDocumentLanguage(t);
    expect(document.documentElement.lang).toBe('de');
    await setLanguage('en', t);
    expect(document.documentElement.lang).toBe('en');
    expect(localStorage.getItem('zuno-language')).toBe('en');
    await t.changeLanguage('de');
    expect(document.documentElement.lang).toBe('de');
    await expect(setLanguage('fr', t)).rejects.toThrow('unsupported language: fr');
    expect(t.language).toBe('de');
    expect(localStorage.getItem('zuno-language')).toBe('en');
    stop();
    expect(primaryLanguage('pt-BR')).toBe('pt');
  });
});

describe('resolution', () => {
  const fixture = {
    en: {
      translation: {
        'launcher.devicesFound_one': '{{count}} device found',
        'launcher.devicesFound_other': '{{count}} devices found',
        'eq.band.offCount': '{{count}} band off',
        'eq.band.offCount_other': '{{count}} bands off',
        'only.english': 'English only {{ name }}',
        'fragment.suffix': ' · UNSAVED',
      },
    },
    de: {
      translation: {
        'launcher.devicesFound_one': '{{count}} Gerät gefunden',
        'launcher.devicesFound_other': '{{count}} Geräte gefunden',
        'eq.band.offCount': '{{count}} Band aus',
        'eq.band.offCount_other': '{{count}} Bänder aus',
        'fragment.suffix': ' · UNGESPEICHERT',
      },
    },
  };

  it.each([
    ['en', 1, '1 device found'],
    ['en', 0, '0 devices found'],
    ['en', 2, '2 devices found'],
    ['de', 1, '1 Gerät gefunden'],
    ['de', 0, '0 Geräte gefunden'],
    ['de', 2, '2 Geräte gefunden'],
  ])('plural in %s for %i', (language, count, text) => {
    expect(createUiTranslator(language, fixture).t('launcher.devicesFound', { count })).toBe(text);
  });

  it('takes the bare key where a plural form is missing', () => {
    const t = createUiTranslator('en', fixture);
    expect(t.t('eq.band.offCount', { count: 1 })).toBe('1 band off');
    expect(t.t('eq.band.offCount', { count: 3 })).toBe('3 bands off');
  });

  it('falls back to English, then to the default text, then to the key', () => {
    const t = createUiTranslator('de-AT', fixture);
    expect(t.t('eq.band.offCount', { count: 2 })).toBe('2 Bänder aus');
    expect(t.t('only.english', { name: '<b>x</b>' })).toBe('English only <b>x</b>');
    expect(t.t('missing.key', 'Export failed: {{error}}', { error: 'disk full' })).toBe('Export failed: disk full');
    expect(t.t('missing.key', { defaultValue: 'Fallback' })).toBe('Fallback');
    expect(t.t('missing.key')).toBe('missing.key');
    expect(createUiTranslator('fr', fixture).t('fragment.suffix')).toBe(' · UNSAVED');
  });

  it('leaves a placeholder without a value as written and keeps fragment blanks', () => {
    const t = createUiTranslator('de', fixture);
    expect(t.t('only.english')).toBe('English only {{ name }}');
    expect('Preset 3' + t.t('fragment.suffix')).toBe('Preset 3 · UNGESPEICHERT');
  });

  it('looks up keys whole even where one key is a prefix of another', () => {
    const t = createUiTranslator('en', {
      en: {
        translation: { 'rtaSuite.guided.stage': 'Stage', 'rtaSuite.guided.stage.crossover-plan': 'Crossover plan' },
      },
    });
    expect(t.t('rtaSuite.guided.stage')).toBe('Stage');
    expect(t.t('rtaSuite.guided.stage.crossover-plan')).toBe('Crossover plan');
  });

  it('gives the real tables’ texts', () => {
    const t = createUiTranslator('de');
    expect(t.t('hydration.loadingOutput', { n: 3, total: 12 })).toBe('Ausgang 3/12 wird geladen…');
    expect(t.t('presetSave.failed', { slot: 2, reason: t.t('presetSave.reason.device') })).toBe(
      'Nicht in Slot 2 gespeichert: Der Verstärker hat das Speichern nicht bestätigt.',
    );
  });
});

describe('keyed errors', () => {
  it('renders an error in the language current when it is shown', async () => {
    const t = createUiTranslator('en');
    const error = makeError('rtaSuite.errors.internal', { detail: 'no bins' }, { code: 'E_BINS' }, t);
    expect(error.message).toBe('Internal error: no bins');
    expect(error).toMatchObject({
      code: 'E_BINS',
      i18nKey: 'rtaSuite.errors.internal',
      i18nParams: { detail: 'no bins' },
    });
    await t.changeLanguage('de');
    expect(describeError(error, t)).toBe('Interner Fehler: no bins');
    expect(error.message).toBe('Internal error: no bins');
  });

  it('omits parameters that were not given', () => {
    const error = makeError('common.loading', undefined, undefined, createUiTranslator('en'));
    expect(error.message).toBe('Loading…');
    expect(error).not.toHaveProperty('i18nParams');
  });

  it('backs up with the English table and finally with the key', () => {
    const empty = createUiTranslator('de', { de: { translation: {} } });
    expect(makeError('rtaSuite.errors.internal', { detail: 'x' }, undefined, empty).message).toBe('Internal error: x');
    expect(makeError('rtaSuite.errors.nothing', {}, undefined, empty).message).toBe('rtaSuite.errors.nothing');
    expect(internalError('late', undefined, createUiTranslator('de')).message).toBe('Interner Fehler: late');
  });

  it.each([
    ['common.loading', 'Wird geladen…'],
    ['  common.loading  ', 'Wird geladen…'],
    ['app.rtaWorkspace.library.empty', 'app.rtaWorkspace.library.empty'],
    ['hydration.loading', 'hydration.loading'],
    ['The port is busy.', 'The port is busy.'],
  ])('describes the message %s as %s', (message, shown) => {
    const t = createUiTranslator('de');
    expect(describeError(new Error(message), t)).toBe(shown);
  });

  it('translates only measurement-suite keys among key-or-text values', () => {
    const t = createUiTranslator('de');
    expect(keyOrText('rtaSuite.errors.internal', { detail: 'd' }, t)).toBe('Interner Fehler: d');
    expect(keyOrText('Solving…', {}, t)).toBe('Solving…');
  });
});

describe('reason values in an error', () => {
  it.each([
    [
      'en',
      'cut-only-response-boosted',
      'Edited EQ violates boost safety: the response is boosted where only cuts are allowed',
    ],
    [
      'de',
      'cut-only-response-boosted',
      'Der bearbeitete EQ verletzt die Anhebungsgrenzen: die Antwort wird dort angehoben, wo nur Absenkungen erlaubt sind',
    ],
    ['en', ' odd-code ', 'Edited EQ violates boost safety: unknown reason (odd-code)'],
    ['de', null, 'Der bearbeitete EQ verletzt die Anhebungsgrenzen: unbekannter Grund (–)'],
  ])('%s, code %o', (language, code, text) => {
    const reason = reasonValue('rtaSuite.errors.eq.boostReason', code);
    expect(
      makeError('rtaSuite.errors.eq.editedBoostUnsafe', { reason }, undefined, createUiTranslator(language)).message,
    ).toBe(text);
  });
});

describe('reason texts', () => {
  const table: Record<string, string> = {
    'rtaSuite.errors.preset.saveReason.busy': 'the amplifier is busy',
    'rtaSuite.errors.preset.saveReason.unknown': 'unknown reason ({{reason}})',
  };
  const t = (key: string, values?: Record<string, unknown>) =>
    (table[key] ?? key).replace(/\{\{(\w+)\}\}/g, (w, n: string) => (values && n in values ? String(values[n]) : w));
  const prefix = 'rtaSuite.errors.preset.saveReason';

  it.each([
    ['busy', 'the amplifier is busy'],
    ['  busy ', 'the amplifier is busy'],
    ['', 'unknown reason (–)'],
    [null, 'unknown reason (–)'],
    [' odd-code ', 'unknown reason (odd-code)'],
  ])('code %o gives %s', (code, text) => {
    expect(reasonTextWith(t, prefix, code)).toBe(text);
  });
});
