import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { RC_RECORD as R, RcEditEvent, RcPageType as P, unpackEvent, type RcRendererModule } from './rcRenderer';
import { framebuffer, framebufferPng, loadRendererInNode } from './testing/rcRendererNode';

let m: RcRendererModule;
let rec: Uint8Array;

beforeAll(async () => {
  m = await loadRendererInNode();
});

beforeEach(() => {
  m.rc_init();
  rec = m.heapU8.subarray(m.rc_dsp_state_ptr(), m.rc_dsp_state_ptr() + m.rc_dsp_state_size());
});

/** Page codes of the list, read by stepping through it once from the selection. */
function pageList(): number[] {
  const codes: number[] = [];
  const start = m.rc_page_slot_index();
  for (let i = 0; i < 200; i++) {
    codes.push(m.rc_current_page());
    nextPage();
    if (m.rc_page_slot_index() === start) break;
  }
  return codes;
}
/** Click moves to the next page; on the settings root, back does. */
function nextPage() {
  if (m.rc_current_page() === P.Settings) m.rc_back();
  else m.rc_button_click();
}
function drain(): { type: number; value: number; byte: number }[] {
  const out = [];
  for (let p = m.rc_take_event_packed(); p !== 0; p = m.rc_take_event_packed()) out.push(unpackEvent(p));
  return out;
}
function goTo(code: number) {
  for (let i = 0; i < 200 && m.rc_current_page() !== code; i++) nextPage();
  expect(m.rc_current_page()).toBe(code);
}

describe('renderer module', () => {
  it('exports the contract with a 4,240-byte record and the start values', () => {
    expect(m.rc_dsp_state_size()).toBe(4240);
    expect(m.rc_framebuffer() % 2).toBe(0);
    expect(rec[R.volume]).toBe(102);
    expect(rec[R.speakerGroupLevels]).toBe(24);
    expect(rec[R.speakerGroupConfig]).toBe(2);
    expect(rec[R.slotUsed]).toBe(1);
    expect(rec[R.dspProtocolVersion]).toBe(1);
    expect(rec[R.connected]).toBe(1);
    expect(new TextDecoder().decode(rec.subarray(R.fwVersion, R.fwVersion + 8))).toBe('26.06.00');
    expect(m.rc_get_brightness()).toBe(80);
    expect(m.rc_take_event_packed()).toBe(0);
    expect(m.rc_poll_event(0, 0)).toBe(0);
  });

  it('builds the page list from the record and the page flags', () => {
    expect(pageList()).toEqual([P.Main, P.Group, P.Preset, P.Bluetooth, P.Power, P.Channel, P.Settings]);
    rec[R.speakerGroupConfigValid] = 1;
    rec[R.speakerGroupConfig + 0] = 2;
    rec[R.speakerGroupConfig + 10] = 2;
    m.rc_rebuild_pages();
    expect(pageList()).toEqual([P.Main, P.Group, P.Group, P.Preset, P.Bluetooth, P.Power, P.Channel, P.Settings]);
    m.rc_set_panel_settings(80, 0, 1, 0, 0, 0);
    rec[R.panelDebugEnabled] = 1;
    m.rc_rebuild_pages();
    expect(pageList()).toEqual([P.Main, P.Group, P.Group, P.Preset, P.Power, P.Settings, P.Debug]);
  });

  it('holds every group page of four nodes without overflowing the list', () => {
    for (let node = 0; node < 4; node++) {
      rec[R.speakerGroupConfigValid + node] = 1;
      for (let g = 0; g < 32; g++) rec[R.speakerGroupConfig + 32 * node + g] = 2;
    }
    rec[R.panelDebugEnabled] = 1;
    m.rc_rebuild_pages();
    const list = pageList();
    expect(list).toHaveLength(135);
    expect(list.at(-1)).toBe(P.Debug);
    goTo(P.Settings);
    m.rc_render(); // the settings root is cut at 21 entries
  });

  it.each([
    { demo: 0, expected: [P.UpdateRequired] },
    { demo: 1, expected: [P.Main, P.Group, P.Preset, P.Bluetooth, P.Power, P.Channel, P.Settings] },
  ])('a panel-protocol mismatch collapses the list unless demo mode is on ($demo)', ({ demo, expected }) => {
    rec[R.handshakeSeen] = 1;
    rec[R.dspProtocolVersion] = 2;
    m.rc_set_demo_mode(demo);
    m.rc_rebuild_pages();
    expect(pageList()).toEqual(expected);
  });

  it('keeps only the second of two undrained events and packs type, value and byte', () => {
    m.rc_encoder(2); // Main, encoderReverse 0: volume − 2
    m.rc_encoder(2);
    expect(rec[R.volume]).toBe(98);
    const packed = m.rc_take_event_packed();
    expect(packed >>> 0).toBe(((RcEditEvent.Volume << 24) | (98 << 8)) >>> 0);
    expect(m.rc_take_event_packed()).toBe(0);
    // rc_poll_event stores value and byte as 32-bit words
    goTo(P.Group);
    m.rc_encoder(-4); // encoderReverse 0: group step 24 − 4
    const valueAt = 64;
    const type = m.rc_poll_event(valueAt, valueAt + 4);
    const view = new DataView(m.heapU8.buffer);
    expect([type, view.getUint32(valueAt, true), view.getUint32(valueAt + 4, true)]).toEqual([
      RcEditEvent.GroupLevel,
      0,
      20,
    ]);
  });

  it.each([
    { reverse: 0, delta: 2, volume: 100 },
    { reverse: 1, delta: 2, volume: 104 },
    { reverse: 0, delta: -200, volume: 120 },
  ])('encoder on Main follows encoderReverse ($reverse, $delta)', ({ reverse, delta, volume }) => {
    m.rc_set_panel_settings(80, 1, 1, 1, 0, reverse);
    m.rc_encoder(delta);
    expect(rec[R.volume]).toBe(volume);
    expect(drain()).toEqual([{ type: RcEditEvent.Volume, value: volume, byte: 0 }]);
  });

  it('raises volume and group events only when the stored value changes', () => {
    rec[R.volume] = 130; // shown as 120
    m.rc_encoder(-2); // encoderReverse 0: volume + 2, already at the top
    expect(drain()).toEqual([]);
    goTo(P.Group);
    rec[R.speakerGroupLevels] = 0;
    m.rc_encoder(-2); // group step − 2, already at 0 dB
    expect(drain()).toEqual([]);
    m.rc_encoder(2); // group step + 2
    expect(drain()).toEqual([{ type: RcEditEvent.GroupLevel, value: 0, byte: 2 }]);
  });

  it('steps the preset over used slots and raises Preset even on the same slot', () => {
    rec[R.slotUsed + 2] = 1;
    goTo(P.Preset);
    m.rc_set_panel_settings(80, 1, 1, 1, 0, 1);
    m.rc_encoder(1);
    expect(rec[R.slot]).toBe(2);
    expect(drain()).toEqual([{ type: RcEditEvent.Preset, value: 2, byte: 0 }]);
    rec[R.slotUsed + 2] = 0;
    rec[R.slot] = 0;
    m.rc_encoder(1);
    expect(drain()).toEqual([{ type: RcEditEvent.Preset, value: 0, byte: 0 }]);
  });

  it('demo mode edits its own copies and still raises events', () => {
    rec[R.volume] = 110;
    m.rc_set_demo_mode(1);
    m.rc_set_panel_settings(80, 1, 1, 1, 0, 1);
    m.rc_encoder(2);
    expect(rec[R.volume]).toBe(110);
    expect(drain()).toEqual([{ type: RcEditEvent.Volume, value: 112, byte: 0 }]);
  });

  it('reports 2 while the tuning modal is open and 9 while the info overlay is open', () => {
    goTo(P.Settings);
    // root cursor 7 is INFO >: seven rows down, each row two steps with reversal off
    for (let i = 0; i < 7; i++) m.rc_encoder(-2);
    m.rc_button_click();
    expect(m.rc_current_page()).toBe(P.Info);
    m.rc_enter_tuning(1);
    expect(m.rc_current_page()).toBe(P.Tuning);
    expect(m.rc_tuning_modal_active()).toBe(1);
    m.rc_back();
    expect(m.rc_current_page()).toBe(P.Info);
    m.rc_back();
    expect(m.rc_current_page()).toBe(P.Settings);
  });

  it('settings: one delta moves nothing, two move one row; taps at y 200 stop at the first row', () => {
    goTo(P.Settings);
    const hash = () => createHash('sha256').update(framebuffer(m)).digest('hex');
    m.rc_render();
    const root = hash();
    m.rc_encoder(-1);
    m.rc_render();
    expect(hash()).toBe(root);
    m.rc_encoder(-1);
    m.rc_render();
    const second = hash();
    expect(second).not.toBe(root);
    for (let i = 0; i < 5; i++) m.rc_touch(120, 200);
    m.rc_render();
    expect(hash()).toBe(root);
  });

  it('changes the brightness on the settings page', () => {
    goTo(P.Settings);
    m.rc_button_click(); // GENERAL >
    m.rc_button_click(); // BRIGHT: edit
    m.rc_set_panel_settings(80, 1, 1, 1, 0, 1);
    m.rc_encoder(6);
    expect(m.rc_get_brightness()).toBe(83);
  });

  it('DETECT starts every source from its default entry; SENS and HOLD edit it, clamped', () => {
    const view = () => new DataView(rec.buffer, rec.byteOffset, rec.byteLength);
    const entry = (source: number) => {
      const at = R.sourceDetect + 12 * source;
      return {
        threshold: view().getUint32(at, false),
        zero: rec[at + 4],
        hold: (rec[at + 5]! << 16) | (rec[at + 6]! << 8) | rec[at + 7]!,
        db: view().getInt16(R.sourceDetectSens + 2 * source, true),
        ms: view().getUint16(R.sourceDetectHold + 2 * source, true),
      };
    };
    const threshold = (db: number) => Math.round(10 ** (db / 20) * 2 ** 24);
    const samples = (ms: number) => Math.floor((ms * 96000 + 496) / 1000);
    expect(rec[R.sourceDetectValid]).toBe(0);
    goTo(P.Settings);
    m.rc_encoder(-4); // cursor 0 → 2: DETECT >
    m.rc_button_click();
    expect(rec[R.sourceDetectValid]).toBe(1);
    for (const s of [0, 1, 2, 3])
      expect(entry(s)).toEqual({ threshold: threshold(-50), zero: 0, hold: samples(2000), db: -50, ms: 2000 });
    m.rc_encoder(-2); // USB >
    m.rc_button_click();
    m.rc_button_click(); // SENS: edit
    m.rc_encoder(-2); // encoderReverse 0: +1 dB
    expect(entry(1)).toMatchObject({ db: -49, threshold: threshold(-49) });
    m.rc_encoder(-200);
    expect(entry(1)).toMatchObject({ db: -25, threshold: threshold(-25) });
    m.rc_button_click(); // stop editing
    m.rc_encoder(-2); // HOLD
    m.rc_button_click();
    m.rc_encoder(6); // −3 steps of 100 ms
    expect(entry(1)).toMatchObject({ ms: 1700, hold: samples(1700) });
    m.rc_encoder(400);
    expect(entry(1)).toMatchObject({ ms: 200, hold: samples(200) });
    expect(entry(0).db).toBe(-50); // the other sources keep theirs
    expect(drain()).toEqual([]); // SourceDetect goes to the panel's own link only
  });

  it('the info overlay scrolls to its last row, which is the artist only when one is known', () => {
    const hash = () => createHash('sha256').update(framebuffer(m)).digest('hex');
    const lastRow = () => {
      goTo(P.Settings);
      for (let i = 0; i < 7; i++) m.rc_encoder(-2);
      m.rc_button_click(); // INFO >
      expect(m.rc_current_page()).toBe(P.Info);
      for (let i = 0; i < 40; i++) m.rc_encoder(-1);
      m.rc_render();
      return hash();
    };
    const plain = lastRow();
    m.rc_encoder(-1); // already at the end: nothing moves
    m.rc_render();
    expect(hash()).toBe(plain);
    m.rc_init();
    new TextEncoder().encodeInto('Night Drive\0', rec.subarray(R.btTitle));
    new TextEncoder().encodeInto('Zeta\0', rec.subarray(R.btArtist));
    const withTrack = lastRow();
    expect(withTrack).not.toBe(plain);
    m.rc_encoder(2); // one row back: the title row in the middle
    m.rc_encoder(2);
    m.rc_render();
    expect(hash()).not.toBe(withTrack);
  });

  it('keeps the framebuffer untouched when nothing visible changed', () => {
    m.rc_render();
    const fb = m.heapU16.subarray(m.rc_framebuffer() / 2, m.rc_framebuffer() / 2 + 240 * 240);
    fb[0] = 0x1234; // outside the glass; a redraw would clear it
    m.rc_render();
    expect(fb[0]).toBe(0x1234);
    rec[R.volume] = 90;
    m.rc_render();
    expect(fb[0]).toBe(0);
  });

  it('animates the ring toward a far volume and stops when it arrives', () => {
    m.rc_render();
    rec[R.volume] = 20;
    m.rc_render();
    expect(m.rc_anim_active()).not.toBe(0);
    for (let i = 0; i < 20 && m.rc_anim_active(); i++) m.rc_render();
    expect(m.rc_anim_active()).toBe(0);
  });
});

// Offsets of the tuning tables.
const T = {
  outAtt: 981,
  outAttValid: 993,
  outDelay: 994,
  outDelayValid: 1018,
  outPhase: 1019,
  outPhaseValid: 1031,
  inConfig: 1032,
  inConfigValid: 1044,
  inAtt: 1045,
  inAttValid: 1057,
  outEq: 1654,
  outEqValid: 3814,
  outEqBypass: 3826,
  outEqBypassValid: 3838,
  outXover: 3840,
  outXoverValid: 3984,
};
const MENU = { level: 1, highpass: 2, lowpass: 3, eq: 4, delay: 5, polarity: 6 };
const u16 = (at: number) => rec[at]! | (rec[at + 1]! << 8);
const set16 = (at: number, v: number) => ((rec[at] = v & 0xff), (rec[at + 1] = v >> 8));

/** Output 0 (a tweeter) connected with valid tables; the modal opened on it at a menu entry. */
function openOutputEditor(entry: number) {
  rec[R.outputConfigValid] = 1;
  rec[R.outputConfig] = 1;
  for (const v of [T.outAttValid, T.outDelayValid, T.outPhaseValid, T.outEqBypassValid]) rec[v] = 1;
  rec[T.outEqValid] = 1;
  rec[T.outXoverValid] = 1;
  m.rc_set_panel_settings(80, 1, 1, 1, 0, 1); // deltas as given
  m.rc_enter_tuning(0);
  m.rc_encoder(1); // the first channel
  m.rc_button_click(); // channel menu at LEVEL
  m.rc_encoder(entry - 1);
  m.rc_button_click();
}

describe('tuning modal', () => {
  it('level, delay and polarity edits store the value and raise their events', () => {
    openOutputEditor(MENU.level);
    rec[T.outAtt] = 100;
    m.rc_encoder(3);
    expect([rec[T.outAtt], drain()]).toEqual([103, [{ type: RcEditEvent.OutputAttenuation, value: 0, byte: 0 }]]);
    m.rc_encoder(100);
    expect(rec[T.outAtt]).toBe(144);
    m.rc_button_click(); // back to the menu
    m.rc_encoder(MENU.delay - MENU.level);
    m.rc_button_click();
    set16(T.outDelay, 1295);
    m.rc_encoder(2);
    expect([u16(T.outDelay), drain()]).toEqual([1300, [{ type: RcEditEvent.OutputDelay, value: 0, byte: 0 }]]);
    m.rc_back();
    m.rc_encoder(MENU.polarity - MENU.delay);
    m.rc_button_click();
    expect([rec[T.outPhase], drain()]).toEqual([1, [{ type: RcEditEvent.OutputPhase, value: 0, byte: 0 }]]);
    expect(m.rc_current_page()).toBe(P.Tuning);
    m.rc_back(); // back from the channel menu closes the modal
    expect(m.rc_tuning_modal_active()).toBe(0);
  });

  it('does nothing while the edited table is not valid', () => {
    openOutputEditor(MENU.level);
    rec[T.outAttValid] = 0;
    m.rc_encoder(3);
    expect(drain()).toEqual([]);
  });

  it('an analog input edits its sensitivity step, inverted and clamped to 20–44', () => {
    rec[T.inConfigValid] = 1;
    rec[T.inConfig + 0] = 60;
    rec[T.inAttValid] = 1;
    rec[T.inAtt] = 29;
    m.rc_set_panel_settings(80, 1, 1, 1, 0, 1);
    m.rc_enter_tuning(1);
    m.rc_encoder(1);
    m.rc_button_click();
    m.rc_button_click(); // LEVEL
    m.rc_encoder(2);
    expect([rec[T.inAtt], drain()]).toEqual([27, [{ type: RcEditEvent.InputAttenuation, value: 0, byte: 0 }]]);
    m.rc_encoder(-50);
    expect(rec[T.inAtt]).toBe(44);
  });

  it.each([
    { from: 19500, delta: 2, to: 20000 },
    { from: 20, delta: -1, to: 20 },
    { from: 20, delta: 1, to: 21 }, // never stuck at the bottom of the range
    { from: 1000, delta: 1, to: 1030 },
    { from: 1000, delta: -1, to: 970 },
  ])('frequency $from stepped by $delta gives $to', ({ from, delta, to }) => {
    openOutputEditor(MENU.highpass);
    const e = T.outXover + 6; // output 0, high-pass
    rec.set([from & 0xff, from >> 8, 12, 3, 7, 0], e);
    m.rc_encoder(delta);
    expect(u16(e)).toBe(to);
  });

  it('a Butterworth 18 dB/oct crossover turned into Bessel snaps to 12 and raises OutputXover', () => {
    openOutputEditor(MENU.lowpass);
    const e = T.outXover; // output 0, low-pass
    rec.set([0xe8, 0x03, 18, 3, 7, 0], e);
    m.rc_button_click(); // SLOPE
    m.rc_button_click(); // TYPE
    drain();
    m.rc_encoder(1);
    expect([rec[e + 3], rec[e + 2]]).toEqual([4, 12]);
    expect(drain()).toEqual([{ type: RcEditEvent.OutputXover, value: 0, byte: 0 }]);
  });

  it('a NOTCH band steps FREQ → Q → TYPE → FREQ and never reaches GAIN', () => {
    openOutputEditor(MENU.eq);
    m.rc_encoder(3); // B3
    m.rc_button_click();
    const e = T.outEq + 6 * 2;
    rec.set([0xe8, 0x03, 0, 0, 43, 9], e);
    const changed = () => {
      const before = [...rec.subarray(e, e + 6)];
      m.rc_encoder(1);
      const after = [...rec.subarray(e, e + 6)];
      m.rc_encoder(-1);
      return after.map((v, i) => (v !== before[i] ? i : -1)).filter((i) => i >= 0);
    };
    expect(changed()).toEqual([0, 1]); // FREQ
    m.rc_button_click();
    expect(changed()).toEqual([4]); // Q
    m.rc_button_click();
    expect(changed()).toEqual([5]); // TYPE
    m.rc_button_click();
    expect(changed()).toEqual([0, 1]); // FREQ again
    expect(drain()).toEqual([{ type: RcEditEvent.OutputEQ, value: 0, byte: 2 }]);
  });

  it('in the output EQ list cursor 0 toggles the bypass and back returns to the channel menu', () => {
    openOutputEditor(MENU.eq);
    m.rc_button_click();
    expect([rec[T.outEqBypass], drain()]).toEqual([1, [{ type: RcEditEvent.OutputEQBypass, value: 0, byte: 0 }]]);
    m.rc_back();
    expect(m.rc_tuning_modal_active()).toBe(1);
    m.rc_back();
    expect(m.rc_tuning_modal_active()).toBe(0);
  });

  it('taps on the crossover field strip select a field; Q only for Chebyshev', () => {
    openOutputEditor(MENU.highpass);
    const e = T.outXover + 6;
    rec.set([0xe8, 0x03, 24, 3, 7, 0], e);
    m.rc_touch(22 + 38 * 3 + 5, 170); // Q of a Butterworth: ignored, FREQ stays
    m.rc_encoder(1);
    expect(u16(e)).toBe(1030);
    m.rc_touch(22 + 38 * 4 + 5, 170); // BYP
    m.rc_encoder(1);
    expect(rec[e + 5]).toBe(1);
  });
});

// Golden images: a SHA-256 of each page's framebuffer. After a deliberate
// change of the drawing, regenerate them with
//   RC_WRITE_GOLDENS=/tmp/rc-goldens npx vitest run src/devices/zuno/qz/remote/rcRenderer.test.ts
// which rewrites the JSON and leaves a PNG of every page in that folder to look at.
const GOLDENS = path.join(__dirname, 'testing/rcRenderer.goldens.json');
const scenes: Record<string, () => void> = {
  main: () => undefined,
  mainMuted: () => {
    rec[R.muteMaster] = 1;
    rec[R.volume] = 120;
  },
  group: () => {
    rec[R.speakerGroupConfig + 10] = 2;
    rec[R.speakerGroupLevels + 10] = 12;
    m.rc_rebuild_pages();
    goTo(P.Group);
    m.rc_button_click();
  },
  preset: () => {
    rec[R.slotUsed + 2] = 1;
    rec[R.slot] = 2;
    goTo(P.Preset);
  },
  power: () => {
    goTo(P.Power);
    for (let i = 1; i <= 96; i++) {
      rec[R.powerPeakBar] = (i * 37) % 256;
      rec[R.powerPeakSamples] = i;
      m.rc_render();
    }
  },
  channel: () => {
    rec[R.outputConfigValid] = 1;
    rec[R.outputBridgedValid] = 1;
    [1, 2, 10, 11, 20, 21, 30, 0, 40].forEach((c, i) => (rec[R.outputConfig + i] = c));
    rec[R.outputBridged + 4] = 1;
    rec[R.outputBridged + 5] = 2;
    [255, 200, 100, 30, 180, 0, 0, 0, 60].forEach((v, i) => (rec[R.outputRmsPeakByte + i] = v));
    goTo(P.Channel);
  },
  bluetooth: () => {
    rec[R.btA2dpState] = 3;
    rec[R.btPlayState] = 1;
    goTo(P.Bluetooth);
  },
  settings: () => goTo(P.Settings),
  info: () => {
    goTo(P.Settings);
    for (let i = 0; i < 7; i++) m.rc_encoder(-2);
    m.rc_button_click();
  },
  infoTrack: () => {
    new TextEncoder().encodeInto('Night Drive\0', rec.subarray(R.btTitle));
    new TextEncoder().encodeInto('Zeta\0', rec.subarray(R.btArtist));
    rec[R.btA2dpState] = 3;
    rec[R.btPlayState] = 1;
    rec[R.btPosition] = 75;
    goTo(P.Settings);
    for (let i = 0; i < 7; i++) m.rc_encoder(-2);
    m.rc_button_click();
    for (let i = 0; i < 26; i++) m.rc_encoder(-1);
  },
  infoDiagnostics: () => {
    goTo(P.Settings);
    for (let i = 0; i < 7; i++) m.rc_encoder(-2);
    m.rc_button_click();
    m.rc_touch(40, 200);
    for (let i = 0; i < 20; i++) m.rc_encoder(-1);
  },
  sourceDetect: () => {
    goTo(P.Settings);
    m.rc_encoder(-4);
    m.rc_button_click();
    m.rc_button_click();
  },
  updateRequired: () => {
    rec[R.dspProtocolVersion] = 2;
    m.rc_rebuild_pages();
  },
  powerOff: () => {
    rec[R.shutdownActive] = 1;
    rec[R.shutdownReason] = 7;
    rec[R.shutdownSeconds] = 5;
    m.rc_rebuild_pages();
  },
  waiting: () => {
    rec[R.connected] = 0;
  },
  tuningBand: () => {
    openOutputEditor(MENU.eq);
    m.rc_encoder(1);
    m.rc_button_click();
    rec.set([0xe8, 0x03, 0x83, 0xff, 43, 0], T.outEq);
  },
  tuningList: () => {
    rec[R.outputConfigValid] = 1;
    [1, 2, 30].forEach((c, i) => (rec[R.outputConfig + i] = c));
    m.rc_enter_tuning(0);
    m.rc_encoder(-2);
  },
};

describe('renderer golden images', () => {
  const hashes: Record<string, string> = {};
  const out = process.env.RC_WRITE_GOLDENS;
  const stored = JSON.parse(readFileSync(GOLDENS, 'utf8')) as Record<string, string>;

  it.each(Object.keys(scenes))('%s', (name) => {
    scenes[name]!();
    m.rc_render();
    const words = framebuffer(m);
    hashes[name] = createHash('sha256').update(words).digest('hex');
    if (out) {
      mkdirSync(out, { recursive: true });
      writeFileSync(path.join(out, `${name}.png`), framebufferPng(words));
      return;
    }
    expect(hashes[name]).toBe(stored[name]);
  });

  it('writes the goldens only when asked', () => {
    if (out) writeFileSync(GOLDENS, `${JSON.stringify(hashes, null, 2)}\n`);
    expect(Object.keys(stored).sort()).toEqual(Object.keys(scenes).sort());
  });
});
