import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import {
  QuellaCommands as C,
  QuellaCrossoverType,
  QuellaResetPart,
  decodeFilterCode,
  encodeFilterCode,
  maskQuellaSecrets,
  readbackOf,
} from './commands';
import { QuellaRequestIds, buildEnvelope, parseEnvelope } from './envelope';
import { md5Hex } from './md5';
import {
  classifyReply,
  parseChannelList,
  parseCrossover,
  parseGeneralRoute,
  parseIdentity,
  parseLoudnessGain,
  parseNumber,
  parsePhase,
  parseValidConfig,
} from './replies';

describe('envelope', () => {
  it('hands out ids in a cycle of 1000', () => {
    const ids = new QuellaRequestIds(998);
    expect([ids.take(), ids.take(), ids.take(), ids.take()]).toEqual([998, 999, 0, 1]);
    expect(new QuellaRequestIds(2005).peek()).toBe(5);
  });

  it.each([
    ['42::mainvolume?-12.5', { id: 42, payload: 'mainvolume?-12.5' }],
    ['7::a::b', { id: 7, payload: 'a::b' }],
    ['abc::ok', null],
    ['1000::ok', null],
    ['::ok', null],
    ['ok', null],
  ])('parses "%s"', (text, expected) => {
    expect(parseEnvelope(text)).toEqual(expected);
  });

  it('refuses bad ids and empty commands', () => {
    expect(() => buildEnvelope(1000, 'x')).toThrow('Quella request id 1000 out of 0…999');
    expect(() => buildEnvelope(1, '')).toThrow('Quella command must not be empty');
  });
});

describe('reply classification', () => {
  it.each([
    ['ok', { kind: 'password', result: 'ok' }],
    ['empty', { kind: 'password', result: 'empty' }],
    ['fail', { kind: 'password', result: 'fail' }],
    ['error', { kind: 'password', result: 'error' }],
    ['pwd check fail', { kind: 'pwdCheckFail' }],
    ['cmd not found', { kind: 'cmdNotFound' }],
    ['mainvolume?-12.5', { kind: 'config', key: 'mainvolume', data: '-12.5', channel: null }],
    ['delay?0:1500?1:0', { kind: 'config', key: 'delay', data: '0:1500?1:0', channel: 0 }],
    ['output_eq?3:1,2', { kind: 'config', key: 'output_eq', data: '3:1,2', channel: 3 }],
    ['1,2,3', { kind: 'csv', fields: ['1', '2', '3'] }],
    ['hello', { kind: 'unknown', text: 'hello' }],
    ['?x', { kind: 'unknown', text: '?x' }],
  ])('"%s"', (payload, expected) => {
    expect(classifyReply(payload)).toEqual(expected);
  });
});

describe('command builders', () => {
  const lr = (slope: number) => ({ enabled: true, type: QuellaCrossoverType.LinkwitzRiley, slope, freqHz: 80.4 });
  it.each([
    [C.devInfo(), 'devInfo?JWX1.0'],
    [C.devType(), 'devType?JWX1.0'],
    [C.checkPassword(''), 'checkPassword?'],
    [C.checkPassword('12345678'), 'checkPassword?25d55ad283aa400af464c76d713c07ad'],
    [C.setMainVolume(-12.54), 'setMainVolume?-12.5'],
    [C.setMainVolume(0), 'setMainVolume?0.0'],
    [
      C.setMute([
        [1, true],
        [3, true],
      ]),
      'setMute?1:1?3:1',
    ],
    [C.setDelay(2, 1.5), 'setDelay?2:1500'],
    [C.setOutputGain(0, -3.5), 'setOutputGain?0:-3.5'],
    [C.setHighpass(1, lr(3)), 'setHighpass?1:1,4,80'],
    [C.setLowpass(0, { enabled: false, type: 2, slope: 0, freqHz: 20000 }), 'setLowpass?0:0,17,20000'],
    [C.setInputAlias(2, 5), 'setInputlAlias?2:5'],
    [C.setInputPhase(0, 180), 'setInputPhase?0:180'],
    [C.setEqBand('Output', 'Eq', 3, 7, -2.5), 'setOutputEq?3:7=-2.5'],
    [C.setEqBand('ExpertPart2', 'EqMode', 0, 1, 4), 'setExpertPart2EqMode?0:1=4'],
    [C.setEqVector('Input', 'Freq', 1, [20, 40]), 'setInputFreq?1:20,40'],
    [C.getEq('ExpertPart1', 'S', 4), 'getExpertPart1S?4'],
    [C.setRoute('ExpertPart1GeneralRoute', 2, [100, 0, 50]), 'setExpertPart1GeneralRoute?2:100,0,50'],
    [C.resetPartConfig([QuellaResetPart.OutputEq, QuellaResetPart.OutputAliases]), 'resetPartConfig?4?1'],
    [C.saveConfig(3, 'Club_1'), 'saveConfig?3:Club_1'],
    [C.saveConfig(0), 'saveConfig?0'],
    [C.setRoadsterConfig(null), 'setRoadsterConfig?255'],
    [C.setSensitivity('Bluetooth', -70), 'setBluetoothSensitivity?-70'],
    [C.getReleaseTime('Optical'), 'getOpticalReleaseTime?'],
    [C.setLoudnessStepGain(true, 1, 11, [0, 1.5, -2]), 'setExpertLoudnessEqStepGain?1:11,0,1.5,-2'],
    [C.getLoudness(false, 'BandQ', 0), 'getLoudnessEqBandQ?0'],
    [C.setLoudnessChannelEnable(false, 3, true), 'setLoudnessChannelEnable?3:1'],
  ])('%s', (built, expected) => {
    expect(built).toBe(expected);
  });

  it.each([
    [() => C.setMute([]), 'Quella setMute: at least one channel is required'],
    [() => C.setOutputGain(-1, 0), 'Quella channel -1 must be a non-negative integer'],
    [() => C.setEqBand('Output', 'Eq', 0, 1.5, 0), 'Quella band 1.5 must be a non-negative integer'],
    [() => C.setOutputGain(0, Number.NaN), 'Quella: non-finite number is not a wire value'],
    [() => C.setMainVolume(Infinity), 'Quella main volume must be finite dB'],
    [() => C.setHighpass(0, lr(2)), 'Quella Linkwitz-Riley slope must be 1, 3 or 5 (12/24/36 dB/oct), got 2'],
    [() => C.setHighpass(0, { ...lr(1), type: 3 }), 'Quella crossover type 3 out of 0…2'],
    [() => C.setHighpass(0, { ...lr(1), freqHz: 0 }), 'Quella crossover frequency 0 Hz invalid'],
    [() => C.setOutputPhase(0, 90), 'Quella phase must be 0 or 180 degrees, got 90'],
    [() => C.setOutputAlias(0, 30), 'Quella alias 30 out of 0…29'],
    [() => C.setDigitalChannel(4), 'Quella digital source 4 out of 0…3'],
    [() => C.setReleaseTime('Digital', 21), 'Quella release time 21 s out of 1…20'],
    [() => C.setSensitivity('Digital', -19), 'Quella sensitivity -19 dB out of -80…-20'],
    [() => C.setRoute('GeneralRoute', 0, [1.5]), 'Quella mix rate 1.5 must be a non-negative integer'],
    [() => C.setEqBand('Input', 'EqMode', 0, 0, 5), 'Quella EQ type 5 out of 0…4'],
    [() => C.setEqBand('Input', 'Freq', 0, 0, 0), 'Quella EQ frequency 0 Hz invalid (absolute Hz)'],
    [() => C.setEqBand('Input', 'Q', 0, 0, NaN), 'Quella EQ Q must be finite'],
    [() => C.setLoudnessStepGain(false, 0, 12, [0]), 'Quella loudness level 12 out of 0…11'],
    [() => C.enableConfig(8), 'Quella preset slot 8 out of 0…7'],
    [() => C.saveConfig(1, 'too long name'), 'Quella preset name must be 1…10 chars of [A-Za-z0-9_]'],
    [() => C.resetPartConfig([]), 'Quella resetPartConfig: at least one part is required'],
    [() => C.resetPartConfig([15]), 'Quella resetPartConfig type 15 out of 0…14'],
    [() => C.setPassword('1234567'), 'Quella password must be empty or exactly 8 characters'],
  ])('refuses %#', (build, message) => {
    expect(build).toThrow(message);
  });

  it('encodes and decodes crossover filter codes', () => {
    expect(encodeFilterCode(QuellaCrossoverType.LinkwitzRiley, 3)).toBe(4);
    expect(encodeFilterCode(QuellaCrossoverType.Butterworth, 0)).toBe(17);
    expect(decodeFilterCode(17)).toEqual({ type: 2, slope: 0 });
    expect(decodeFilterCode(0)).toEqual({ type: 0, slope: 0 });
    expect(() => decodeFilterCode(25)).toThrow('Quella filterType 25 decodes to unknown type 3');
  });

  it.each([
    ['setInputlAlias?1:3', 'getInputAlias?'],
    ['saveConfig?1:x', 'getValidConfig?'],
    ['deleteConfig?1', 'getValidConfig?'],
    ['enableConfig?1', null],
    ['resetPartConfig?1', null],
    ['setPassword?abc', null],
    ['setOutputEq?3:7=-2.5', 'getOutputEq?3'],
    ['setExpertPart1GeneralRoute?2:100,0', 'getExpertPart1GeneralRoute?2'],
    ['setExpertLoudnessEqStepGain?1:11,0', 'getExpertLoudnessEqStepGain?1'],
    ['setLoudnessEqBandQ?x:1', null],
    ['setMute?1:1?3:1', 'getMute?'],
    ['setMainVolume?-3.0', 'getMainVolume?'],
    ['setLoudnessChannelEnable?0:1', 'getLoudnessChannelEnable?'],
  ])('reads back "%s" with %s', (command, expected) => {
    expect(readbackOf(command)).toBe(expected);
  });
});

describe('password digest', () => {
  it.each(['', 'a', '12345678', 'pässwört', 'x'.repeat(200)])('matches the reference MD5 for "%s"', (text) => {
    expect(md5Hex(text)).toBe(createHash('md5').update(text, 'utf8').digest('hex'));
  });

  it.each([
    ['3::checkPassword?25d55ad283aa400af464c76d713c07ad', '3::checkPassword?********'],
    ['setPassword?25d55ad283aa400af464c76d713c07ad', 'setPassword?********'],
    ['3::checkPassword?', '3::checkPassword?'],
    ['3::getMute?', '3::getMute?'],
  ])('masks "%s"', (text, masked) => {
    expect(maskQuellaSecrets(text)).toBe(masked);
  });
});

describe('reply values', () => {
  it('reads delays, phases and lists', () => {
    expect(parseChannelList('delay', '0:1500?1:0', parseNumber).map(([c, v]) => [c, v / 1000])).toEqual([
      [0, 1.5],
      [1, 0],
    ]);
    expect(parseChannelList('analog_input_phase', '0:255?1:180?2:0', parsePhase)).toEqual([
      [0, 0],
      [1, 180],
      [2, 0],
    ]);
    expect(() => parseChannelList('mute', '0:1?0:0', parseNumber)).toThrow('Quella reply mute: channel 0 repeated');
    expect(() => parseChannelList('mute', '1', parseNumber)).toThrow(
      expect.objectContaining({ name: 'QuellaReplyError', key: 'mute' }),
    );
    expect(() => parseNumber('x', 'abc')).toThrow('Quella reply x: "abc" is not a number');
  });

  it('reads crossovers', () => {
    expect(parseCrossover('lowpass', '1,4,80')).toEqual({ enabled: true, type: 0, slope: 3, freqHz: 80 });
    expect(parseCrossover('lowpass', '0,0,5')).toEqual({ enabled: false, type: 0, slope: 0, freqHz: 20 });
    expect(() => parseCrossover('lowpass', '1,4')).toThrow('expected enabled,filterType,freq — got 2 fields');
  });

  it('reads routes, presets and loudness gains', () => {
    expect(parseGeneralRoute('general_route', '2:0,100,0,50,0', 3)).toEqual({
      channel: 2,
      analog: [{ src: 1, rate: 100 }],
      digital: [{ src: 0, rate: 50 }],
    });
    expect(parseValidConfig('valid_config', '3:Club?0:Home')).toEqual([
      { index: 0, name: 'Home' },
      { index: 3, name: 'Club' },
    ]);
    expect(parseValidConfig('valid_config', '')).toEqual([]);
    expect(() => parseValidConfig('valid_config', '8:x')).toThrow();
    expect(parseLoudnessGain('loudness_eq_band_gain', '1:0,1,2?1:11,3,4')).toEqual([
      { channel: 1, level: 0, gains: [1, 2] },
      { channel: 1, level: 11, gains: [3, 4] },
    ]);
    expect(() => parseLoudnessGain('g', '1:3')).toThrow('expected level,g0,…');
  });

  it.each([
    [['Quella A7', 'S/N 1', '1.0.0', '', '1.1.2', '10003'], null],
    [['LA1+', 'S/N 1', '1.0', '', '1.4.2', '10037', 'extra'], null],
    [['', 'S', '', '', '', '1'], 'empty model type'],
    [['A', 'S', '1.x', '', '', '1'], 'hwVersion "1.x" is not a dotted version'],
    [['A', 'S', '', '', '', 'b'], 'fwBuild "b" is not an integer'],
    [['A', 'S', '', ''], 'expected at least 6 CSV fields, got 4'],
  ])('reads the identity %j', (fields, error) => {
    if (error) expect(() => parseIdentity(fields)).toThrow(`Quella reply devInfo: ${error}`);
    else
      expect(parseIdentity(fields)).toMatchObject({
        type: fields[0],
        fwVersion: fields[4],
        fwBuild: Number(fields[5]),
      });
  });
});
