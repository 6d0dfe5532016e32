// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { acquireMeasurementResources, resetMeasurementResourcesForTests } from '@/measurement';
import { SHARED_AUDIO_MONITOR_OWNER } from '@/tuning';
import { FakeWritePort } from '@/tuning/testing/fakeWritePort';
import { ChannelEditor } from './ChannelEditor';
import { clampLevel, delayMsOf, delaySamplesFromMs, editedBand, maxDelayMs, parseTyped } from './channelEdits';

afterEach(async () => {
  cleanup();
  resetMeasurementResourcesForTests();
  await i18n.changeLanguage('en');
});

const speakers = [
  { outputIndex: 0, label: 'Tweeter FL' },
  { outputIndex: 2, label: 'Woofer FL' },
];

function setup(props: Partial<Parameters<typeof ChannelEditor>[0]> = {}) {
  const port = new FakeWritePort(4, 6);
  port.channels[2].hpf = { freq: 80, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false };
  port.channels[2].lpf = { freq: 2500, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false };
  const onChannel = vi.fn();
  const onClose = vi.fn();
  render(
    <ChannelEditor
      port={port}
      speakers={speakers}
      channel={2}
      onChannel={onChannel}
      trialChannels={[]}
      deviceBusy={false}
      onClose={onClose}
      {...props}
    />,
  );
  return { port, onChannel, onClose };
}

/** Types into a field and commits it with Enter. */
async function commit(testId: string, text: string) {
  const input = screen.getByTestId(testId) as HTMLInputElement;
  await act(async () => {
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: text } });
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.blur(input);
  });
}
const click = (testId: string) => act(async () => void fireEvent.click(screen.getByTestId(testId)));

const field = (testId: string) => screen.getByTestId(testId) as HTMLInputElement;

describe('channel edits', () => {
  it.each([
    [13.6, 1300],
    [13.54, 1300],
    [1, 96],
    [0.0104, 1],
    [-2, 0],
  ])('a delay of %s ms is written as %s samples on the 96 kHz grid', (ms, samples) => {
    expect(delaySamplesFromMs(ms)).toBe(samples);
  });

  it('holds the level in −60 … +12 dB on the 0.5 dB grid and the bands in their ranges', () => {
    expect([-70, -3.3, -3.2, 3.3, 12.4].map(clampLevel)).toEqual([-60, -3.5, -3, 3.5, 12]);
    expect(maxDelayMs()).toBeCloseTo(13.5417, 4);
    expect(delayMsOf(1300)).toBeCloseTo(13.5417, 4);
    const band = { freq: 1000, gain: 3, q: 1, mode: 'Parametric' };
    expect(editedBand(band, 'gain', 20)).toEqual({ ...band, gain: 12 });
    expect(editedBand(band, 'q', 0.01)).toEqual({ ...band, q: 0.1 });
    expect(editedBand(band, 'q', 3.33)).toEqual({ ...band, q: 3.35 });
    expect(editedBand(band, 'freq', 40000)).toEqual({ ...band, freq: 20000 });
    expect(editedBand(band, 'mode', 'Notch')).toEqual({ ...band, mode: 'Notch', gain: 0 });
    expect(['−3,5', '2.25', ' ', 'x'].map(parseTyped)).toEqual([-3.5, 2.25, null, null]);
  });
});

describe('channel editor', () => {
  it('writes level, delay, polarity, mute and an EQ slot to the output at once; the crossover is shown only', async () => {
    const { port } = setup();
    expect(screen.getByRole('dialog', { name: 'Channel 3' })).toBeTruthy();
    expect(screen.getByTestId('ws-channel').textContent).toContain('Real device edits — not a temporary trial');
    expect(screen.getByTestId('ws-channel-xover').textContent).toBe('HP 80 Hz · LP 2500 Hz');

    await commit('ws-channel-level', '-3.3');
    expect(port.channels[2].outputLevel).toBe(-3.5);
    await commit('ws-channel-delay-ms', '13.6');
    expect(port.channels[2].delay).toBe(1300);
    expect(field('ws-channel-delay-ms').value).toBe('13.54');
    expect(screen.getByTestId('ws-channel-delay-hint').textContent).toBe('1300 of max 1300 samples (96 kHz grid)');
    await commit('ws-channel-delay-samples', '96');
    expect(field('ws-channel-delay-ms').value).toBe('1.00');
    await click('ws-channel-phase-180');
    expect(port.channels[2].phase).toBe(180);
    await click('ws-channel-mute');
    expect(port.channels[2].muted).toBe(true);
    expect(screen.getByTestId('ws-channel-mute').textContent).toBe('Muted');

    await commit('ws-channel-band-1-gain', '4');
    await commit('ws-channel-band-1-q', '2.02');
    expect(port.channels[2].eqBands[1]).toMatchObject({ gain: 4, q: 2, mode: 'Parametric' });
    expect(screen.getByTestId('ws-channel-eq-section').querySelector('legend')!.textContent).toBe(
      'EQ — 1 of 6 slots active',
    );
    await act(
      async () => void fireEvent.change(screen.getByTestId('ws-channel-band-1-mode'), { target: { value: 'Notch' } }),
    );
    expect(port.channels[2].eqBands[1]).toMatchObject({ gain: 0, mode: 'Notch' });
    expect(field('ws-channel-band-1-gain').disabled).toBe(true);
    await click('ws-channel-band-1-clear');
    expect(port.channels[2].eqBands[1]).toEqual({
      freq: port.channels[2].eqBands[1].freq,
      gain: 0,
      q: 1,
      mode: 'Parametric',
    });

    // each edit is its own confirmed write to OUT 3, none to any other output
    expect(port.applied.map((w) => [w.op, w.channel])).toEqual([
      ['level', 2],
      ['delay', 2],
      ['delay', 2],
      ['phase', 2],
      ['mute', 2],
      ['eq', 2],
      ['eq', 2],
      ['eq', 2],
      ['eq', 2],
    ]);
    expect(port.groups).toHaveLength(9);
  });

  it('Escape brings the field’s value back without writing and keeps the dialog open', () => {
    const { port, onClose } = setup();
    const level = field('ws-channel-level');
    fireEvent.change(level, { target: { value: '6' } });
    fireEvent.keyDown(level, { key: 'Escape' });
    expect(level.value).toBe('0.0');
    expect(port.applied).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('in German: decimal commas in and out, the texts German', async () => {
    await act(async () => void (await i18n.changeLanguage('de')));
    const { port } = setup({ trialChannels: [2] });
    expect(screen.getByRole('dialog', { name: 'Kanal 3' })).toBeTruthy();
    await commit('ws-channel-delay-ms', '2,5');
    expect(port.channels[2].delay).toBe(240);
    expect(field('ws-channel-delay-ms').value).toBe('2,50');
    expect(screen.getByTestId('ws-channel-delay-hint').textContent).toBe(
      '240 von höchstens 1300 Samples (96-kHz-Raster)',
    );
    await commit('ws-channel-level', '-1,5');
    expect(port.channels[2].outputLevel).toBe(-1.5);
    expect(field('ws-channel-level').value).toBe('-1,5');
    expect(screen.getByTestId('ws-channel-trial').textContent).toMatch(/^Auf diesem Ausgang läuft ein Test-Filtersatz/);
    expect(screen.getByTestId('ws-channel-mute').textContent).toBe('Offen');
  });

  it('switches outputs by their chips', () => {
    const { onChannel } = setup();
    expect(screen.getByTestId('ws-channel-chip-2').getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByTestId('ws-channel-chip-0'));
    expect(onChannel).toHaveBeenCalledWith(0);
  });

  it('refuses to write while a measurement holds the device, and says so; the live analyser does not block', async () => {
    const { port } = setup();
    const monitor = acquireMeasurementResources(SHARED_AUDIO_MONITOR_OWNER);
    await commit('ws-channel-level', '-2');
    expect(port.channels[2].outputLevel).toBe(-2);
    void monitor.finish();
    resetMeasurementResourcesForTests();
    acquireMeasurementResources('run-7');
    await commit('ws-channel-level', '-6');
    expect(port.channels[2].outputLevel).toBe(-2);
    expect(screen.getByRole('alert').textContent).toBe(
      'A measurement is running on the amplifier. Wait until it has finished or cancel it — until then nothing is written to the device from here.',
    );
    expect(field('ws-channel-level').value).toBe('-2.0');
  });

  it.each([
    ['a capture of the page runs', { deviceBusy: true }, 'A measurement is running on the amplifier'],
    ['no amplifier is connected', { port: null }, 'Connect an amplifier to edit its outputs here.'],
  ])('is disabled with its reason while %s', (_, props, why) => {
    setup(props as never);
    expect(screen.getByTestId('ws-channel-reason').textContent).toMatch(new RegExp(`^${why}`));
    expect((screen.getByTestId('ws-channel-basics') as HTMLFieldSetElement).disabled).toBe(true);
  });

  it('a write the amplifier refuses is a notice', async () => {
    const { port } = setup();
    port.refuse = (w) => w.op === 'phase';
    await act(async () => void fireEvent.click(screen.getByTestId('ws-channel-phase-180')));
    expect(screen.getByRole('alert').textContent).toMatch(/^The amplifier did not take the change: .*refused/);
    expect(port.channels[2].phase).toBe(0);
  });
});
