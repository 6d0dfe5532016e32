import { describe, expect, it } from 'vitest';
import {
  buildDravoLine,
  dravoChecksum,
  DravoReplyKind,
  parseDravoLine,
  parseDravoValue,
  registerMatches,
} from './line';
import { DravoEncodeError } from './errors';

describe('Dravo request lines', () => {
  it.each([
    ['get', undefined, 'system.ping', undefined, 'get system.ping\r\n'],
    ['get', 255, 'system.ping', undefined, 'get.255 system.ping\r\n'],
    ['set', 1, 'gain.out.3', 223, 'set.1 gain.out.3=223\r\n'],
    ['set', 1, 'mute.out.2', true, 'set.1 mute.out.2=1\r\n'],
    ['set', 1, 'mute.out.2', false, 'set.1 mute.out.2=0\r\n'],
    ['set', 1, 'system.channel.name.1', 'FRONT L', 'set.1 system.channel.name.1="FRONT L"\r\n'],
    ['set', 1, 'biquad.3.7.calc', [1, 1000, -32, 707, 0, 128], 'set.1 biquad.3.7.calc=[1,1000,-32,707,0,128]\r\n'],
    ['set', 0, 'x', [[1, 2], 'a'], 'set.0 x=[[1,2],"a"]\r\n'],
    ['get', 2, 'mixer.*', undefined, 'get.2 mixer.*\r\n'],
    ['set', 1, 'delay.out.1', 0.5, 'set.1 delay.out.1=0.5\r\n'],
  ] as const)('%s.%s %s = %j', (verb, target, register, value, expected) => {
    expect(buildDravoLine(verb, target, register, value as never)).toBe(expected);
  });

  it('appends the checksum of the text after the first space', () => {
    // "x=1": 0x78 + 0x3d + 0x31 = 0xe6
    expect(dravoChecksum('set x=1')).toBe('e6');
    expect(buildDravoLine('set', undefined, 'x', 1, { checksum: true })).toBe('set x=1;e6\r\n');
    expect(dravoChecksum('nospace')).toBe('00');
  });

  it.each([
    ['a quote', 'FRONT"L'],
    ['a quote that would start a new command', '"\r\nset system.boot'],
    ['a carriage return', 'A\rB'],
    ['a line feed', 'A\nB'],
    ['a tab', 'A\tB'],
    ['a NUL', 'A\u0000'],
    ['DEL', 'A\u007f'],
    ['the checksum separator', 'AB;ff'],
  ])('refuses text with %s before anything is sent', (_what, text) => {
    expect(() => buildDravoLine('set', 1, 'system.channel.name.1', text)).toThrow(DravoEncodeError);
    expect(() => buildDravoLine('get', 1, 'system.echo', [1, text])).toThrow(DravoEncodeError);
  });

  it.each([
    ['an injected register', 'gain.out.1=5\r\nset system.boot'],
    ['a blank', 'gain out'],
    ['an empty name', ''],
    ['a trailing point', 'gain.'],
  ])('refuses %s as register', (_what, register) => {
    expect(() => buildDravoLine('get', 1, register)).toThrow(DravoEncodeError);
  });

  it.each([NaN, Infinity, -Infinity])('refuses the number %s', (n) => {
    expect(() => buildDravoLine('set', 1, 'x', n)).toThrow(DravoEncodeError);
  });

  it('refuses values of other types and bad targets', () => {
    expect(() => buildDravoLine('set', 1, 'x', { a: 1 } as never)).toThrow('Dravo: cannot encode value of type object');
    expect(() => buildDravoLine('get', 256, 'x')).toThrow('Dravo target must be 0..255 integer, got 256');
    expect(() => buildDravoLine('get', 1.5, 'x')).toThrow('Dravo target must be 0..255 integer, got 1.5');
  });

  it('limits the line to 127 bytes including the line end', () => {
    // "get " + register: 125 characters in all pass, 126 fail.
    const ok = 'get ' + 'a'.repeat(121);
    const tooLong = 'get ' + 'a'.repeat(122);
    expect(buildDravoLine('get', undefined, ok.slice(4))).toBe(`${ok}\r\n`);
    expect(() => buildDravoLine('get', undefined, tooLong.slice(4))).toThrow(
      `Dravo line too long (128 > 127): ${tooLong}`,
    );
  });

  it('counts bytes, not characters, for non-ASCII text', () => {
    // 'set.1 system.channel.name.1=""' is 30 characters; 47 two-byte letters fit in 125 bytes, 48 do not.
    expect(() => buildDravoLine('set', 1, 'system.channel.name.1', 'ä'.repeat(47))).not.toThrow();
    expect(() => buildDravoLine('set', 1, 'system.channel.name.1', 'ä'.repeat(48))).toThrow(
      /Dravo line too long \(128 > 127\)/,
    );
  });
});

describe('Dravo received lines', () => {
  it.each([
    ['<.1 gain.out.2=223', DravoReplyKind.GetEcho, 1, 'gain.out.2', 'int', 223, null, null],
    ['* preset.loaded ok', DravoReplyKind.Info, undefined, 'preset.loaded', 'void', null, 'ok', null],
    [
      '! mixer.1.1 unknown command',
      DravoReplyKind.Error,
      undefined,
      'mixer.1.1',
      'void',
      null,
      'unknown command',
      null,
    ],
    ['! gain.out.9=oor', DravoReplyKind.Error, undefined, 'gain.out.9', 'string', 'oor', null, null],
    ['< x=1;0a', DravoReplyKind.GetEcho, undefined, 'x', 'int', 1, null, 10],
    ['< x=1;0', DravoReplyKind.GetEcho, undefined, 'x', 'string', '1;0', null, null],
    ['<.1 system.ping', DravoReplyKind.GetEcho, 1, 'system.ping', 'void', null, null, null],
    ['# preset.loaded=2', DravoReplyKind.EventAck, undefined, 'preset.loaded', 'int', 2, null, null],
    ['& mute.out=[1,0]', DravoReplyKind.Event, undefined, 'mute.out', 'array', undefined, null, null],
    [
      '< system.firmware="0.99.5140"',
      DravoReplyKind.GetEcho,
      undefined,
      'system.firmware',
      'string',
      '0.99.5140',
      null,
      null,
    ],
    ['< name=a b c', DravoReplyKind.GetEcho, undefined, 'name', 'string', 'a b c', null, null],
    ['< v=&H1F', DravoReplyKind.GetEcho, undefined, 'v', 'hex', 31, null, null],
    ['< t=42.4', DravoReplyKind.GetEcho, undefined, 't', 'float', 42.4, null, null],
    ['< t=1e3', DravoReplyKind.GetEcho, undefined, 't', 'float', 1000, null, null],
    ['< f=true', DravoReplyKind.GetEcho, undefined, 'f', 'bool', true, null, null],
  ] as const)('%s', (text, verb, target, register, kind, value, status, checksum) => {
    const line = parseDravoLine(text)!;
    expect(line).not.toBeNull();
    expect([line.verb, line.target, line.register, line.value.kind, line.status, line.checksum]).toEqual([
      verb,
      target,
      register,
      kind,
      status,
      checksum,
    ]);
    if (value !== undefined) expect(line.value.value).toEqual(value);
    expect(line.raw).toBe(text);
  });

  it.each(['', 'x foo', '* ', ' * foo', '*foo', '<.256 x=1', '<x1 x=1', '* =5'])(
    '%j is not a protocol line',
    (text) => {
      expect(parseDravoLine(text)).toBeNull();
    },
  );

  it('parses nested arrays with quoted commas and keeps elements untrimmed', () => {
    const v = parseDravoValue('[1,"a,b",[2,3], 4,[]]');
    expect(v.kind).toBe('array');
    const items = v.value as ReturnType<typeof parseDravoValue>[];
    expect(items.map((i) => [i.kind, i.raw])).toEqual([
      ['int', '1'],
      ['string', '"a,b"'],
      ['array', '[2,3]'],
      ['string', ' 4'],
      ['array', '[]'],
    ]);
    expect(parseDravoValue('[]').value).toEqual([]);
  });

  it.each([
    ['gain.out.1', 'gain.out.1', true],
    ['mixer.*', 'mixer', true],
    ['mixer.*', 'mixer.1.2.3', true],
    ['mixer.*', 'mixerx', false],
    ['biquad.1', 'biquad.1.4', true],
    ['biquad.1', 'biquad.10', false],
    ['gain.out.1', 'gain.out', false],
  ])('registerMatches(%s, %s) = %s', (req, rep, expected) => {
    expect(registerMatches(req, rep)).toBe(expected);
  });
});
