import { describe, expect, it, vi } from 'vitest';
import { clipBannerText } from '@/compact/start/HomePage';
import { createFirmwareNoticeStore } from './firmwareNotice';

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('firmware-ready notice', () => {
  it('checks once per device key, hides per key, and shows nothing when a check fails', async () => {
    const log = { debug: vi.fn() };
    const store = createFirmwareNoticeStore(log);
    const check = vi.fn(async () => ({ channel: 'stable', version: '26.10.1' }));
    store.request('7:26.9.2', check);
    store.request('7:26.9.2', check);
    await flush();
    expect(check).toHaveBeenCalledTimes(1);
    expect(store.shown('7:26.9.2')).toEqual({ key: '7:26.9.2', channel: 'stable', version: '26.10.1' });
    expect(store.shown(null)).toBeNull();
    store.dismiss('7:26.9.2');
    expect(store.shown('7:26.9.2')).toBeNull();
    // Another firmware on the same amplifier is a new key: checked and shown again.
    store.request('7:26.9.3', check);
    await flush();
    expect(store.shown('7:26.9.3')?.version).toBe('26.10.1');
    store.request('8:26.9.2', () => Promise.reject(new Error('offline')));
    store.request('9:26.9.2', async () => null);
    await flush();
    expect(store.shown('8:26.9.2')).toBeNull();
    expect(store.shown('9:26.9.2')).toBeNull();
    expect(log.debug).toHaveBeenCalledTimes(1);
  });
});

describe('home clip banner', () => {
  const t = (key: string, params?: Record<string, unknown>) => `${key}${params ? JSON.stringify(params) : ''}`;
  it.each([
    [[], null],
    [[0], 'mobile.home.clipping · mobile.home.clipOutputs{"channels":"1"}'],
    [[1, 4, 7], 'mobile.home.clipping · mobile.home.clipOutputs{"channels":"2, 5, 8"}'],
  ])('outputs %j', (clipping, text) => {
    expect(clipBannerText(clipping, t)).toBe(text);
  });
});
