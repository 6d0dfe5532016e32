import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { SimRcPanel } from '@/devices/zuno/qz/sim/simPanel';
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';
import { NorSectionId, NorStatus, RcNorSubCmd } from '@/devices/zuno/qz/protocol/constants';
import { closeQzRig, openQzRig, type QzRig } from '@/devices/zuno/qz/testing/rig';
import {
  parseAllSettings,
  parseArcConfig,
  parseNorInfo,
  RC_DISPOSED,
  RcNorError,
  RcPanelClient,
  type NorProgress,
} from './rcClient';

describe('panel answers as named values', () => {
  it('reads a 10-byte all-settings block without pull rates', () => {
    expect(parseAllSettings([55, 44, 1, 1, 0, 1, 3, 1, 0, 1])).toEqual({
      brightness: 55,
      idleTimeoutSec: 300,
      encoderReverse: true,
      btPageVisible: false,
      btVolumeOnBT: true,
      startPage: 3,
      powerPageVisible: true,
      channelPageVisible: false,
      masterPowerOverlay: true,
    });
  });

  it.each([
    { answer: [5, 1, 0, 1, 1, 2, 3], index: 5, knobs: [1, 0, 1, 1, 2, 3] },
    { answer: [1, 0], index: 0, knobs: [1, 0, 1, 1, 0, 0] },
    { answer: [], index: 3, knobs: [0, 1, 1, 1, 0, 0] },
  ])('arc $index from $answer', ({ answer, index, knobs }) => {
    expect(parseArcConfig(answer, index)).toEqual(knobs);
  });

  it('reads a section table', () => {
    expect(parseNorInfo([1, 2, 0, 0xef, 0x40, 0x17, 1, 2, 1, 16, 0, 0, 0x34, 0x12])).toEqual({
      ready: true,
      layoutVersion: 2,
      busy: false,
      jedecId: 'EF 40 17',
      sections: [{ id: 2, formatVersion: 1, size: 16, crc16: 0x1234 }],
    });
  });
});

describe('panel client against the simulated amplifier and its panel', () => {
  let rig: QzRig;
  let panel: SimRcPanel;
  let rc: RcPanelClient;

  beforeEach(async () => {
    panel = new SimRcPanel();
    rig = await openQzRig({ panel });
    rc = new RcPanelClient(rig.proto);
  });

  afterEach(async () => {
    rc.dispose();
    await closeQzRig(rig);
  });

  it.each([
    { name: 'Brightness', key: 'brightness', value: 150, echo: 100, read: (s: SimRcPanel) => s.settings.brightness },
    { name: 'Brightness', key: 'brightness', value: 0, echo: 1, read: (s: SimRcPanel) => s.settings.brightness },
    {
      name: 'IdleTimeout',
      key: 'idleTimeoutSec',
      value: 300,
      echo: 300,
      read: (s: SimRcPanel) => s.settings.idleTimeoutSec,
    },
    {
      name: 'PowerPullRate',
      key: 'powerPullRateMs',
      value: 5,
      echo: 20,
      read: (s: SimRcPanel) => s.settings.powerPullRateMs,
    },
    {
      name: 'OutputPullRate',
      key: 'outputPullRateMs',
      value: 1234,
      echo: 1234,
      read: (s: SimRcPanel) => s.settings.outputPullRateMs,
    },
    { name: 'StartPage', key: 'startPage', value: 9, echo: 4, read: (s: SimRcPanel) => s.settings.startPage },
    {
      name: 'TouchEnabled',
      key: 'touchEnabled',
      value: false,
      echo: false,
      read: (s: SimRcPanel) => s.settings.touchEnabled,
    },
    {
      name: 'EncoderDir',
      key: 'encoderReverse',
      value: true,
      echo: true,
      read: (s: SimRcPanel) => s.settings.encoderReverse,
    },
  ] as const)('$name ← $value is echoed as $echo and read back', async ({ name, key, value, echo, read }) => {
    await expect(rc.set(name, value)).resolves.toBe(echo);
    expect(read(panel)).toBe(echo);
    const all = await rc.getAllSettings();
    expect(all[key]).toBe(echo);
  });

  it('keeps the arc value the panel applied', async () => {
    const answer = await rc.setArcKnob(2, 5, 9);
    expect(Array.from(answer)).toEqual([2, 5, 6]);
    expect(parseArcConfig(await rc.getArcConfig(2), 2)).toEqual([0, 1, 1, 1, 0, 6]);
  });

  it('passes panel notices to the one listener', () => {
    const seen: number[][] = [];
    const off = rc.onSettingsChanged((code, payload) => seen.push([code, ...payload]));
    rig.faulty.raise('connection:data' as never, { data: Array.from(panelNotice(1, [42])) });
    off();
    rig.faulty.raise('connection:data' as never, { data: Array.from(panelNotice(1, [43])) });
    expect(seen).toEqual([[1, 42]]);
  });

  it('uploads a section in 40-byte steps and verifies it in the section table', async () => {
    const image = Uint8Array.from({ length: 41 * 40 + 1 }, (_, i) => (i * 7) & 0xff);
    const progress: NorProgress[] = [];
    const result = await rc.uploadNorSection(NorSectionId.Assets, image, { onProgress: (p) => progress.push(p) });
    expect(result.bytesWritten).toBe(image.length);
    expect(result.imageCrc).toBe(crc16Xmodem(image));
    expect(panel.committed.get(NorSectionId.Assets)).toEqual({ size: 1641, crc: crc16Xmodem(image), formatVersion: 1 });
    expect(progress.map((p) => [p.phase, p.bytesWritten])).toEqual([
      ['erasing', 0],
      ['writing', 1280],
      ['writing', 1641],
      ['verifying', 1641],
    ]);
    expect(panel.norLog.filter((m) => m === RcNorSubCmd.Data)).toHaveLength(42);
  });

  it('aborts the open session when cancelled and leaves the section unwritten', async () => {
    const image = new Uint8Array(4000).fill(3);
    const control = new AbortController();
    const upload = rc.uploadNorSection(NorSectionId.Assets, image, {
      signal: control.signal,
      onProgress: (p) => p.phase === 'writing' && control.abort(),
    });
    await expect(upload).rejects.toMatchObject({ name: 'AbortError' });
    await rc.getNorInfo();
    expect(panel.session).toBeNull();
    expect(panel.norLog.at(-1)).toBe(RcNorSubCmd.Abort);
    expect(panel.committed.has(NorSectionId.Assets)).toBe(false);
  });

  it('aborts a session left open before it begins', async () => {
    panel.session = { section: 1, size: 10, crc: 0, next: 0, data: [] };
    await rc.uploadNorSection(NorSectionId.User, Uint8Array.of(1, 2, 3));
    expect(panel.norLog.slice(0, 2)).toEqual([RcNorSubCmd.Abort, RcNorSubCmd.Begin]);
  });

  it.each([
    { section: NorSectionId.Super, size: 10, text: 'RC NOR section 0 is not writable', status: NorStatus.BadSection },
    {
      section: NorSectionId.Assets,
      size: 524289,
      text: 'RC NOR image size 524289 exceeds section 2 (524288 bytes)',
      status: NorStatus.InvalidSize,
    },
    { section: NorSectionId.Assets, size: 0, text: 'exceeds section 2', status: NorStatus.InvalidSize },
  ])('refuses section $section with $size bytes before any traffic', async ({ section, size, text, status }) => {
    const error = await rc.uploadNorSection(section, new Uint8Array(size)).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(RcNorError);
    expect((error as RcNorError).message).toContain(text);
    expect((error as RcNorError).status).toBe(status);
    expect(panel.norLog).toEqual([]);
  });

  it('fails waiting callers when disposed', async () => {
    rig.faulty.dropNextWrites(1);
    const pending = rc.getAllSettings();
    rc.dispose();
    await expect(pending).rejects.toThrow(RC_DISPOSED);
    await expect(rc.set('Brightness', 10)).rejects.toThrow(RC_DISPOSED);
  });
});

/** A panel notice frame as the amplifier passes it on (class 241). */
function panelNotice(code: number, payload: number[]): Uint8Array {
  const body = [241, code, payload.length + 5, 0xff, 0, 0, ...payload];
  const crc = crc16Xmodem(body);
  return Uint8Array.from([0xaa, 0x55, ...body, crc >> 8, crc & 0xff]);
}
