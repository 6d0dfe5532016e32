import { describe, expect, it } from 'vitest';
import { decodeA2BState, decodeNotification, decodeParamChanged, NotificationKind } from './notifications';

const b = (...v: number[]) => Uint8Array.from(v);

describe('decodeNotification', () => {
  it.each<[string, number, Uint8Array, unknown]>([
    ['Volume', 35, b(96), { kind: NotificationKind.VolumeChanged, volumeStep: 96 }],
    ['MuteAll', 47, b(1), { kind: NotificationKind.MutedChanged, muted: true }],
    ['Preset carries the slot in byte 1', 3, b(0, 2), { kind: NotificationKind.PresetChanged, slot: 2 }],
    [
      'Input with two bytes has no A2B flag',
      16,
      b(1, 0),
      { kind: NotificationKind.InputSourceChanged, analog: true, digital: false, a2b: false },
    ],
    [
      'Input with three bytes',
      16,
      b(0, 1, 1),
      { kind: NotificationKind.InputSourceChanged, analog: false, digital: true, a2b: true },
    ],
    ['BattVoltage', 138, b(0x06, 0xe6), { kind: NotificationKind.BatteryVoltage, raw: 1766 }],
    ['BoardTemp', 139, b(0x0a, 0x8f), { kind: NotificationKind.BoardTemp, raw: 2703 }],
    ['AmpClip', 140, b(0b101), { kind: NotificationKind.AmpClipping, channelMask: 5 }],
    [
      'OutputLevel without status',
      141,
      b(0, 1, 2, 3),
      { kind: NotificationKind.OutputLevel, raw: [0, 1, 2, 3], psStatus: 0 },
    ],
    ['DigitalInput', 6, b(7), { kind: NotificationKind.DigitalInput, source: 7 }],
    ['Remote', 229, b(3), { kind: NotificationKind.RemoteTrigger, active: true }],
    ['Shutdown', 136, b(3, 5), { kind: NotificationKind.Shutdown, reason: 3, etaSecs: 5 }],
    ['HostClients', 233, b(5), { kind: NotificationKind.HostClients, mask: 5 }],
    [
      'RCState',
      254,
      b(1, 50, 54, 48, 54, 48, 49, 3, 1, 0, 0, 0),
      { kind: NotificationKind.RCState, connected: true, fwVersion: '26.6.1', hwRev: 3, caps: 1 },
    ],
  ])('%s', (_name, code, payload, expected) => {
    expect(decodeNotification(code, payload)).toEqual(expected);
  });

  it('translates the amplifier-status byte through the given decoder', () => {
    expect(decodeNotification(137, b(0b11110), { decodeAmpFault: (raw) => ~raw & 31 })).toEqual({
      kind: NotificationKind.AmpFault,
      channelMask: 1,
    });
  });

  it('ignores short band frames and decodes signed bands', () => {
    expect(decodeNotification(130, new Uint8Array(61))).toBeUndefined();
    const p = new Uint8Array(62);
    p[0] = 0xec;
    p[61] = 0x81;
    const d = decodeNotification(130, p);
    expect(d).toMatchObject({ kind: NotificationKind.RtaBands });
    if (d?.kind === NotificationKind.RtaBands) {
      expect(d.leftDb[0]).toBe(-20);
      expect(d.rightDb[30]).toBe(-127);
    }
  });

  it('passes meters and opaque payloads through', () => {
    const p = b(0, 1, 2, 3);
    expect(decodeNotification(10, p)).toEqual({ kind: NotificationKind.InputMeters, rmsRaw: p });
    expect(decodeNotification(211, b(1, 64, 0, 3, 0))).toEqual({
      kind: NotificationKind.ParamChanged,
      familyOpaque: b(1, 64, 0, 3, 0),
    });
    expect(decodeParamChanged(b(1, 64, 0, 3, 0))).toEqual({ cmdHi: 1, cmdLo: 64, firstByte: 0, channelMask: 3 });
    expect(decodeParamChanged(b(1, 35, 90))).toEqual({ cmdHi: 1, cmdLo: 35, firstByte: 90 });
    expect(decodeNotification(46, new Uint8Array(19))).toBeUndefined();
  });

  it('decodes the A2B state and ignores short payloads', () => {
    expect(decodeA2BState(new Uint8Array(18))).toBeUndefined();
    expect(decodeA2BState(b(2, 1, 0, ...new Array(16).fill(0)))?.mode).toBe('slave');
  });
});
