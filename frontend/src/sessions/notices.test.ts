import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  classifyRestoreFailure,
  deferredRestoreText,
  deferredRestoreView,
  hasDeferredInputRestore,
  registerDeferredInputRestore,
  retryDeferredInputRestore,
  setDeferredRestoreLog,
} from './deferredInputRestore';
import { partnerFailureNotice, presetAbortText, reportPartnerFailure } from './notices';

const t = (key: string, params?: Record<string, unknown>): string =>
  params ? `${key} ${JSON.stringify(params)}` : key;

afterEach(() => {
  partnerFailureNotice.clear();
  setDeferredRestoreLog(console);
});

describe('notice texts', () => {
  it.each([
    [{ kind: 'wizard', slot: 1 }, 'presetAbort.wizard {"slot":2}'],
    [{ kind: 'import', slot: 0 }, 'presetAbort.import {"slot":1}'],
    [{ kind: 'load', slot: 2, target: 0 }, 'presetAbort.load {"slot":3,"target":1}'],
    [{ kind: 'load', slot: 2 }, 'presetAbort.load {"slot":3,"target":3}'],
    [{ kind: 'edits', slot: 0, target: 1 }, 'presetAbort.editsSwitched {"slot":1,"target":2}'],
    [{ kind: 'edits', slot: 3 }, 'presetAbort.edits {"slot":4}'],
    [{ kind: 'other', slot: 0 }, 'presetAbort.write {"slot":1}'],
  ])('%j gives %s', (notice, text) => {
    expect(presetAbortText(notice, t)).toBe(text);
  });

  it('keeps a partner failure restored only while every report was, and lists the channels not restored once', () => {
    reportPartnerFailure({ restored: true, channel: 0 });
    expect(partnerFailureNotice.get()).toEqual({ restored: true, channels: '' });
    reportPartnerFailure({ restored: false, channel: 2 });
    reportPartnerFailure({ restored: false, channel: 2 });
    reportPartnerFailure({ restored: true, channel: 4 });
    expect(partnerFailureNotice.get()).toEqual({ restored: false, channels: 'CH3' });
  });
});

class FakeEngine {
  private handlers: Array<(p: { connected: boolean }) => void> = [];
  state = { serialNumber: 4242, selectedPreset: 1, connected: true };
  bootId = 9;
  refreshInputSensitivities = vi.fn(async () => undefined);
  on(_event: string, handler: (p: { connected: boolean }) => void): () => void {
    this.handlers.push(handler);
    return () => (this.handlers = this.handlers.filter((h) => h !== handler));
  }
  getState() {
    return this.state;
  }
  currentBootId(): number {
    return this.bootId;
  }
  connect(): void {
    for (const h of [...this.handlers]) h({ connected: true });
  }
  get listeners(): number {
    return this.handlers.length;
  }
}

describe('deferred input restore', () => {
  it('drops the record and releases the hold when the amplifier comes back with another boot id', async () => {
    const lines: string[] = [];
    setDeferredRestoreLog({ info: (m: unknown) => lines.push(String(m)), warn: (m: unknown) => lines.push(String(m)) });
    const engine = new FakeEngine();
    const release = vi.fn();
    const retry = vi.fn(async () => undefined);
    registerDeferredInputRestore({ engine, hold: release, slot: 1, retry });
    expect(hasDeferredInputRestore(engine)).toBe(true);
    engine.bootId = 10;
    engine.connect();
    await Promise.resolve();
    expect(retry).not.toHaveBeenCalled();
    expect(release).toHaveBeenCalledTimes(1);
    expect(hasDeferredInputRestore(engine)).toBe(false);
    expect(engine.listeners).toBe(0);
    expect(lines).toContain(
      '[pendingInputRestore] another amplifier, run or slot — the temporary input state is gone, hold released',
    );
  });

  it('shows the failure class of a failed retry and succeeds on the next connect', async () => {
    setDeferredRestoreLog({ info: () => undefined, warn: () => undefined });
    const engine = new FakeEngine();
    const release = { release: vi.fn() };
    const retry = vi
      .fn()
      .mockRejectedValueOnce(new Error('Input sensitivity readback did not match'))
      .mockResolvedValueOnce(undefined);
    registerDeferredInputRestore({ engine, hold: release, slot: 1, retry });
    engine.connect();
    await vi.waitFor(() => expect(deferredRestoreView(engine)).toEqual({ busy: false, failure: 'readback' }));
    expect(deferredRestoreText(deferredRestoreView(engine)!, t)).toBe(
      'inputRestorePending.notice inputRestorePending.failed {"reason":"inputRestorePending.reason.readback"}',
    );
    engine.state.connected = false;
    await retryDeferredInputRestore(engine);
    expect(deferredRestoreView(engine)?.failure).toBe('link');
    engine.state.connected = true;
    engine.connect();
    await vi.waitFor(() => expect(hasDeferredInputRestore(engine)).toBe(false));
    expect(release.release).toHaveBeenCalledTimes(1);
    expect(engine.refreshInputSensitivities).toHaveBeenCalled();
  });

  it.each([
    ['Active preset verification failed', 'preset'],
    ['Queue aborted by disconnect', 'link'],
    ['device returned status 0x03', 'device'],
  ])('classifies "%s" as %s', (message, kind) => {
    expect(classifyRestoreFailure(new Error(message))).toBe(kind);
  });

  it('releases the hold at once for an engine without events', () => {
    const release = vi.fn();
    registerDeferredInputRestore({ engine: {}, hold: release, slot: 0, retry: async () => undefined });
    expect(release).toHaveBeenCalledTimes(1);
  });
});
