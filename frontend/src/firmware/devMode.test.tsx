// @vitest-environment jsdom
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEV_UNLOCK_TABLES } from './config';
import {
  UNLOCK_CLICK_GAP_MS,
  createDevUnlock,
  devUnlockCode,
  initGuiDevMode,
  isGuiDevMode,
  setGuiDevMode,
  subscribeGuiDevMode,
  useDevUnlock,
  useGuiDevMode,
} from './devMode';
import { MemorySettingsStorage, setSettingsStorage } from './storage';

let storage: MemorySettingsStorage;

beforeEach(() => {
  storage = new MemorySettingsStorage();
  setSettingsStorage(storage);
  initGuiDevMode();
});

afterEach(() => {
  setSettingsStorage(undefined);
  vi.useRealTimers();
});

describe('developer mode', () => {
  it.each([
    [{ 'zuno.guiDev': '1' }, true],
    [{ 'zuno.guiDev': '0', 'zuno.rta.pipelineDev': '1' }, false],
    [{ 'zuno.rta.pipelineDev': '1' }, true],
    [{ 'zuno.guiDev': 'yes' }, false],
    [{}, false],
  ])('starts from %j', (stored, on) => {
    setSettingsStorage(new MemorySettingsStorage(stored));
    expect(initGuiDevMode()).toBe(on);
    expect(document.documentElement.hasAttribute('data-gui-dev')).toBe(on);
  });

  it('counts an unreadable storage as off', () => {
    setSettingsStorage({
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    });
    expect(initGuiDevMode()).toBe(false);
    expect(() => setGuiDevMode(true)).not.toThrow();
    expect(isGuiDevMode()).toBe(true);
  });

  it('stores both keys, marks the root and tells listeners only on a change', () => {
    const listener = vi.fn();
    const off = subscribeGuiDevMode(listener);
    setGuiDevMode(false);
    expect(listener).not.toHaveBeenCalled();
    setGuiDevMode(true);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(storage.getItem('zuno.guiDev')).toBe('1');
    expect(storage.getItem('zuno.rta.pipelineDev')).toBe('1');
    expect(document.documentElement.getAttribute('data-gui-dev')).toBe('');
    setGuiDevMode(false);
    expect(storage.getItem('zuno.rta.pipelineDev')).toBe('0');
    expect(document.documentElement.hasAttribute('data-gui-dev')).toBe(false);
    off();
    setGuiDevMode(true);
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it('re-renders pages that read it', () => {
    function Probe() {
      return <span>{useGuiDevMode() ? 'dev' : 'user'}</span>;
    }
    const view = render(<Probe />);
    expect(view.container.textContent).toBe('user');
    act(() => setGuiDevMode(true));
    expect(view.container.textContent).toBe('dev');
    view.unmount();
  });
});

describe('developer unlock', () => {
  function clicker(code = 'Zq7dEv26') {
    let now = 0;
    const unlock = createDevUnlock({ now: () => now, code });
    const click = (gap: number) => {
      now += gap;
      unlock.onLogoClick();
    };
    return { unlock, click };
  }

  it('builds the code from the two tables', () => {
    expect(devUnlockCode(DEV_UNLOCK_TABLES)).toHaveLength(8);
    const a = Array.from({ length: 24 }, (_, i) => i);
    const b = a.map((v, i) => ([2, 5, 8, 11, 14, 17, 20, 23].includes(i) ? v ^ 'ABCDEFGH'.charCodeAt((i - 2) / 3) : 0));
    expect(devUnlockCode([a, b])).toBe('ABCDEFGH');
    expect(devUnlockCode([a.map((v) => v + 256), b])).toBe('ABCDEFGH');
  });

  it('opens the dialog on ten clicks within 800 ms of each other', () => {
    const { unlock, click } = clicker();
    for (let i = 0; i < 9; i += 1) click(UNLOCK_CLICK_GAP_MS);
    expect(unlock.state().open).toBe(false);
    click(UNLOCK_CLICK_GAP_MS);
    expect(unlock.state()).toEqual({ open: true, error: null });
  });

  it('starts counting again after a pause', () => {
    const { unlock, click } = clicker();
    for (let i = 0; i < 9; i += 1) click(100);
    click(1000);
    expect(unlock.state().open).toBe(false);
    for (let i = 0; i < 8; i += 1) click(100);
    expect(unlock.state().open).toBe(false);
    click(801);
    expect(unlock.state().open).toBe(false);
    for (let i = 0; i < 9; i += 1) click(100);
    expect(unlock.state().open).toBe(true);
  });

  it('switches developer mode off without asking when it is on', () => {
    setGuiDevMode(true);
    const { unlock, click } = clicker();
    for (let i = 0; i < 10; i += 1) click(50);
    expect(isGuiDevMode()).toBe(false);
    expect(unlock.state().open).toBe(false);
  });

  it.each([['Zq7dEv2'], ['Zq7dEv27'], ['zq7dev26'], ['Zq7dEv26 '], [12345678], [null]])('refuses %j', (typed) => {
    const { unlock, click } = clicker();
    for (let i = 0; i < 10; i += 1) click(50);
    unlock.submit(typed);
    expect(unlock.state()).toEqual({ open: true, error: 'wrong' });
    expect(isGuiDevMode()).toBe(false);
  });

  it('unlocks with the right code and closes', () => {
    const { unlock, click } = clicker();
    for (let i = 0; i < 10; i += 1) click(50);
    unlock.submit('nope');
    unlock.submit('Zq7dEv26');
    expect(unlock.state()).toEqual({ open: false, error: null });
    expect(isGuiDevMode()).toBe(true);
    unlock.close();
    expect(unlock.state()).toEqual({ open: false, error: null });
  });

  it('offers the same through a page hook with the configured code', () => {
    vi.useFakeTimers();
    let api: ReturnType<typeof useDevUnlock> | null = null;
    function Probe() {
      api = useDevUnlock();
      return <span>{api.open ? `open:${api.error ?? ''}` : 'closed'}</span>;
    }
    const view = render(<Probe />);
    act(() => {
      for (let i = 0; i < 10; i += 1) api?.onLogoClick();
    });
    expect(view.container.textContent).toBe('open:');
    act(() => api?.submit('wrong!!!'));
    expect(view.container.textContent).toBe('open:wrong');
    act(() => api?.close());
    expect(view.container.textContent).toBe('closed');
    act(() => {
      for (let i = 0; i < 10; i += 1) api?.onLogoClick();
    });
    act(() => api?.submit(devUnlockCode()));
    expect(view.container.textContent).toBe('closed');
    expect(isGuiDevMode()).toBe(true);
    view.unmount();
  });
});
