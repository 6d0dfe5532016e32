import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { InputType } from '@/catalog';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { RC_RECORD as R, RcEditEvent, RcPageType as P, type RcRendererModule } from './rcRenderer';
import { applyPanelEvents, forgetPageShape, framebufferToRgba, meterMemo, packDspState } from './rcPreviewHost';
import { loadRendererInNode } from './testing/rcRendererNode';

let m: RcRendererModule;
let rig: EngineRig;
const rec = () => m.heapU8.subarray(m.rc_dsp_state_ptr(), m.rc_dsp_state_ptr() + 4240);
const OUTPUT_ATTENUATION = 981;
const INPUT_ATTENUATION = 1045;

beforeAll(async () => {
  m = await loadRendererInNode();
});

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  m.rc_init();
  forgetPageShape(m);
  m.rc_set_demo_mode(0);
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

/** The module with a queue of events standing in for what an editor would raise. */
function withEvents(events: number[]): RcRendererModule {
  const queue = [...events];
  return Object.create(m, { rc_take_event_packed: { value: () => queue.shift() ?? 0 } }) as RcRendererModule;
}
const packed = (type: number, value: number, byte = 0) => ((type << 24) | (value << 8) | byte) >>> 0;

describe('record packing', () => {
  it('packs volume, group levels, the real preset occupancy and the link', () => {
    const s = rig.engine.getState();
    packDspState(m, rig.engine, false);
    const r = rec();
    expect(r[R.volume]).toBe(Math.min(120, Math.round(2 * s.masterVolume + 120)));
    expect(r[R.connected]).toBe(1);
    expect(r[R.handshakeSeen]).toBe(1);
    expect(r[R.dspProtocolVersion]).toBe(s.protocolVersion ?? 1);
    for (let i = 0; i < 4; i++)
      expect(r[R.slotUsed + i]).toBe(rig.engine.hasPreset(i) || i === s.selectedPreset ? 1 : 0);
    expect(r[R.speakerGroupLevelsValid + 1]).toBe(0);
  });

  it('packs an analog sensitivity of +3 dB as 29 and a digital attenuation of −6 dB as 108', () => {
    const s = rig.engine.getState();
    const analog = s.inputChannels.findIndex((c, i) => i < 10 && c.inputType === InputType.Analog);
    const digital = s.inputChannels.findIndex((c) => c.inputType !== InputType.Analog);
    s.inputChannels[analog]!.sensitivity = 3;
    s.inputChannels[digital]!.attenuation = -6;
    packDspState(m, rig.engine, false);
    expect(rec()[INPUT_ATTENUATION + analog]).toBe(29);
    expect(rec()[INPUT_ATTENUATION + digital]).toBe(108);
  });

  it('leaves the tuning tables alone while the tuning modal is open, but follows the output types', () => {
    packDspState(m, rig.engine, false);
    rec()[OUTPUT_ATTENUATION] = 7;
    rec()[R.outputConfig] = 99;
    packDspState(m, rig.engine, true);
    expect(rec()[OUTPUT_ATTENUATION]).toBe(7);
    expect(rec()[R.outputConfig]).not.toBe(99);
  });

  it('advances the meter counters once for the same meter values', () => {
    const s = rig.engine.getState();
    s.outputMeters = [-12.34, -30];
    packDspState(m, rig.engine, false);
    const first = meterMemo.rmsSamples;
    packDspState(m, rig.engine, false);
    expect(meterMemo.rmsSamples).toBe(first);
    expect(new DataView(rec().buffer, rec().byteOffset).getUint32(R.outputRmsSamples, true)).toBe(first);
    s.outputMeters = [-12.2, -30];
    packDspState(m, rig.engine, false);
    expect(meterMemo.rmsSamples).toBe(first + 1);
    expect(rec()[R.outputRmsPeakByte]).toBe(Math.round(((-12.2 + 60) * 255) / 60));
  });

  it('rebuilds the page list only when a field that shapes it changed, so a settings submenu lasts', () => {
    const rebuild = vi.spyOn(m, 'rc_rebuild_pages');
    packDspState(m, rig.engine, false);
    expect(rebuild).toHaveBeenCalledTimes(1);
    // on the settings page, open GENERAL; the next frames keep it open
    for (let i = 0; i < 20 && m.rc_current_page() !== P.Settings; i++) m.rc_button_click();
    m.rc_button_click();
    m.rc_render();
    const submenu = m.heapU8.slice(m.rc_framebuffer(), m.rc_framebuffer() + 240 * 240 * 2);
    packDspState(m, rig.engine, false);
    m.rc_render();
    expect(rebuild).toHaveBeenCalledTimes(1);
    expect(m.heapU8.slice(m.rc_framebuffer(), m.rc_framebuffer() + 240 * 240 * 2)).toEqual(submenu);
    rig.engine.getState().speakerGroupConfig[3] = 2;
    packDspState(m, rig.engine, false);
    expect(rebuild).toHaveBeenCalledTimes(2);
    rebuild.mockRestore();
  });

  it('shows the waiting screen while the engine is disconnected', () => {
    rig.engine.getState().connected = false;
    packDspState(m, rig.engine, false);
    expect([rec()[R.connected], rec()[R.handshakeSeen], rec()[R.dspProtocolVersion]]).toEqual([0, 0, 0]);
    expect(m.rc_current_page()).toBe(P.Main);
  });
});

describe('edits on the preview reach the simulated amplifier', () => {
  it('turning the encoder on Main sets the master volume', async () => {
    packDspState(m, rig.engine, false);
    const before = rec()[R.volume]!;
    m.rc_encoder(-2); // encoderReverse 0: two steps up
    await settle(applyPanelEvents(m, rig.engine));
    await advance(500);
    expect(rig.engine.getState().masterVolume).toBe((before + 2 - 120) / 2);
    expect(rig.sim.global.masterVolume).toBe(before + 2);
  });

  it('a group event with value 10 and byte 24 sets group 10 to −12 dB', async () => {
    const spy = vi.spyOn(rig.engine, 'setGroupLevel');
    await settle(applyPanelEvents(withEvents([packed(RcEditEvent.GroupLevel, 10, 24)]), rig.engine));
    expect(spy).toHaveBeenCalledWith(10, -12);
  });

  it('an analog input entry of 31 sets +1 dB sensitivity; a digital entry sets the attenuation', async () => {
    const s = rig.engine.getState();
    const analog = s.inputChannels.findIndex((c, i) => i < 10 && c.inputType === InputType.Analog);
    const digital = s.inputChannels.findIndex((c) => c.inputType !== InputType.Analog);
    const sens = vi.spyOn(rig.engine, 'setInputSensitivity');
    const att = vi.spyOn(rig.engine, 'setInputAttenuation');
    rec()[INPUT_ATTENUATION + analog] = 31;
    rec()[INPUT_ATTENUATION + digital] = 100;
    const events = [packed(RcEditEvent.InputAttenuation, analog), packed(RcEditEvent.InputAttenuation, digital)];
    await settle(applyPanelEvents(withEvents(events), rig.engine));
    expect(sens).toHaveBeenCalledWith(analog, 1);
    expect(att).toHaveBeenCalledWith(digital, -10);
  });

  it.each([
    {
      type: RcEditEvent.OutputPhase,
      method: 'setOutputPhase',
      setup: (r: Uint8Array) => (r[1019 + 2] = 1),
      args: [2, 180],
    },
    {
      type: RcEditEvent.OutputDelay,
      method: 'setOutputDelay',
      setup: (r: Uint8Array) => ((r[994 + 4] = 0x14), (r[994 + 5] = 0x05)),
      args: [2, 1300],
    },
    {
      type: RcEditEvent.OutputAttenuation,
      method: 'setOutputLevel',
      setup: (r: Uint8Array) => (r[981 + 2] = 100),
      args: [2, -10],
    },
    {
      type: RcEditEvent.OutputEQBypass,
      method: 'setEqsBypassMirrored',
      setup: (r: Uint8Array) => (r[3826 + 2] = 1),
      args: ['output', 2, true],
    },
  ] as const)('event $type calls $method', async ({ type, method, setup, args }) => {
    const spy = vi.spyOn(rig.engine, method);
    setup(rec());
    await settle(applyPanelEvents(withEvents([packed(type, 2)]), rig.engine));
    expect(spy).toHaveBeenCalledWith(...args);
  });

  it('decodes crossover and EQ entries of the record', async () => {
    const hpf = vi.spyOn(rig.engine, 'setOutputHPF');
    const eq = vi.spyOn(rig.engine, 'setOutputEQBand');
    const r = rec();
    r.set([0x50, 0x00, 24, 6, 7, 0], 3840 + 12 * 1 + 6); // 80 Hz, 24 dB/oct, Linkwitz-Riley, Q 0.7
    r.set([0xe8, 0x03, 0x83, 0xff, 43, 9], 1654 + 6 * (30 * 1 + 4)); // 1000 Hz, −12.5 dB, Q 4.3, notch
    const events = [packed(RcEditEvent.OutputXover, 1, 1), packed(RcEditEvent.OutputEQ, 1, 4)];
    await settle(applyPanelEvents(withEvents(events), rig.engine));
    expect(hpf).toHaveBeenCalledWith(1, { freq: 80, slope: 24, filterType: 'LinkwitzRiley', q: 0.7, bypass: false });
    expect(eq).toHaveBeenCalledWith(1, 4, { freq: 1000, gain: -12.5, q: 4.3, mode: 'Notch' });
  });
});

describe('framebuffer to canvas pixels', () => {
  it.each([
    { brightness: 100, pixel: [255, 255, 255, 255] },
    { brightness: 50, pixel: [127, 127, 127, 255] },
    { brightness: 0, pixel: [2, 2, 2, 255] },
  ])('white at $brightness %', ({ brightness, pixel }) => {
    m.heapU16[m.rc_framebuffer() / 2] = 0xffff;
    const out = new Uint8ClampedArray(240 * 240 * 4);
    framebufferToRgba(m, brightness, out);
    expect([...out.subarray(0, 4)]).toEqual(pixel);
  });
});
