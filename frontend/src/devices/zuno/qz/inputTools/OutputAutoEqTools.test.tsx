// @vitest-environment jsdom
/** The moving measurement and AUTO EQ of the output page on the simulated QZ amplifier, in German. */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SpeakerType } from '@/catalog';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
import { i18n } from '@/i18n';
import { BAND_LEVEL_DOMAIN } from '@/measurement';
import type { SpatialCaptureResult } from '@/measurement';
import { MeasurementStore, configureMeasurementServices, peqResponseDb } from '@/tuning';
import { qzSpatialCaptureDeps } from './outputAutoEq';
import { OutputAutoEqTools } from './OutputAutoEqTools';
import { refuseCloseDuringCriticalOperation } from '@/platform';

const CH = 2;
let rig: EngineRig;
let closeEndpoint: () => void;
let restoreServices: () => void;
/** Holds the Auto EQ write at its start (stopping the live monitors) until released. */
let monitorsStopped: { wait: boolean; release: () => void };

const BANDS = Array.from({ length: 31 }, (_, i) => 20 * 2 ** (i / 3));
const spectrum = (): SpatialCaptureResult => ({
  magnitude: BANDS.map(
    (f) =>
      -30 -
      10 * Math.log10(1 + (80 / f) ** 8) -
      10 * Math.log10(1 + (f / 5000) ** 8) +
      peqResponseDb([{ f0: 1000, gainDb: 6, Q: 2 }], [f])[0],
  ),
  freqs: BANDS.slice(),
  sampleRate: 48000,
  binCount: BANDS.length,
  blockCount: 20,
  semDb: 0.2,
  usableFrameCount: 20,
  signalDynamicRangeDb: 30,
  signalPeakDb: -20,
  cancelled: false,
  spectrumDomain: BAND_LEVEL_DOMAIN,
});

/** A capture that ticks once per 10 s of the fake clock until 30 s, or ends early when cancelled. */
const scriptedDeps: typeof qzSpatialCaptureDeps = (engine, channel, port) => ({
  ...qzSpatialCaptureDeps(engine, channel, port),
  releasePassiveMonitors: () => Promise.resolve(),
  capture: async (run) => {
    for (let s = 10; s <= 30; s += 10) {
      await new Promise((resolve) => setTimeout(resolve, 10_000));
      if (run.isCancelled()) return { cancelled: true };
      run.onTick({ elapsedS: s, semDb: 0.2, blocks: (s / 10) * 7 });
    }
    return spectrum();
  },
});

const simMutes = () => rig.sim.activeSlot().outputMuting.slice(0, rig.engine.visibleOutputCount);
const renderTools = (onAudioReleased?: () => void) =>
  render(<OutputAutoEqTools channel={CH} hostAudio captureDeps={scriptedDeps} onAudioReleased={onAudioReleased} />);

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  closeEndpoint = openQzTestEndpoint(undefined, rig.engine).close;
  const store = new MeasurementStore();
  monitorsStopped = { wait: false, release: () => undefined };
  restoreServices = configureMeasurementServices({
    store: () => store,
    stopSharedMonitor: () =>
      monitorsStopped.wait ? new Promise<void>((resolve) => (monitorsStopped.release = resolve)) : Promise.resolve(),
  });
  const o = rig.engine.getOutputChannel(CH)!;
  o.speakerType = SpeakerType.MidrangeFL;
  o.xoverBypass = false;
  o.hpf = { ...o.hpf, freq: 80, slope: 24, q: 0.71, bypass: false };
  o.lpf = { ...o.lpf, freq: 5000, slope: 24, q: 0.71, bypass: false };
  rig.sim.activeSlot().outputMuting[3] = 1;
  rig.engine.getOutputChannel(3)!.mute = true;
  await i18n.changeLanguage('de');
});

afterEach(async () => {
  cleanup();
  restoreServices();
  closeEndpoint();
  await closeEngineRig(rig);
  vi.useRealTimers();
  await i18n.changeLanguage('en');
});

const click = (testId: string) => act(async () => void fireEvent.click(screen.getByTestId(testId)));

describe('output page moving measurement and AUTO EQ', () => {
  it('measures, previews and writes the bands, refusing to close while writing; every mute back', async () => {
    const before = simMutes();
    renderTools();
    expect(screen.getByTestId('parameter-rta-tag').textContent).toBe('0:30');
    expect((screen.getByTestId('parameter-rta-autoeq') as HTMLButtonElement).disabled).toBe(true);
    await click('parameter-rta-move');
    await act(() => advance(10_500));
    expect(screen.getByTestId('parameter-rta-tag').textContent).toBe('0:20');
    expect(screen.getByTestId('parameter-rta-status').textContent).toBe('10 s · 7 Frames');
    expect(simMutes().every((m, i) => (i === CH ? m === 0 : m === 1))).toBe(true);
    // The window frame's close is refused while the output is soloed, and the page says why.
    let refused = false;
    act(() => void (refused = refuseCloseDuringCriticalOperation()));
    expect(refused).toBe(true);
    expect(screen.getByTestId('output-autoeq-window-close-refused').textContent).toMatch(/Messung läuft/);
    await act(() => advance(25_000));
    expect(refuseCloseDuringCriticalOperation()).toBe(false);
    expect(screen.getByTestId('parameter-rta-tag').textContent).toBe('BEREIT');
    expect(simMutes()).toEqual(before);

    await click('parameter-rta-autoeq');
    await act(() => advance(2000));
    expect(screen.getByText('KORREKTURVORSCHAU')).toBeTruthy();
    expect(screen.getByTestId('output-autoeq-rms').textContent).toMatch(/^RMS-Abweichung \d+,\d\d → \d+,\d\d dB$/);
    const rows = screen.getByTestId('output-autoeq-bands').querySelectorAll('tbody tr');
    expect(rows.length).toBeGreaterThan(0);
    monitorsStopped.wait = true;
    await click('output-autoeq-apply');
    expect(screen.getByTestId('output-autoeq-apply').textContent).toBe('WIRD ANGEWENDET…');
    await click('output-autoeq-close');
    act(() => void fireEvent.keyDown(window, { key: 'Escape' }));
    expect(screen.getByTestId('output-autoeq-close-refused').textContent).toMatch(/wird geschrieben/);
    expect(refuseCloseDuringCriticalOperation()).toBe(true);
    expect(screen.getByTestId('output-autoeq')).toBeTruthy();
    monitorsStopped.release();
    await act(() => advance(5000));
    expect(screen.getByTestId('output-autoeq-done').textContent).toBe(
      'AUTO EQ wurde auf CH 3 angewendet. Führen Sie eine neue 30-Sekunden-Bewegungsmessung durch, bevor Sie AUTO EQ erneut ausführen.',
    );
    const active = rig.engine.getOutputChannel(CH)!.eqBands.filter((b) => Math.abs(b.gain) > 0.05);
    expect(active.length).toBe(rows.length);
    expect(simMutes()).toEqual(before);
    expect(refuseCloseDuringCriticalOperation()).toBe(false);
    await click('output-autoeq-close');
    expect(screen.queryByTestId('output-autoeq')).toBeNull();
    expect((screen.getByTestId('parameter-rta-autoeq') as HTMLButtonElement).disabled).toBe(true);
  });

  it('cancelling the capture stores nothing, puts the mutes back and lets the live monitors start again', async () => {
    const before = simMutes();
    const released = vi.fn();
    renderTools(released);
    await click('parameter-rta-move');
    await act(() => advance(10_500));
    await click('parameter-rta-move');
    await act(() => advance(11_000));
    expect(screen.getByTestId('parameter-rta-toolbar').getAttribute('data-status')).toBe('idle');
    expect(released).toHaveBeenCalledTimes(1);
    expect(simMutes()).toEqual(before);
    expect((screen.getByTestId('parameter-rta-autoeq') as HTMLButtonElement).disabled).toBe(true);
  });

  it('leaving the page during the capture cancels it and puts the mutes back', async () => {
    const before = simMutes();
    const view = renderTools();
    await click('parameter-rta-move');
    await act(() => advance(10_500));
    view.unmount();
    await act(() => advance(11_000));
    expect(simMutes()).toEqual(before);
  });

  it('without the desktop audio says why and starts nothing', async () => {
    render(<OutputAutoEqTools channel={CH} hostAudio={false} captureDeps={scriptedDeps} />);
    expect(screen.getByTestId('parameter-rta-tag').textContent).toBe('MIC/USB');
    expect(screen.getByTestId('parameter-rta-status').textContent).toBe(
      'Die 30-Sekunden-Bewegungsmessung braucht das ZUNO MIC und eine USB-Verbindung zur Desktop-App.',
    );
    expect((screen.getByTestId('parameter-rta-move') as HTMLButtonElement).disabled).toBe(true);
  });

  it('the RTA panel lists the stored curve: rename, hide, remove; Escape and a press outside close it', async () => {
    renderTools();
    await click('parameter-rta-cog');
    expect(screen.getByTestId('parameter-rta-no-curves').textContent).toMatch(/Noch keine Ausgangskurven/);
    await click('parameter-rta-panel-move');
    await act(() => advance(35_500));
    expect(screen.getByText('GEMESSENE KURVEN (1)')).toBeTruthy();
    const name = screen.getByLabelText('Name der Kurve') as HTMLInputElement;
    expect(name.value).toMatch(/^30s MOVE · CH 3 · \d\d:\d\d:\d\d$/);
    fireEvent.change(name, { target: { value: 'Links vorne' } });
    fireEvent.keyDown(name, { key: 'Enter' });
    expect(screen.getByRole('button', { name: 'Links vorne ausblenden' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Links vorne ausblenden' }));
    expect(screen.getByRole('button', { name: 'Links vorne zeigen' }).getAttribute('aria-pressed')).toBe('false');
    // Escape in the name field reverts the edit and keeps the panel open.
    fireEvent.change(name, { target: { value: 'x' } });
    fireEvent.keyDown(name, { key: 'Escape' });
    expect(name.value).toBe('Links vorne');
    expect(screen.getByTestId('parameter-rta-panel')).toBeTruthy();
    act(() => void fireEvent.keyDown(window, { key: 'Escape' }));
    expect(screen.queryByTestId('parameter-rta-panel')).toBeNull();
    expect(document.activeElement).toBe(screen.getByTestId('parameter-rta-cog'));
    await click('parameter-rta-cog');
    act(() => void fireEvent.mouseDown(document.body));
    expect(screen.queryByTestId('parameter-rta-panel')).toBeNull();
    await click('parameter-rta-cog');
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Links vorne entfernen' })));
    expect(screen.getByTestId('parameter-rta-no-curves')).toBeTruthy();
    expect((screen.getByTestId('parameter-rta-autoeq') as HTMLButtonElement).disabled).toBe(true);
  });
});
