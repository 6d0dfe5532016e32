// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nextProvider } from 'react-i18next';
import { createUiTranslator, i18n } from '@/i18n';
import { PRODUCT_NAME } from '@/product';
import { App, loadShell } from './App';
import {
  DENSITY_STORAGE_KEY,
  LEGACY_DENSITY_STORAGE_KEY,
  applyInitialDensity,
  getDensity,
  initialDensity,
  resetDensity,
  setDensity,
  sizeDefaultDensity,
  stepDensity,
  densityShortcut,
  handleDensityKey,
  UiScalePicker,
} from '@/ui';
import { ErrorBoundary } from './ErrorBoundary';
import { installFindBlock, isFindShortcut } from './findBlock';
import { SHELL_OVERRIDE_STORAGE_KEY, chooseShell, readShellOverride } from './shellChoice';

beforeEach(() => {
  localStorage.clear();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('density', () => {
  it.each([
    [1000, 900, 'compact'],
    [1001, 600, 'compact'],
    [1800, 1200, 'comfortable'],
    [1799, 1200, 'cozy'],
    [1800, 1199, 'cozy'],
    [1366, 768, 'cozy'],
  ])('a %i × %i window starts %s', (innerWidth, innerHeight, density) => {
    expect(sizeDefaultDensity({ innerWidth, innerHeight })).toBe(density);
    expect(initialDensity(localStorage, { innerWidth, innerHeight })).toBe(density);
  });

  it('is cozy outside a browser', () => {
    expect(sizeDefaultDensity(null)).toBe('cozy');
  });

  it.each([
    [{ [DENSITY_STORAGE_KEY]: 'comfortable' }, 'comfortable'],
    [{ [LEGACY_DENSITY_STORAGE_KEY]: 'compact' }, 'compact'],
    [{ [DENSITY_STORAGE_KEY]: 'cozy', [LEGACY_DENSITY_STORAGE_KEY]: 'compact' }, 'cozy'],
    [{ [DENSITY_STORAGE_KEY]: 'huge', [LEGACY_DENSITY_STORAGE_KEY]: 'compact' }, 'comfortable'],
    [{ [LEGACY_DENSITY_STORAGE_KEY]: 'huge' }, 'comfortable'],
  ])('stored %o starts %s on a large window', (stored, density) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(initialDensity(localStorage, { innerWidth: 1920, innerHeight: 1300 })).toBe(density);
  });

  it('applies, stores, steps with clamping and resets', () => {
    applyInitialDensity(localStorage, { innerWidth: 1920, innerHeight: 1080 });
    expect(document.documentElement.dataset.density).toBe('cozy');
    setDensity('comfortable');
    stepDensity(1);
    expect(getDensity()).toBe('comfortable');
    expect(localStorage.getItem(DENSITY_STORAGE_KEY)).toBe('comfortable');
    setDensity('gigantic');
    expect(getDensity()).toBe('comfortable');
    stepDensity(-1);
    stepDensity(-1);
    stepDensity(-1);
    expect(getDensity()).toBe('compact');
    expect(document.documentElement.dataset.density).toBe('compact');
    localStorage.setItem(LEGACY_DENSITY_STORAGE_KEY, 'cozy');
    resetDensity(localStorage, { innerWidth: 1800, innerHeight: 1200 });
    expect(localStorage.getItem(DENSITY_STORAGE_KEY)).toBeNull();
    expect(localStorage.getItem(LEGACY_DENSITY_STORAGE_KEY)).toBeNull();
    expect(getDensity()).toBe('comfortable');
  });
});

describe('density shortcuts', () => {
  const key = (k: string, init: KeyboardEventInit = { ctrlKey: true }) =>
    new KeyboardEvent('keydown', { key: k, cancelable: true, ...init });

  it.each([
    ['=', { ctrlKey: true }, { step: 1 }],
    ['+', { metaKey: true }, { step: 1 }],
    ['-', { ctrlKey: true }, { step: -1 }],
    ['_', { ctrlKey: true }, { step: -1 }],
    ['0', { ctrlKey: true }, { reset: true }],
    ['=', {}, null],
    ['9', { ctrlKey: true }, null],
  ])('%s with %o gives %o', (k, init, shortcut) => {
    expect(densityShortcut(key(k, init))).toEqual(shortcut);
  });

  it('keeps Ctrl+"+" at comfortable and consumes the key', () => {
    setDensity('comfortable');
    const event = key('+');
    handleDensityKey(event);
    expect(getDensity()).toBe('comfortable');
    expect(event.defaultPrevented).toBe(true);
  });

  it('removes both density keys on Ctrl+"0"', () => {
    setDensity('compact');
    localStorage.setItem(LEGACY_DENSITY_STORAGE_KEY, 'compact');
    handleDensityKey(key('0'));
    expect(localStorage.getItem(DENSITY_STORAGE_KEY)).toBeNull();
    expect(localStorage.getItem(LEGACY_DENSITY_STORAGE_KEY)).toBeNull();
  });

  it.each([['input'], ['textarea'], ['div-editable']])('changes nothing when typed inside a %s', (kind) => {
    setDensity('cozy');
    const element = kind === 'div-editable' ? document.createElement('div') : document.createElement(kind);
    if (kind === 'div-editable') {
      element.contentEditable = 'true';
      // jsdom does not derive isContentEditable from the attribute.
      Object.defineProperty(element, 'isContentEditable', { value: true });
    }
    document.body.appendChild(element);
    const event = key('=');
    element.addEventListener('keydown', handleDensityKey);
    element.dispatchEvent(event);
    expect(getDensity()).toBe('cozy');
    expect(event.defaultPrevented).toBe(false);
    element.remove();
  });
});

describe('find bar block', () => {
  it.each([
    ['f', { ctrlKey: true }, true],
    ['F', { metaKey: true }, true],
    ['f', { ctrlKey: true, altKey: true }, false],
    ['f', {}, false],
    ['g', { ctrlKey: true }, false],
  ])('%s with %o is swallowed: %s', (k, init, swallowed) => {
    const remove = installFindBlock(window);
    const later = vi.fn();
    document.body.addEventListener('keydown', later);
    const event = new KeyboardEvent('keydown', { key: k, cancelable: true, bubbles: true, ...init });
    document.body.dispatchEvent(event);
    expect(isFindShortcut(event)).toBe(swallowed);
    expect(event.defaultPrevented).toBe(swallowed);
    expect(later).toHaveBeenCalledTimes(swallowed ? 0 : 1);
    document.body.removeEventListener('keydown', later);
    remove();
  });
});

describe('shell choice', () => {
  it.each([
    ['', null, 'desktop', null],
    ['', 'mobile', 'mobile', 'mobile'],
    ['?mobile=0', 'mobile', 'desktop', null],
    ['?mobile=false', 'mobile', 'desktop', null],
    ['?desktop', null, 'desktop', 'desktop'],
    ['?desktop', 'mobile', 'desktop', 'desktop'],
    ['?mobile', null, 'mobile', 'mobile'],
    ['?mobile=1&desktop=1', null, 'mobile', 'mobile'],
    ['?desktop=0', 'mobile', 'desktop', null],
    ['', 'tablet', 'mobile', 'tablet'],
  ])('query %s with stored %s shows %s and stores %s', (search, stored, shell, afterwards) => {
    if (stored) localStorage.setItem(SHELL_OVERRIDE_STORAGE_KEY, stored);
    expect(chooseShell(readShellOverride(search, localStorage))).toBe(shell);
    expect(localStorage.getItem(SHELL_OVERRIDE_STORAGE_KEY)).toBe(afterwards);
  });

  it('treats a failing storage as no override', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => undefined,
    };
    expect(readShellOverride('?mobile', broken)).toBeNull();
    expect(readShellOverride('', broken)).toBeNull();
  });
});

describe('app root', () => {
  // The shells load on demand; loading them once here (all four device families
  // included) keeps each case's wait about rendering, not about module loading.
  beforeAll(async () => {
    await Promise.all([import('./DesktopShell'), import('./CompactShell')]);
  }, 120_000);

  const renderApp = (props: Parameters<typeof App>[0], language = 'en') =>
    render(
      <I18nextProvider i18n={createUiTranslator(language)}>
        <App {...props} />
      </I18nextProvider>,
    );

  it('shows the desktop shell with the product name in the chosen language', async () => {
    renderApp({ search: '', storage: localStorage }, 'de');
    expect(await screen.findByRole('heading', { name: PRODUCT_NAME }, { timeout: 10000 })).toBeTruthy();
    expect(document.querySelector('[data-shell="desktop"]')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Neu suchen' })).toBeTruthy();
  });

  it('shows a shell loaded before the render in the first commit, and loads the other when the choice differs', async () => {
    const loaded = await loadShell('', null);
    expect(loaded.choice).toBe('desktop');
    // A stand-in shows whether the preloaded shell or the on-demand one was rendered.
    const preloaded = { choice: loaded.choice, Shell: () => <p data-testid="preloaded">preloaded</p> };
    renderApp({ search: '', storage: null, loadedShell: preloaded });
    expect(screen.getByTestId('preloaded')).toBeTruthy();
    cleanup();
    renderApp({ search: '?mobile', storage: null, loadedShell: preloaded });
    expect(screen.queryByTestId('preloaded')).toBeNull();
    await screen.findByRole('heading', { name: 'ZUDEVAR AZIZUR' }, { timeout: 10000 });
  });

  it('shows the compact UI for a mobile override and clears it again', async () => {
    renderApp({ search: '?mobile', storage: localStorage });
    await screen.findByRole('heading', { name: 'ZUDEVAR AZIZUR' }, { timeout: 10000 });
    expect(document.querySelector('[data-shell="mobile"]')).not.toBeNull();
    cleanup();
    renderApp({ search: '?mobile=0', storage: localStorage });
    await screen.findByRole('heading', { name: PRODUCT_NAME }, { timeout: 10000 });
    expect(document.querySelector('[data-shell="desktop"]')).not.toBeNull();
    expect(localStorage.getItem(SHELL_OVERRIDE_STORAGE_KEY)).toBeNull();
  });

  it('starts the tool bridge on mount and stops it on unmount', async () => {
    const stop = vi.fn();
    const start = vi.fn(async () => stop);
    const view = renderApp({ search: '', storage: localStorage, startToolBridge: start });
    await screen.findByRole('heading', { name: PRODUCT_NAME });
    expect(start).toHaveBeenCalledOnce();
    view.unmount();
    expect(stop).toHaveBeenCalledOnce();
  });

  it('only logs a tool bridge that fails to start', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderApp({
      search: '',
      storage: localStorage,
      startToolBridge: async () => Promise.reject(new Error('port taken')),
    });
    await screen.findByRole('heading', { name: PRODUCT_NAME });
    expect(error).toHaveBeenCalledWith('MCP bridge init failed:', expect.objectContaining({ message: 'port taken' }));
  });
});

describe('error boundary', () => {
  function Broken(): never {
    throw new Error('render exploded');
  }

  it('replaces the UI by the error panel', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('alert').textContent).toContain('Something went wrong');
    expect(screen.getByText('render exploded')).toBeTruthy();
    expect(error).toHaveBeenCalled();
  });
});

describe('size picker', () => {
  it('shows the three sizes as a radio group and marks the active one', () => {
    setDensity('cozy');
    render(
      <I18nextProvider i18n={i18n}>
        <UiScalePicker />
      </I18nextProvider>,
    );
    const group = screen.getByRole('radiogroup');
    expect(group.className).toBe('zuno-ui-scale-picker');
    const buttons = screen.getAllByRole('radio');
    expect(buttons.map((b) => (b as HTMLElement).style.fontSize)).toEqual(['11px', '13px', '15px']);
    expect(buttons.map((b) => b.className.includes('is-active'))).toEqual([false, true, false]);
    act(() => (buttons[2] as HTMLButtonElement).click());
    expect(localStorage.getItem(DENSITY_STORAGE_KEY)).toBe('comfortable');
    expect(screen.getAllByRole('radio')[2].className).toContain('is-active');
    expect(buttons[0].getAttribute('title')).toBe(i18n.t('ui.scale.compact'));
  });
});
