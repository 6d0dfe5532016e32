// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { getDensity } from '@/ui';
import { followStoredChoices } from './followStoredChoices';

const stored = (key: string, newValue: string | null) =>
  window.dispatchEvent(new StorageEvent('storage', { key, newValue }));

afterEach(() => localStorage.clear());

describe('choices stored by another window', () => {
  it('switches language, theme and size at once and ignores values outside the choices', () => {
    const t = createUiTranslator('en');
    const stop = followStoredChoices(window, t);
    stored('zuno-language', 'de');
    expect(t.language).toBe('de');
    stored('zuno-language', 'fr');
    expect(t.language).toBe('de');
    stored('zuno-theme', 'ember');
    expect(document.documentElement.getAttribute('data-theme')).toBe('ember');
    stored('zuno-theme', null);
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    stored('zuno-ui-density', 'compact');
    expect(getDensity()).toBe('compact');
    stored('zuno-ui-density', 'huge');
    expect(getDensity()).toBe('compact');
    stop();
    stored('zuno-language', 'en');
    expect(t.language).toBe('de');
    expect(localStorage.length).toBe(0);
  });
});
