import { describe, expect, it } from 'vitest';
import {
  dbToSensitivity,
  dbToStep,
  decodeEqBand,
  inputTypeFromCode,
  inputTypeToCode,
  sensitivityToDb,
  speakerTypeFromCode,
  speakerTypeToCode,
  stepToDb,
} from './codecs';

describe('value codecs', () => {
  it('level steps and sensitivity', () => {
    expect([stepToDb(120), stepToDb(100), stepToDb(121)]).toEqual([0, -10, 0.5]);
    expect([dbToStep(0), dbToStep(-10), dbToStep(-0.26)]).toEqual([120, 100, 119]);
    expect([sensitivityToDb(32), sensitivityToDb(44), dbToSensitivity(12), dbToSensitivity(-12)]).toEqual([
      0, -12, 20, 44,
    ]);
  });

  it.each([
    [0, 'NotConnected'],
    [1, 'TweeterFL'],
    [5, 'TweeterRureri'],
    [14, 'MidrangeRureri'],
    [22, 'WooferRL'],
    [30, 'SubRear'],
    [31, 'SubFront'],
    [32, 'SubMono'],
    [41, 'CoaxialFR'],
    [53, 'ComponentRR'],
    [60, 'FullRangeFL'],
    [64, 'FullRangeRureri'],
  ])('output code %i is %s', (code, name) => {
    expect(speakerTypeFromCode(code)).toBe(name);
    expect(speakerTypeToCode(name)).toBe(code);
  });

  it.each([
    [0, 'NotConnected'],
    [1, 'TweeterL'],
    [12, 'MidrangeRL'],
    [30, 'SubL'],
    [32, 'SubMono'],
    [40, 'FullRangeL'],
    [44, 'FullRangeRureri'],
    [54, 'ComponentRureri'],
    [60, 'AuxL'],
    [61, 'AuxR'],
    [70, 'DigitalL'],
    [71, 'DigitalR'],
  ])('input code %i is %s', (code, name) => {
    expect(inputTypeFromCode(code)).toBe(name);
    expect(inputTypeToCode(name)).toBe(code);
  });

  it('reads unknown codes as NotConnected and writes unknown types as 0', () => {
    expect(speakerTypeFromCode(6)).toBe('NotConnected');
    expect(inputTypeFromCode(99)).toBe('NotConnected');
    expect(speakerTypeToCode('Bogus')).toBe(0);
  });

  it('decodes an EQ band record', () => {
    expect(decodeEqBand([232, 3, 221, 255, 25, 0], 0)).toEqual({ freq: 1000, gain: -3.5, q: 2.5, mode: 'Parametric' });
    expect(decodeEqBand([100, 0, 50, 0, 7, 42], 0)).toEqual({ freq: 100, gain: 5, q: 0.7, mode: 'Parametric' });
    expect(decodeEqBand([100, 0, 0, 0, 7, 11], 0).mode).toBe('Tilt');
  });
});
