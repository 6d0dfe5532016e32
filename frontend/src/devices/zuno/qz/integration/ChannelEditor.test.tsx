// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { CrossoverType, SpeakerType } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
import { getHistory } from '@/sessions';
import { ChannelEditor, channelTitle, nextEnabledChannel, SELECT_CHANNEL_EVENT } from '@/editors';

let engine: DSP;
let endpointId: string;
let close: () => void;

beforeEach(() => {
  ({ engine, endpointId, close } = openQzTestEndpoint());
});

afterEach(() => {
  cleanup();
  close();
});

describe('channel editor on a QZ engine', () => {
  it('edits the selected output: EQ, crossover, level, delay and phase land in the engine', async () => {
    const { container } = render(<ChannelEditor direction="out" />);
    const panel = container.querySelector('.zuno-eqpanel') as HTMLElement;
    fireEvent.keyDown(panel, { key: 'ArrowUp', shiftKey: true });
    await act(async () => undefined);
    expect(engine.getOutputChannel(0)?.eqBands[0].gain).toBe(1);
    expect(getHistory(`${endpointId}|out:0`).entries).toHaveLength(1);

    fireEvent.click(screen.getAllByRole('button', { name: 'OFF' })[0]);
    expect(engine.getOutputChannel(0)?.hpf.bypass).toBe(false);
    fireEvent.change(screen.getAllByRole('combobox', { name: /High-pass filter Type/ })[0], {
      target: { value: CrossoverType.LinkwitzRiley },
    });
    expect(engine.getOutputChannel(0)?.hpf).toMatchObject({ filterType: CrossoverType.LinkwitzRiley, q: 0.7 });

    const ldp = container.querySelector('.zuno-ldp') as HTMLElement;
    fireEvent.keyDown(ldp, { key: 'ArrowLeft' });
    expect(engine.getOutputChannel(0)?.outputLevel).toBe(-0.5);
    fireEvent.keyDown(ldp, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement as HTMLElement, { key: 'ArrowRight', shiftKey: true });
    expect(engine.getOutputChannel(0)?.delay).toBe(48);
    fireEvent.click(screen.getByRole('button', { name: '0°' }));
    expect(engine.getOutputChannel(0)?.phase).toBe(180);
  });

  it.each([['out' as const], ['in' as const]])(
    'draws the response of the selected %s channel and redraws it after a band edit',
    async (direction) => {
      engine.getState().inputChannels.forEach((c) => (c.notConnected = false));
      const { container } = render(<ChannelEditor direction={direction} />);
      const curve = () => container.querySelector('.zuno-response-plot__curve')?.getAttribute('d') ?? '';
      const flat = curve();
      expect(flat).toMatch(/^M0\.0,/);
      fireEvent.keyDown(container.querySelector('.zuno-eqpanel') as HTMLElement, { key: 'ArrowUp', shiftKey: true });
      await act(async () => undefined);
      expect(curve()).not.toBe(flat);
    },
  );

  it('follows the channel selection events and hides channels that are not connected', () => {
    engine.getState().outputChannels[11].speakerType = SpeakerType.NotConnected;
    const { container } = render(<ChannelEditor direction="out" />);
    act(() => {
      window.dispatchEvent(new CustomEvent(SELECT_CHANNEL_EVENT, { detail: 3 }));
    });
    expect(container.querySelector('.zuno-chbar__chip.is-selected')?.textContent).toBe('MID FR');
    expect(container.querySelector('[data-channel="11"]')).toBeNull();
  });

  it('links a pair with the first channel as source', async () => {
    const link = vi.spyOn(engine, 'linkOutputChannels').mockResolvedValue(undefined);
    render(<ChannelEditor direction="out" />);
    fireEvent.click(screen.getAllByRole('button', { name: 'Link' })[1]);
    fireEvent.click(screen.getByRole('button', { name: 'MID FL → MID FR' }));
    await act(async () => undefined);
    expect(link).toHaveBeenCalledWith(2, 2);
  });

  it('offers delay and phase on analog inputs only', () => {
    engine.getState().inputChannels.forEach((c) => (c.notConnected = false));
    const { container } = render(<ChannelEditor direction="in" />);
    expect(container.querySelector('.zuno-xover')).toBeNull();
    expect(screen.getByText('-60 dB')).toBeTruthy();
    expect(screen.getByRole('slider', { name: 'Delay' })).toBeTruthy();
    fireEvent.click(container.querySelector('[data-channel="10"]') as HTMLElement);
    expect(screen.queryByRole('slider', { name: 'Delay' })).toBeNull();
  });

  it('steps to the next enabled channel, wrapping around', () => {
    expect(nextEnabledChannel([true, false, true, false], 2, 1)).toBe(0);
    expect(nextEnabledChannel([true, false, true, false], 0, -1)).toBe(2);
    expect(nextEnabledChannel([false, true], 1, 1)).toBe(1);
  });

  it.each([
    ['TW FL', 'TW FL', 'TW FL'],
    ['TW FL', 'tw fl ', 'TW FL'],
    ['TW FL', 'Tweeter', 'TW FL · Tweeter'],
    ['TW FL', undefined, 'TW FL'],
  ])('names %s with sub-label %s as "%s"', (label, sub, title) => expect(channelTitle(label, sub)).toBe(title));
});
