// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { createInitialState } from '@/devices/zuno/qz/dspEngine/state';
import type { RcRendererModule } from '@/devices/zuno/qz/remote/rcRenderer';
import { loadRendererInNode } from '@/devices/zuno/qz/remote/testing/rcRendererNode';
import { RcDisplayPreview } from './RcDisplayPreview';

let real: RcRendererModule;
const load = vi.hoisted(() => ({ fn: null as null | (() => Promise<unknown>) }));
vi.mock('@/devices/zuno/qz/remote/rcRenderer', async (original) => ({
  ...(await original<object>()),
  loadRenderer: () => load.fn!(),
}));

beforeAll(async () => {
  real = await loadRendererInNode();
  // jsdom has no PointerEvent: a mouse event with a pointer id carries the coordinates and keys.
  if (!('PointerEvent' in window))
    Object.assign(window, {
      PointerEvent: class extends MouseEvent {
        pointerId: number;
        constructor(type: string, init: MouseEventInit & { pointerId?: number } = {}) {
          super(type, init);
          this.pointerId = init.pointerId ?? 0;
        }
      },
    });
  // jsdom has no 2D canvas: a stand-in context that records the drawn image.
  HTMLCanvasElement.prototype.getContext = function () {
    return {
      createImageData: (w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4), width: w, height: h }),
      putImageData: vi.fn(),
    };
  } as unknown as HTMLCanvasElement['getContext'];
});
afterEach(cleanup);

/** An engine stand-in: the initial state of a connected amplifier and recorded setter calls. */
function fakeEngine() {
  const state = { ...createInitialState(1), connected: true, masterVolume: -10 };
  const calls: string[] = [];
  const engine = {
    getState: () => state,
    hasPreset: (slot: number) => slot === 0,
    on: () => () => undefined,
    setMasterVolume: async (db: number) => {
      state.masterVolume = db;
      calls.push(`volume ${db}`);
    },
    setGroupLevel: async (g: number, db: number) => void calls.push(`group ${g} ${db}`),
    recallPreset: async (slot: number) => void calls.push(`preset ${slot}`),
  };
  return { engine: engine as unknown as DSP, calls };
}

async function mount(spied: Partial<Record<keyof RcRendererModule, unknown>> = {}) {
  // The first frame packs the amplifier's state into the panel: input waits for it.
  const rendered = vi.fn(() => real.rc_render());
  const module = Object.create(
    real,
    Object.fromEntries(Object.entries({ rc_render: rendered, ...spied }).map(([k, v]) => [k, { value: v }])),
  );
  load.fn = () => Promise.resolve(module);
  const { engine, calls } = fakeEngine();
  render(<RcDisplayPreview engine={engine} panel={{ brightness: 80 }} />);
  const canvas = await screen.findByLabelText('Panel preview');
  await waitFor(() => expect(rendered).toHaveBeenCalled());
  return { canvas, calls };
}

describe('panel preview', () => {
  it('a drag of 20 pixels upward gives two encoder calls of +2 and no click', async () => {
    const encoder = vi.fn((d: number) => real.rc_encoder(d));
    const click = vi.fn(() => real.rc_button_click());
    const { canvas, calls } = await mount({ rc_encoder: encoder, rc_button_click: click });
    await act(async () => {
      fireEvent.pointerDown(canvas, { clientY: 100, pointerId: 1 });
      fireEvent.pointerMove(canvas, { clientY: 90, pointerId: 1 });
      fireEvent.pointerMove(canvas, { clientY: 80, pointerId: 1 });
      fireEvent.pointerUp(canvas, { clientY: 80, pointerId: 1 });
    });
    expect(encoder.mock.calls).toEqual([[2], [2]]);
    expect(click).not.toHaveBeenCalled();
    // encoderReverse off: each +2 is two volume steps (1 dB) down from −10 dB
    await waitFor(() => expect(calls).toEqual(['volume -11', 'volume -12']));
  });

  it('wheel turns the encoder; a click without movement presses the button, Shift goes back', async () => {
    const encoder = vi.fn((d: number) => real.rc_encoder(d));
    const click = vi.fn(() => real.rc_button_click());
    const back = vi.fn(() => real.rc_back());
    const { canvas } = await mount({ rc_encoder: encoder, rc_button_click: click, rc_back: back });
    await act(async () => {
      fireEvent.wheel(canvas, { deltaY: 100 });
      fireEvent.pointerDown(canvas, { clientY: 50, pointerId: 1 });
      fireEvent.pointerUp(canvas, { clientY: 50, pointerId: 1 });
      fireEvent.pointerDown(canvas, { clientY: 50, pointerId: 1 });
      fireEvent.pointerUp(canvas, { clientY: 50, pointerId: 1, shiftKey: true });
    });
    expect(encoder.mock.calls).toEqual([[-2]]);
    expect(click).toHaveBeenCalledTimes(1);
    expect(back).toHaveBeenCalledTimes(1);
  });

  it('a load failure shows the error with the build hint', async () => {
    load.fn = () => Promise.reject(new Error('Failed to load RC renderer script: /rc/rc_renderer.js'));
    const { engine } = fakeEngine();
    render(<RcDisplayPreview engine={engine} panel={{ brightness: 80 }} />);
    expect((await screen.findByRole('alert')).textContent).toContain(
      'RC preview unavailable: Failed to load RC renderer script: /rc/rc_renderer.js',
    );
  });
});
