// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import type { RmsData } from '@/platform';
import { createTargetCurveStore } from '@/measurement';
import { capabilityReport, driver, newRun } from '@/measurement/spine/runFixtures';
import { EqTargetPanel, type EqTargetChange } from './EqTargetPanel';
import { MicCheckPanel } from './MicCheckPanel';
import { CaptureSequencePanel } from './CaptureSequencePanel';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  vi.useRealTimers();
  cleanup();
  await i18n.changeLanguage('en');
});

function monitor(options: { refuse?: boolean } = {}) {
  const handlers = new Set<(e: RmsData) => void>();
  return {
    emit: (left: number) => act(() => handlers.forEach((h) => h({ left, right: -1 }))),
    acquire: () => {
      if (options.refuse) throw new Error('measurement resources busy');
      return { ready: Promise.resolve(), track: <T,>(t: () => Promise<T>) => t(), release: () => undefined };
    },
    audio: {
      onRms: (h: (e: RmsData) => void) => void handlers.add(h),
      offRms: (h: (e: RmsData) => void) => void handlers.delete(h),
    },
  };
}

const signal = (fail = false) => ({
  start: async () => {
    if (fail) throw new Error('output device gone');
  },
  stop: async () => undefined,
  setLevel: async () => undefined,
});

const wait = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));

describe('microphone check panel', () => {
  it.each([
    ['good', [-55, -52, -60], '-55.0 dBFS', 'quiet enough'],
    ['noisy', [-45, -44, -47], '-45.0 dBFS', 'noisy'],
    ['loud', [-30, -41, -38], '-38.0 dBFS', 'too loud'],
  ])('samples a %s noise floor from the levels of its window', async (_name, levels, readout, verdict) => {
    const m = monitor();
    render(
      <MicCheckPanel
        run={newRun()}
        signal={signal()}
        outputDevice={null}
        headUnit={false}
        monitor={m}
        loopbackChannel={1}
      />,
    );
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    await m.emit(-70); // before the sample: not part of it
    fireEvent.click(screen.getByTestId('mic-check-floor'));
    expect((screen.getByTestId('mic-check-floor') as HTMLButtonElement).disabled).toBe(true);
    for (const l of levels) await m.emit(l);
    act(() => void vi.advanceTimersByTime(799));
    expect(screen.queryByTestId('mic-floor')).toBeNull();
    act(() => void vi.advanceTimersByTime(1)); // the 800 ms window closes
    vi.useRealTimers();
    await m.emit(-10); // after the sample: not part of it
    expect(screen.getByTestId('mic-floor').textContent).toContain(readout);
    expect(screen.getByTestId('mic-floor').textContent).toContain(verdict);
    expect((screen.getByTestId('mic-check-floor') as HTMLButtonElement).disabled).toBe(false);
  });

  it('warns without a calibration, reads in German, shows a refused monitor as no level and a failed start', async () => {
    await i18n.changeLanguage('de');
    const m = monitor();
    const { unmount } = render(
      <MicCheckPanel
        run={newRun()}
        signal={signal(true)}
        outputDevice={null}
        headUnit={false}
        monitor={m}
        calibrated={false}
      />,
    );
    expect(screen.getByTestId('mic-check-uncalibrated').textContent).toContain('Keine Mikrofonkalibrierung');
    await m.emit(-20.25);
    expect(screen.getByTestId('mic-level').textContent).toBe('-20,3 dBFS');
    expect(screen.getByTestId('mic-meter').textContent).toContain('Guter Pegel');
    await m.emit(-4);
    expect(screen.getByTestId('mic-meter').getAttribute('data-band')).toBe('hot'); // median of -20.25 and -4
    await act(async () => void fireEvent.click(screen.getByTestId('mic-check-pink')));
    expect(screen.getByRole('alert').textContent).toContain('output device gone');
    expect(screen.getByTestId('mic-check-pink').textContent).toBe('Rosa Rauschen abspielen');
    unmount();
    render(
      <MicCheckPanel
        run={newRun()}
        signal={signal()}
        outputDevice={null}
        headUnit={false}
        monitor={monitor({ refuse: true })}
      />,
    );
    expect(screen.getByTestId('mic-level').textContent).toBe('—');
    expect(screen.getByTestId('mic-meter').getAttribute('data-band')).toBe('dead');
  });
});

describe('EQ target panel', () => {
  const file = (name: string, text: string) => new File([text], name, { type: 'text/plain' });

  function setup(targetId = 'zuno', replacedLegacy: string | null = null) {
    const changes: EqTargetChange[] = [];
    const stored = new Map<string, string>();
    const curves = createTargetCurveStore({
      storage: {
        getItem: (k) => stored.get(k) ?? null,
        setItem: (k, v) => void stored.set(k, v),
        removeItem: (k) => void stored.delete(k),
      },
    });
    const view = render(
      <EqTargetPanel
        targetId={targetId}
        replacedLegacy={replacedLegacy}
        eqMethod="driver"
        curves={curves}
        onTarget={(c) => changes.push(c)}
        onEqMethod={() => undefined}
      />,
    );
    return { changes, view, curves };
  }

  it('explains the page, the voicing and each EQ method', () => {
    setup();
    const panel = screen.getByTestId('eq-target-panel');
    expect(panel.textContent).toContain('Choose a target curve or import your own');
    expect(screen.getByTitle('Tilt the target with bass and treble shelves before the EQ is solved.').textContent).toBe(
      'Voicing',
    );
    expect(screen.getByTestId('eq-method-flank').closest('label')!.title).toBe(
      'The EQ also shapes the crossover flanks towards the target.',
    );
  });

  it('refuses a one-point file and keeps the target; a good file becomes a chosen custom curve', async () => {
    const { changes, curves } = setup();
    const input = screen.getByTestId('eq-target-file') as HTMLInputElement;
    await act(async () => void fireEvent.change(input, { target: { files: [file('one.txt', '100 3\n')] } }));
    await wait(5);
    expect(screen.getByTestId('eq-target-import-failed').textContent).toBe(
      'The file holds fewer than two frequency/level points.',
    );
    expect(changes).toEqual([]);
    await act(
      async () =>
        void fireEvent.change(input, { target: { files: [file('My car.csv', 'Freq;SPL\n20;6\n1000;0\n20000;-3\n')] } }),
    );
    await wait(5);
    expect(screen.queryByTestId('eq-target-import-failed')).toBeNull();
    expect(changes).toHaveLength(1);
    expect(changes[0].targetCurveName).toBe('My car');
    expect(changes[0].targetCurvePoints).toEqual([
      { freq: 20, db: 6 },
      { freq: 1000, db: 0 },
      { freq: 20000, db: -3 },
    ]);
    expect(curves.byId(changes[0].targetCurveId)?.source).toBe('rew');
    expect(screen.getByTestId(`eq-target-chip-${changes[0].targetCurveId}`).textContent).toBe('My car');
  });

  it('voices a built-in target, resets the voicing, and names a replaced legacy target', () => {
    const { changes, view } = setup('voiced:harman:0:-1.5', 'car_suv');
    expect(screen.queryByTestId('eq-target-replaced')).toBeNull(); // not the default target
    expect(screen.getByTestId('eq-target-name').textContent).toBe('Harman · bass 0 dB, treble −1.5 dB');
    fireEvent.change(screen.getByTestId('eq-target-bassDb'), { target: { value: '1' } });
    expect(changes.at(-1)?.targetCurveId).toBe('voiced:harman:1:-1.5');
    expect(changes.at(-1)?.targetCurvePoints.length).toBeGreaterThan(50);
    fireEvent.click(screen.getByTestId('eq-target-voicing-reset'));
    expect(changes.at(-1)?.targetCurveId).toBe('harman');
    view.unmount();
    setup('zuno', 'car_suv');
    expect(screen.getByTestId('eq-target-replaced').textContent).toContain('"car_suv"');
    expect(screen.queryByTestId('eq-target-voicing-reset')).toBeNull();
  });
});

describe('capture sequence panel', () => {
  function surveyRun() {
    const d = driver(newRun({ wedelnDurationS: 15, levelDbfs: -6 }));
    let ids = d.start('capability-check-started');
    d.send('capability-check-succeeded', { report: capabilityReport(d.run) }, ids);
    d.send('pre-eq-spatial-capture-started');
    ids = d.start('spatial-capture-started', { stage: 'pre-eq', channelId: 'out-1' });
    d.send('spatial-capture-accepted', { result: { measurementId: 'pre-out-1', protectionRevision: 'prot-1' } }, ids);
    d.start('spatial-capture-started', { stage: 'pre-eq', channelId: 'out-2' });
    return d.run;
  }
  const FREQS = [100, 1000, 10000];
  const busy = {
    busy: true,
    phase: 'wedeln' as const,
    progress: { stage: 'wedeln', progress: 0.5, elapsedS: 7.6, durationS: 15, freqs: FREQS, meanDb: [-30, -28, -35] },
  };

  it('shows the clock, the live spectrum and the speaker being measured; settings stay while it runs', async () => {
    const patches: object[] = [];
    const run = surveyRun();
    const view = render(
      <CaptureSequencePanel run={run} bucket="preEq" capture={busy} running onSettings={(f) => patches.push(f)} />,
    );
    expect(screen.getByTestId('capture-clock').textContent).toBe('7 s of 15.0 s');
    expect(screen.getByTestId('capture-count').textContent).toBe('1 of 3 measured');
    expect(screen.getByTestId('live-spectrum-legend')).toBeTruthy();
    expect(screen.getByText('Woofer FR').parentElement?.className).toBe('is-active');
    expect((screen.getByTestId('capture-duration') as HTMLSelectElement).value).toBe('15');
    expect((screen.getByTestId('capture-level') as HTMLSelectElement).disabled).toBe(true);
    expect(screen.getByTestId('capture-level-locked').textContent).toBe('Pause the sequence to change it.');
    fireEvent.click(screen.getByRole('button', { name: 'Enlarge' }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    view.unmount();
    await i18n.changeLanguage('de');
    const idle = { busy: false, phase: 'idle' as never, progress: { stage: 'idle', progress: 0 } };
    render(
      <CaptureSequencePanel
        run={run}
        bucket="preEq"
        capture={idle}
        running={false}
        onSettings={(f) => patches.push(f)}
      />,
    );
    expect(screen.queryByTestId('capture-clock')).toBeNull();
    expect(screen.getByTestId('capture-count').textContent).toBe('1 von 3 gemessen');
    expect(screen.queryByTestId('capture-level-locked')).toBeNull();
    expect(screen.getByText('Wedeln je Kanal')).toBeTruthy();
    fireEvent.change(screen.getByTestId('capture-duration'), { target: { value: '40' } });
    fireEvent.change(screen.getByTestId('capture-level'), { target: { value: '-12' } });
    expect(patches).toEqual([{ wedelnDurationS: 40 }, { levelDbfs: -12 }]);
  });
});
