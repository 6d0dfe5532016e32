import { afterEach, describe, expect, it } from 'vitest';
import { rtaFocus } from './focusStore';

afterEach(() => rtaFocus.resetForTests());

describe('RTA focus views', () => {
  it('narrows the allowed views in their fixed order and moves a view that is no longer allowed', () => {
    expect(rtaFocus.allowedViews()).toEqual(['vehicle', 'measurement', 'workspace', 'audio', 'ai']);
    rtaFocus.enter();
    expect(rtaFocus.get().view).toBe('measurement');
    rtaFocus.setAllowedViews(['ai', 'vehicle', 'nonsense']);
    expect(rtaFocus.get()).toMatchObject({ allowedViews: ['vehicle', 'ai'], view: 'vehicle' });
    rtaFocus.setAllowedViews([]);
    expect(rtaFocus.allowedViews()).toEqual(['vehicle', 'ai']);
  });

  it('refuses another view while a lock holds one; locks release like a stack', () => {
    rtaFocus.enter('workspace');
    const releaseMeasure = rtaFocus.lockView('sweep', 'measurement', 'capture');
    expect(rtaFocus.get()).toMatchObject({ view: 'measurement', viewLock: { id: 'sweep' } });
    expect(rtaFocus.selectView('audio')).toBe(false);
    expect(rtaFocus.get().view).toBe('measurement');
    const releaseWorkspace = rtaFocus.lockView('write', 'workspace', 'writing');
    expect(rtaFocus.get().view).toBe('workspace');
    releaseWorkspace();
    expect(rtaFocus.get()).toMatchObject({ view: 'measurement', viewLock: { id: 'sweep' } });
    // Releasing the older lock first keeps the newer one.
    const again = rtaFocus.lockView('write', 'workspace', 'writing');
    releaseMeasure();
    expect(rtaFocus.get()).toMatchObject({ view: 'workspace', viewLock: { id: 'write' } });
    again();
    again();
    expect(rtaFocus.get().viewLock).toBeNull();
    expect(rtaFocus.selectView('audio')).toBe(true);
  });

  it('fails a lock on an unknown view and a restore action that is no function with the internal error', () => {
    expect(() => rtaFocus.lockView('x', 'garage', 'r')).toThrow(
      'Internal error: RTA focus view lock "x" targets unsupported view "garage"',
    );
    expect(() => rtaFocus.registerRestore('y', 'nope' as never)).toThrow(
      'Internal error: RTA focus restore handler "y" is not a function',
    );
  });

  it('runs restore actions newest first, reports a failing one and still runs the rest, once for two leaves', async () => {
    const log: string[] = [];
    rtaFocus.registerRestore('A', () => void log.push('A'));
    rtaFocus.registerRestore('B', () => {
      log.push('B');
      throw Object.assign(new Error('mute failed'), {
        i18nKey: 'rtaFocus.restoreFailed',
        i18nParams: { items: 'x' },
      });
    });
    rtaFocus.registerRestore('C', async () => void log.push('C'));
    rtaFocus.enter('workspace');
    const [first, second] = [rtaFocus.leave(), rtaFocus.leave()];
    expect(second).toBe(first);
    expect(await first).toEqual([
      { id: 'B', error: 'mute failed', i18nKey: 'rtaFocus.restoreFailed', i18nParams: { items: 'x' } },
    ]);
    expect(log).toEqual(['C', 'B', 'A']);
    expect(rtaFocus.get()).toMatchObject({ active: false, leaving: false, viewLock: null });
    expect(rtaFocus.get().restoreErrors).toHaveLength(1);
  });

  it('keeps an error recorded while leaving beside the failures of the actions', async () => {
    let finish: () => void = () => undefined;
    rtaFocus.registerRestore('slow', () => new Promise<void>((resolve) => (finish = resolve)));
    rtaFocus.enter();
    const leaving = rtaFocus.leave();
    rtaFocus.recordRestoreError('analyzer-output-mutes', new Error('unmute refused'));
    finish();
    await leaving;
    expect(rtaFocus.get().restoreErrors.map((e) => e.id)).toEqual(['analyzer-output-mutes']);
    expect(rtaFocus.recordRestoreError(null, 'x')).toEqual({ id: 'unknown', error: 'x' });
  });
});
