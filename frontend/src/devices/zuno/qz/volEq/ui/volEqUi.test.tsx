// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { VrCurveMode, VrSource, VrTarget } from '@/devices/zuno/qz/protocol/constants';
import type { VrCurve } from '@/devices/zuno/qz/protocol/volEq';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { CURVE_SHAPES } from '../curves';
import { VolEqModel } from '../volEqModel';
import { chipFrequency, switchOnRefusal, workingEntry } from './bandEditorLogic';
import { dragPoint, keyMove, levelX, plotRange, pointerValue, pressAt, stepY, PLOT } from './curvePlot';
import { createVolEqExtension, type VolEqExtension } from './extension';
import { bandsWithOffsets, offsetsAtLevel, previewResponse } from './previewModel';

const curve = (mode: VrCurveMode, ...p: Array<[number, number]>): VrCurve => ({
  mode,
  points: p.map(([levelDb, gainStep]) => ({ levelDb, gainStep })),
});

describe('curve plot geometry', () => {
  it.each([
    ['flat curve', curve(VrCurveMode.Interp, [-60, 0], [0, 0]), 0, 6],
    ['6 dB fits the smallest range', curve(VrCurveMode.Interp, [-60, 60], [0, 0]), 0, 6],
    ['7 dB needs 12', curve(VrCurveMode.Interp, [-60, 70], [0, 0]), 0, 12],
    ['a cut counts by size', curve(VrCurveMode.Interp, [-60, 0], [0, -130]), 0, 24],
    ['a drag never shrinks the range', curve(VrCurveMode.Interp, [-60, 10], [0, 0]), 12, 12],
  ])('range: %s', (_, c, floor, range) => {
    expect(plotRange(c, floor)).toBe(range);
  });

  it('maps the corners of the plot and back', () => {
    expect(levelX(-60)).toBe(PLOT.left);
    expect(levelX(0)).toBe(PLOT.width - PLOT.right);
    expect(stepY(60, 6)).toBe(PLOT.top + PLOT.inset);
    expect(stepY(-60, 6)).toBe(PLOT.height - PLOT.bottom - PLOT.inset);
    expect(pointerValue(levelX(-30), stepY(30, 6), 6)).toEqual({ level: -30, step: 30 });
  });

  it.each([
    ['rounds the offset to 0.5 dB', levelX(-20.4), stepY(33, 12), 12, { level: -20, step: 35 }],
    ['clamps the level left of the plot', 0, stepY(0, 6), 6, { level: -60, step: 0 }],
    ['clamps the level right of the plot', PLOT.width, stepY(0, 6), 6, { level: 0, step: 0 }],
    ['clamps the offset to +24 dB', levelX(-10), -500, 24, { level: -10, step: 240 }],
  ])('pointer: %s', (_, x, y, range, value) => {
    expect(pointerValue(x, y, range)).toEqual(value);
  });

  it('inserts a point where none is, takes an existing one, refuses a ninth', () => {
    const two = curve(VrCurveMode.Interp, [-60, 0], [0, 0]);
    expect(pressAt(two, -25, 40)).toMatchObject({ index: 1, inserted: true });
    expect(pressAt(two, 0, 40)).toEqual({ curve: two, index: 1, inserted: false });
    const eight = curve(
      VrCurveMode.Interp,
      ...Array.from({ length: 8 }, (_, i) => [-56 + i * 8, 0] as [number, number]),
    );
    expect(pressAt(eight, -59, 0)).toEqual({ refusal: 'full' });
  });

  it('keeps a dragged point 1 dB inside its neighbours and the offset within ±24 dB', () => {
    const c = curve(VrCurveMode.Interp, [-60, 0], [-30, 0], [-10, 0]);
    expect(dragPoint(c, 1, -70, 500).points[1]).toEqual({ levelDb: -59, gainStep: 240 });
    expect(dragPoint(c, 1, -5, -500).points[1]).toEqual({ levelDb: -11, gainStep: -240 });
    expect(dragPoint(c, 2, 10, 0).points[2].levelDb).toBe(0);
  });

  it.each([
    ['ArrowLeft', false, { dLevel: -1, dStep: 0 }],
    ['ArrowRight', true, { dLevel: 5, dStep: 0 }],
    ['ArrowUp', false, { dLevel: 0, dStep: 5 }],
    ['ArrowDown', true, { dLevel: 0, dStep: -20 }],
    ['Enter', false, null],
  ])('key %s (shift %s)', (key, shift, move) => {
    expect(keyMove(key, shift)).toEqual(move);
  });
});

describe('band editor rules', () => {
  const none = { entryIndex: -1, entry: null, deltaStep: null, levelDb: null };

  it.each([
    [VrTarget.Output, 4, VrSource.OutputSum, 4],
    [VrTarget.AnalogInput, -1, VrSource.InputSum, 0],
    [VrTarget.DigitalInput, 15, VrSource.InputSum, 15],
  ])('a new entry for target %s follows the right sum and the first unused curve', (target, free, source, curveId) => {
    expect(workingEntry(none, target, 1, 6, free)).toEqual({
      target,
      channel: 1,
      band: 6,
      source,
      sourceChannel: 0,
      curveId,
      attack: 60,
      release: 200,
    });
  });

  it.each([
    [12500, '12.5 kHz'],
    [10000, '10 kHz'],
    [1250, '1.25 kHz'],
    [1000, '1 kHz'],
    [63.4, '63 Hz'],
  ])('chip frequency %s Hz reads %s', (hz, text) => {
    expect(chipFrequency(hz, 'en')).toBe(text);
  });

  it('writes the chip frequency with a decimal comma in German', () => {
    expect(chipFrequency(1250, 'de')).toBe('1,25 kHz');
  });

  it('refuses switching on with 5 bindings on the channel or a full table', () => {
    expect(switchOnRefusal(false, 5, 10)).toMatch(/all 5/);
    expect(switchOnRefusal(false, 2, 0)).toMatch(/binding table is full/);
    expect(switchOnRefusal(true, 5, 0)).toBeNull();
    expect(switchOnRefusal(false, 4, 1)).toBeNull();
  });
});

describe('preview by level', () => {
  const band = (freq: number, gain: number) => ({ freq, gain, q: 1, mode: 'Parametric' });
  const entry = { target: 0, channel: 0, band: 1, source: 1, sourceChannel: 0, curveId: 0, attack: 0, release: 0 };

  it("adds each bound band's curve offset at the level, rounded to 0.1 dB", () => {
    const offsets = offsetsAtLevel([entry], [CURVE_SHAPES[0].curve], -30);
    expect([...offsets]).toEqual([[1, 28]]);
    expect(bandsWithOffsets([band(100, 1), band(1000, -1.24)], offsets).map((b) => b.gain)).toEqual([1, 1.6]);
  });

  it('draws no bands while the EQ is bypassed', () => {
    const channel = { bands: [band(1000, 6)], eqBypassed: true, highPass: null, lowPass: null };
    expect(Math.max(...previewResponse(channel, null).map(Math.abs))).toBeLessThan(1e-9);
    const peak = Math.max(...previewResponse({ ...channel, eqBypassed: false }, null));
    expect(peak).toBeCloseTo(6, 1);
  });
});

describe('band editor on the simulated amplifier', () => {
  let rig: EngineRig;
  let ext: VolEqExtension;
  beforeEach(async () => {
    vi.useFakeTimers();
    await i18n.changeLanguage('en');
    rig = await openEngineRig();
    await attachAndSettle(rig, true);
    ext = createVolEqExtension(rig.engine);
  });
  afterEach(async () => {
    cleanup();
    ext.dispose();
    await closeEngineRig(rig);
    vi.useRealTimers();
  });

  const readBack = async () => {
    const fresh = new VolEqModel(rig.engine);
    const done = fresh.load(0);
    await advance(2000);
    await done;
    fresh.dispose();
    return fresh;
  };

  it('switches a band on, writes the chosen curve and reads both back; the marker follows', async () => {
    ext.onScopeChange?.('out:2');
    await act(() => advance(2000));
    expect(ext.getBandMarker(3)).toMatchObject({ label: '+', subtle: true });
    const close = vi.fn();
    render(<>{ext.renderBandEditor?.(3, close)}</>);
    fireEvent.click(screen.getByRole('button', { name: 'Tame when loud' }));
    fireEvent.click(screen.getByRole('button', { name: 'Switch on' }));
    await act(() => advance(2000));
    expect(screen.getByText('Every change is applied to the device right away.')).toBeTruthy();
    expect(ext.getBandMarker(3)?.label).toMatch(/VR|[+-]\d/);

    const back = await readBack();
    const info = back.getBandInfo(VrTarget.Output, 2, 3);
    expect(info.entry).toMatchObject({ source: VrSource.OutputSum, attack: 60, release: 200 });
    expect(back.curves[info.entry!.curveId]).toEqual(CURVE_SHAPES[3].curve);

    // An attack edit is written 150 ms after the last change.
    const slider = screen.getAllByRole('slider', { name: 'Attack' })[0];
    fireEvent.keyDown(slider, { key: 'End' });
    await act(() => advance(2000));
    expect((await readBack()).getBandInfo(VrTarget.Output, 2, 3).entry?.attack).toBe(255);
  });

  it('refuses a sixth band on a channel with the translated text', async () => {
    ext.onScopeChange?.('out:4');
    await act(() => advance(2000));
    for (const band of [0, 1, 2, 3, 4]) {
      const e = workingEntry(ext.view.model.getBandInfo(0, 4, band), VrTarget.Output, 4, band, 0);
      const done = ext.view.model.bindBand(e);
      await act(() => advance(500));
      expect(await done).toBeNull();
    }
    await i18n.changeLanguage('de');
    render(<>{ext.renderBandEditor?.(7, () => undefined)}</>);
    expect(screen.getByText(/Dieser Kanal nutzt bereits alle 5/)).toBeTruthy();
    expect(screen.getByText(/Band 1, Band 2, Band 3, Band 4, Band 5/)).toBeTruthy();
  });
});
