import { describe, expect, it } from 'vitest';
import { createStandbyAudioService, type RmsData } from '@/platform';
import { diagnoseMicSignalPath, type DebugState } from './diagnosis';

function deps(level: number | null) {
  const handlers = new Set<(d: RmsData) => void>();
  return {
    audio: {
      ...createStandbyAudioService(),
      onRms: (h: (d: RmsData) => void) => void handlers.add(h),
      offRms: (h: (d: RmsData) => void) => void handlers.delete(h),
    },
    sleep: async () => {
      if (level !== null) for (const h of handlers) h({ left: level, right: level });
    },
    handlers,
  };
}

const good: DebugState = {
  microphoneDeviceId: 2,
  microphoneInputMux: [0x44],
  microphonePgaGain: [0x18],
  microphoneActive: true,
  microphoneReadOk: true,
};

describe('microphone signal-path diagnosis', () => {
  it('a disconnected engine gives one stage', async () => {
    const r = await diagnoseMicSignalPath({ connected: false, firmware: null }, deps(-50));
    expect(r.stages.map((s) => s.key)).toEqual(['device']);
    expect(r.micLevelDb).toBeNull();
  });

  it('judges the ADC, the capture level and names the Linux sound server', async () => {
    const cases: [DebugState | null, number | null, string, string][] = [
      [null, -50, 'warn', 'ok'],
      [{ ...good, microphoneDeviceId: 1, microphoneInputMux: [0x40] }, -90, 'ok', 'ok'],
      [{ ...good, microphoneInputMux: [0x40] }, -50, 'fail', 'ok'],
      [good, -117, 'ok', 'fail'],
      [good, -100, 'ok', 'fail'],
      [good, -100.5, 'ok', 'fail'],
      [good, -90.4, 'ok', 'fail'],
      [good, null, 'ok', 'fail'],
    ];
    for (const [state, level, session, capture] of cases) {
      const d = deps(level);
      const engine = { connected: true, firmware: '26.8.1', ...(state ? { getDebugState: async () => state } : {}) };
      const r = await diagnoseMicSignalPath(engine, d);
      const byKey = Object.fromEntries(r.stages.map((s) => [s.key, s]));
      expect([byKey.session.status, byKey.capture.status], `${JSON.stringify(state)} ${level}`).toEqual([
        session,
        capture,
      ]);
      expect(r.healthy).toBe(session === 'ok' && capture === 'ok');
      expect(d.handlers.size).toBe(0);
    }
    const r = await diagnoseMicSignalPath(
      { connected: true, firmware: 'x', getDebugState: async () => good },
      deps(-90.4),
    );
    expect(r.stages.at(-1)!.detail).toEqual({ key: 'app.rtaLive.diag.mic.low', params: { level: '-90' } });
    // The host reports digital silence as −100 dB: that is a silent USB stream, not a quiet microphone.
    const silent = await diagnoseMicSignalPath(
      { connected: true, firmware: 'x', getDebugState: async () => good },
      deps(-100),
    );
    expect(silent.stages.at(-1)!.detail).toEqual({ key: 'app.rtaLive.diag.capture.silent', params: { level: '-100' } });
    const quiet = await diagnoseMicSignalPath(
      { connected: true, firmware: 'x', getDebugState: async () => good },
      deps(-100.5),
    );
    expect(quiet.stages.at(-1)!.detail.key).toBe('app.rtaLive.diag.mic.low');
    const none = await diagnoseMicSignalPath({ connected: true, firmware: 'x' }, deps(null));
    expect(none.stages.at(-1)!.hint!.key).toBe('app.rtaLive.diag.capture.noneHint');
  });

  it('fails the block stage when the counter does not advance', async () => {
    let count = 10;
    const engine = {
      connected: true,
      firmware: 'x',
      getDebugState: async () => ({ ...good, audioRxNonzeroBlockCount: count }),
    };
    const stuck = await diagnoseMicSignalPath(engine, deps(-50));
    expect(stuck.stages.find((s) => s.key === 'blocks')!.status).toBe('fail');
    const moving = deps(-50);
    const sleep = moving.sleep;
    moving.sleep = async () => {
      count += 5;
      await sleep();
    };
    const ok = await diagnoseMicSignalPath(engine, moving);
    expect(ok.stages.find((s) => s.key === 'blocks')!.detail.params).toEqual({ count: 5 });
  });
});
