// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { PairLinkError } from '@/sessions';
import {
  CONFIRMED,
  PendingWrite,
  type ChannelScope,
  type DelayModel,
  type EqChainBand,
  type EqChainModel,
  type EqScope,
  type PhaseModel,
  type RoutingModel,
  type ChannelGainModel,
} from '@/models';
import { ChannelBar } from '@/editors';
import { DelayTable } from './DelayTable';
import { EqPage } from './EqPage';
import { MixerPage } from './MixerPage';
import { Listeners, closeFakeEndpoint, openFakeEndpoint } from './testing/fakeEndpoint';

afterEach(() => {
  cleanup();
  closeFakeEndpoint();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// ── Scripted models ─────────────────────────────────────────────────────────

function fakeChain(bandCount: number, scopes: EqChainModel['availableScopes'] = ['per-input', 'per-output']) {
  const listeners = new Listeners();
  const bands = new Map<string, EqChainBand[]>();
  const key = (s: EqScope) => `${s.kind}:${s.channel}`;
  const list = (s: EqScope) => {
    if (!bands.has(key(s)))
      bands.set(
        key(s),
        Array.from({ length: bandCount }, (_, i) => ({
          filterType: 'PK',
          freq: 100 * (i + 1),
          gainDb: 0,
          q: 1,
          slope: 0,
        })),
      );
    return bands.get(key(s))!;
  };
  const writes: Array<[EqScope, number, EqChainBand]> = [];
  const chain: EqChainModel = {
    availableScopes: scopes,
    filterTypes: () => [
      { id: 'PK', label: 'Peak', hasGain: true, hasQ: true, hasSlope: false },
      { id: 'HP', label: 'High pass', hasGain: false, hasQ: false, hasSlope: true },
    ],
    filterCategories: () => [],
    getBandCount: (s) => (s.channel < 2 ? list(s).length : 0),
    getBand: (s, i) => list(s)[i] ?? null,
    defaultBand: () => ({ filterType: 'PK', freq: 1000, gainDb: 0, q: 1, slope: 0 }),
    getBandGroup: () => null,
    setBand: (s, i, band) => {
      writes.push([s, i, band]);
      list(s)[i] = band;
      listeners.notify(key(s));
      return Promise.resolve();
    },
    getCurve: (s, freqs) => ({
      freqs: [...freqs],
      magnitudeDb: freqs.map((f) =>
        list(s).reduce((sum, b) => sum + (Math.abs(Math.log2(f / b.freq)) < 0.5 ? b.gainDb : 0), 0),
      ),
    }),
    gainRange: () => ({ minDb: -24, maxDb: 12 }),
    ensureLoaded: () => Promise.resolve(),
    subscribe: (s, l) => listeners.add(key(s), l),
  };
  return { chain, writes };
}

const confirmed = () => PendingWrite.settled(CONFIRMED);

function fakeRouting(partial: Partial<RoutingModel> = {}) {
  const matrix = [
    [0, 50, 0],
    [100, 0, 0],
  ];
  const setWeight = vi.fn((o: number, i: number, w: number) => {
    matrix[o][i] = w;
    return confirmed();
  });
  const routing: RoutingModel = {
    shape: 'full-matrix',
    outputCount: 2,
    inputCount: 3,
    colLabels: ['IN 1', 'IN 2', 'DIG L'],
    getMatrix: () => matrix,
    isCellLocked: (o, i) => o === 1 && i === 2,
    setWeight,
    reset: vi.fn(() => Promise.resolve()),
    subscribe: () => () => undefined,
    ...partial,
  };
  return { routing, setWeight };
}

interface Out {
  samples: number;
  group: string;
  inverted: boolean;
  muted: boolean;
}

function fakeDelayModels(outputs: Out[], maxSamples = 1300) {
  const listeners = new Listeners();
  const k = (s: ChannelScope) => `${s.kind}:${s.channel}`;
  const touch = (s: ChannelScope) => listeners.notify(k(s));
  const delay: DelayModel = {
    availableScopes: ['per-output'],
    sampleRate: 96000,
    getSamples: (s) => outputs[s.channel].samples,
    setSamples: vi.fn((s: ChannelScope, n: number) => {
      outputs[s.channel].samples = n;
      touch(s);
      return confirmed();
    }),
    getMaxSamples: () => maxSamples,
    supportsGroups: () => true,
    getGroup: (s) => outputs[s.channel].group,
    setGroup: vi.fn((s: ChannelScope, g: string) => {
      outputs[s.channel].group = g;
      touch(s);
      return confirmed();
    }),
    subscribe: (s, l) => listeners.add(k(s), l),
  };
  const phase: PhaseModel = {
    supports: (s) => s.channel !== 3,
    isInverted: (s) => outputs[s.channel].inverted,
    setInverted: vi.fn((s: ChannelScope, v: boolean) => {
      outputs[s.channel].inverted = v;
      touch(s);
      return confirmed();
    }),
    subscribe: (s, l) => listeners.add(k(s), l),
  };
  const gain = {
    supports: () => true,
    getRange: () => ({ minDb: -60, maxDb: 12, stepDb: 0.5 }),
    getDb: () => 0,
    setDb: () => confirmed(),
    getMute: (s: ChannelScope) => outputs[s.channel].muted,
    setMute: vi.fn((s: ChannelScope, m: boolean) => {
      outputs[s.channel].muted = m;
      touch(s);
      return confirmed();
    }),
    subscribe: (s: ChannelScope | undefined, l: () => void) => listeners.add(s ? k(s) : '*', l),
    subscribeAny: (l: () => void) => listeners.add('*', l),
  } as ChannelGainModel;
  return { delay, phase, gain };
}

const out = (samples: number, group = 'None'): Out => ({ samples, group, inverted: false, muted: false });
const channels = (n: number) => Array.from({ length: n }, (_, i) => ({ index: i, label: `OUT ${i + 1}` }));

// ── EQ page ─────────────────────────────────────────────────────────────────

describe('EQ page', () => {
  it('asks for a device when no EQ scope is available', () => {
    render(<EqPage />);
    expect(screen.getByText('No EQ available — connect a device first.')).toBeTruthy();
  });

  it.each([
    [8, 'slider'],
    [9, 'table'],
  ])('shows %s bands as %s', (count, layout) => {
    openFakeEndpoint({ createEqChain: fakeChain(count).chain });
    const { container } = render(<EqPage />);
    expect(container.querySelector('[data-layout]')?.getAttribute('data-layout')).toBe(layout);
    expect(container.querySelectorAll('[data-band]')).toHaveLength(count);
  });

  it('starts on the first scope, resets the channel on a scope change and says when a scope has no bands', () => {
    const { chain } = fakeChain(4);
    openFakeEndpoint({ createEqChain: chain });
    render(<EqPage />);
    expect(screen.getByRole('tab', { name: 'Inputs' }).getAttribute('aria-selected')).toBe('true');
    fireEvent.change(screen.getByRole('combobox', { name: 'CHANNEL' }), { target: { value: '5' } });
    expect(screen.getByText('No EQ bands on this scope.')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Outputs' }));
    expect((screen.getByRole('combobox', { name: 'CHANNEL' }) as HTMLSelectElement).value).toBe('0');
    expect(screen.queryByText('No EQ bands on this scope.')).toBeNull();
  });

  it('writes each edit at once, counts an empty field as 0 and redraws the curve', () => {
    const { chain, writes } = fakeChain(3);
    openFakeEndpoint({ createEqChain: chain });
    const { container } = render(<EqPage />);
    const flat = container.querySelector('.zuno-eqpage__plot .zuno-response-plot__curve')?.getAttribute('d');
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Gain (dB) 2' }), { target: { value: '6' } });
    expect(writes.at(-1)).toEqual([
      { kind: 'per-input', channel: 0 },
      1,
      { filterType: 'PK', freq: 200, gainDb: 6, q: 1, slope: 0 },
    ]);
    expect(container.querySelector('.zuno-eqpage__plot .zuno-response-plot__curve')?.getAttribute('d')).not.toBe(flat);
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Gain (dB) 2' }), { target: { value: '' } });
    expect(writes.at(-1)?.[2].gainDb).toBe(0);
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Freq (Hz) 1' }), { target: { value: '90000' } });
    expect(writes.at(-1)?.[2].freq).toBe(24000);
    fireEvent.click(screen.getAllByRole('button', { name: 'Reset' })[0]);
    expect(writes.at(-1)?.[2]).toEqual({ filterType: 'PK', freq: 1000, gainDb: 0, q: 0.707, slope: 0 });
    expect((screen.getByRole('spinbutton', { name: 'Slope 1' }) as HTMLInputElement).disabled).toBe(true);
  });
});

// ── Mixer ───────────────────────────────────────────────────────────────────

describe('mixer page', () => {
  it.each([
    ['150', 100],
    ['', 0],
    ['42', 42],
  ])('writes %j typed into a cell as %s', (typed, weight) => {
    const { routing, setWeight } = fakeRouting();
    openFakeEndpoint({ createRoutingModel: routing });
    render(<MixerPage />);
    const cell = screen.getByRole('spinbutton', { name: 'OUT 1 / IN 2' });
    fireEvent.change(cell, { target: { value: typed } });
    fireEvent.blur(cell);
    expect(setWeight).toHaveBeenCalledWith(0, 1, weight);
  });

  it('titles the matrix, leaves a locked cell empty, resets and offers scenes', () => {
    const setActiveScene = vi.fn();
    const { routing } = fakeRouting({ sceneCount: 2, activeScene: 1, setActiveScene });
    openFakeEndpoint({ createRoutingModel: routing });
    render(<MixerPage />);
    expect(screen.getByText('MIXER')).toBeTruthy();
    expect(screen.getByText('Full matrix · 2 × 3 · weights 0–100 · 2 scenes')).toBeTruthy();
    const locked = screen.getByRole('textbox', { name: 'OUT 2 / DIG L' }) as HTMLInputElement;
    expect(locked.value).toBe('');
    expect(locked.disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Reset matrix' }));
    expect(routing.reset).toHaveBeenCalled();
    fireEvent.click(screen.getByRole('tab', { name: 'SCENE 1' }));
    expect(setActiveScene).toHaveBeenCalledWith(0);
  });

  it.each([
    [
      'stereo-pair',
      'stereo pair routing is declared by this device, but the matching editor has not been implemented yet.',
    ],
    [
      'mux-select',
      'MUX select routing is declared by this device, but the matching editor has not been implemented yet.',
    ],
    ['none', 'This device does not expose a routing matrix.'],
  ] as const)('explains the %s shape', (shape, text) => {
    openFakeEndpoint({ createRoutingModel: fakeRouting({ shape }).routing });
    render(<MixerPage />);
    expect(screen.getByText(text)).toBeTruthy();
  });
});

// ── Delay table ─────────────────────────────────────────────────────────────

describe('delay table', () => {
  it('shows 464.5 cm for no delay at 1300 samples maximum and writes 1300 samples for 0 cm', () => {
    const outputs = [out(0)];
    const models = fakeDelayModels(outputs);
    render(
      <DelayTable
        channels={channels(1)}
        direction="out"
        title="DELAY"
        allowDistanceMode
        showGroups
        delay={models.delay}
        phase={models.phase}
        gain={models.gain}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'DISTANCE' }));
    expect(screen.getByRole('heading').textContent).toBe('DISTANCE');
    fireEvent.click(screen.getByRole('button', { name: 'cm CH 1' }));
    expect((screen.getByRole('textbox', { name: 'cm CH 1' }) as HTMLInputElement).value).toBe('464.5');
    fireEvent.change(screen.getByRole('textbox', { name: 'cm CH 1' }), { target: { value: '0' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'cm CH 1' }), { key: 'Enter' });
    expect(models.delay.setSamples).toHaveBeenCalledWith({ kind: 'per-output', channel: 0 }, 1300);
  });

  it('moves the other output of Group1 by the same distance and leaves Group2 alone', () => {
    const outputs = [out(600, 'Group1'), out(300, 'Group1'), out(100, 'Group2')];
    const models = fakeDelayModels(outputs);
    const { container } = render(
      <DelayTable
        channels={channels(3)}
        direction="out"
        title="DELAY"
        allowDistanceMode
        showGroups
        delay={models.delay}
        phase={models.phase}
        gain={models.gain}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'DISTANCE' }));
    const before = outputs.map((o) => o.samples);
    const row = container.querySelector('tr[data-delay-row="0"]') as HTMLElement;
    fireEvent.keyDown(row, { key: 'ArrowRight', shiftKey: true });
    // +10 cm is 10 / 34300 × 96000 ≈ 28 samples less delay
    expect(before[0] - outputs[0].samples).toBe(28);
    expect(before[1] - outputs[1].samples).toBe(28);
    expect(outputs[2].samples).toBe(100);
  });

  it('flips the phase of every output of the group, moves delay by 0.01 ms and offers the rows to the keyboard', () => {
    const outputs = [out(0, 'Group3'), out(0, 'Group3'), out(5), out(0)];
    const models = fakeDelayModels(outputs);
    const { container } = render(
      <DelayTable
        channels={channels(4)}
        direction="out"
        title="DELAY"
        showGroups
        delay={models.delay}
        phase={models.phase}
        gain={models.gain}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'PHASE CH 2' }));
    expect(outputs.map((o) => o.inverted)).toEqual([true, true, false, false]);
    const unsupported = screen.getByRole('button', { name: 'PHASE CH 4' }) as HTMLButtonElement;
    expect(unsupported.disabled).toBe(true);
    expect(unsupported.title).toBe('Phase control not available');
    const row = container.querySelector('tr[data-delay-row="2"]') as HTMLElement;
    fireEvent.keyDown(row, { key: 'ArrowRight' });
    expect(outputs[2].samples).toBe(6);
    fireEvent.keyDown(row, { key: 'ArrowLeft', shiftKey: true });
    expect(outputs[2].samples).toBe(0);
    row.focus();
    fireEvent.keyDown(row, { key: 'ArrowDown' });
    expect(document.activeElement?.getAttribute('data-delay-row')).toBe('3');
  });

  it('clears the active group when clicked again and mutes all listed channels', () => {
    const outputs = [out(0, 'Group0'), out(0)];
    const models = fakeDelayModels(outputs);
    render(
      <DelayTable
        channels={channels(2)}
        direction="out"
        title="DELAY"
        showGroups
        delay={models.delay}
        phase={models.phase}
        gain={models.gain}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Group 1 CH 1' }));
    expect(outputs[0].group).toBe('None');
    fireEvent.click(screen.getByRole('button', { name: 'Mute all' }));
    expect(outputs.map((o) => o.muted)).toEqual([true, true]);
    fireEvent.click(screen.getByRole('button', { name: 'Unmute all' }));
    expect(outputs.map((o) => o.muted)).toEqual([false, false]);
  });
});

// ── Channel bar ─────────────────────────────────────────────────────────────

describe('channel bar', () => {
  const labels = ['TW L', 'TW R', 'MID L', 'MID R', 'SUB', 'SUB 2'];

  it('hides a pair whose channels are both disabled and shows only the staying half of a bridged pair', () => {
    const { container } = render(
      <ChannelBar
        labels={labels}
        selected={0}
        onSelect={() => undefined}
        disabled={new Set([2, 3])}
        bridged={new Map([[2, 4]])}
      />,
    );
    expect([...container.querySelectorAll('[data-channel]')].map((b) => b.textContent)).toEqual([
      'TW L',
      'TW R',
      'SUB',
    ]);
  });

  it('links a pair in the chosen direction, logs a refusal and shows it under the bar for six seconds', async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const refusal = new PairLinkError('bridged', 'bridged');
    const onLink = vi.fn(() => Promise.reject(refusal));
    render(
      <ChannelBar
        labels={labels}
        selected={0}
        onSelect={() => undefined}
        linkedPairs={new Map([[0, false]])}
        onLink={onLink}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Link' }));
    expect(screen.getByRole('dialog', { name: 'Copy EQs' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'TW R → TW L' }));
    expect(onLink).toHaveBeenCalledWith(0, 'b');
    await act(async () => undefined);
    expect(screen.getByRole('alert').textContent).toBe(
      'Linking failed – the pair stays unlinked. A pair in parallel mode is one channel and cannot be linked.',
    );
    expect(warn).toHaveBeenCalledWith('[pair link] TW L+TW R not linked:', refusal);
    act(() => void vi.advanceTimersByTime(6000));
    expect(screen.queryByRole('alert')).toBeNull();
    warn.mockRestore();
    vi.useRealTimers();
  });

  it('closes the link dialog with Escape, highlights a linked pair together and unlinks it', () => {
    const onUnlink = vi.fn();
    const view = render(
      <ChannelBar
        labels={labels}
        selected={1}
        onSelect={() => undefined}
        linkedPairs={new Map([[0, false]])}
        onLink={() => undefined}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Link' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    view.rerender(
      <ChannelBar
        labels={labels}
        selected={1}
        onSelect={() => undefined}
        linkedPairs={new Map([[0, true]])}
        onUnlink={onUnlink}
      />,
    );
    expect(view.container.querySelectorAll('.zuno-chbar__chip.is-selected')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Unlink' }));
    expect(onUnlink).toHaveBeenCalledWith(0);
  });

  it('toggles channels of a view set, ignores disabled ones and is inert when locked', () => {
    const onSelect = vi.fn();
    const onToggleView = vi.fn();
    const view = render(
      <ChannelBar
        labels={labels}
        selected={0}
        onSelect={onSelect}
        viewSet={new Set([0])}
        onToggleView={onToggleView}
        disabled={new Set([5])}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'MID L' }));
    fireEvent.click(screen.getByRole('button', { name: 'SUB 2' }));
    expect(onToggleView).toHaveBeenCalledTimes(1);
    expect(onToggleView).toHaveBeenCalledWith(2);
    expect(onSelect).not.toHaveBeenCalled();
    view.rerender(<ChannelBar labels={labels} selected={0} onSelect={onSelect} interactionLocked />);
    fireEvent.click(screen.getByRole('button', { name: 'MID L' }));
    expect(onSelect).not.toHaveBeenCalled();
  });
});
