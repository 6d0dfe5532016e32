// @vitest-environment jsdom
import { act } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PRODUCT_NAME } from '@/product';

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('page boot', () => {
  it('applies language, theme and density before rendering the app root, and reuses its root', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    vi.stubGlobal('navigator', { ...navigator, languages: ['en-US', 'de-DE'], language: 'en-US' });
    localStorage.setItem('zuno-theme', 'midnight');
    Object.assign(window, { innerWidth: 1000, innerHeight: 900 });
    const element = document.createElement('div');
    element.id = 'root';
    document.body.appendChild(element);
    const { boot } = await import('./boot');
    const { i18n } = await import('@/i18n');
    let root!: ReturnType<typeof boot>;
    await act(async () => {
      root = boot(element);
    });
    expect(i18n.language).toBe('de');
    expect(document.documentElement.lang).toBe('de');
    expect(document.documentElement.dataset.theme).toBe('midnight');
    expect(document.documentElement.dataset.density).toBe('compact');
    await vi.waitFor(() => expect(element.querySelector('h1')?.textContent).toBe(PRODUCT_NAME), { timeout: 30000 });
    expect(element.textContent).toContain('Neu suchen');
    await act(async () => {
      expect(boot(element)).toBe(root);
    });
    await act(async () => root.unmount());
  });
});
