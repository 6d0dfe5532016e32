import { describe, expect, it } from 'vitest';
import { a2bSlaveNodeId, cmdName, GetCmd, hostClientLabels, NtfCmd, SetCmd } from './constants';

describe('cmdName', () => {
  it.each([
    [0, 64, 'OutputEQ'],
    [1, 64, 'SET:OutputEQ'],
    [0xf0, 211, 'NTF:ParamChanged'],
    [0, 255, 'KeepAlive'],
    [2, 13, 'EventSync'],
    [2, 15, '0x020f'],
    [1, 5, 'SET:0x05'],
    [0, 0xfe, 'GET:0xfe'],
    [0, 0xee, 'GET:0xee'],
    [0xf0, 1, 'NTF:0x01'],
    [0, 10, 'SaveGPParams'],
    [1, 10, 'SET:InputRMSReadback'],
    [0xf0, 10, 'NTF:InputRMS'],
    [3, 0, '0x0300'],
  ])('class %i code %i is %s', (hi, lo, name) => {
    expect(cmdName(hi, lo)).toBe(name);
  });
});

describe('enumerations', () => {
  it('map both ways and hold the documented number of codes', () => {
    const codes = (e: object) => Object.values(e).filter((v) => typeof v === 'number');
    expect(codes(GetCmd)).toHaveLength(77);
    expect(codes(SetCmd)).toHaveLength(64);
    expect(codes(NtfCmd)).toHaveLength(25);
    for (const e of [GetCmd, SetCmd, NtfCmd]) {
      const values = codes(e) as number[];
      expect(new Set(values).size).toBe(values.length);
    }
    expect(GetCmd[253]).toBe('RCState');
    expect(NtfCmd.RCState).toBe(254);
    expect(SetCmd[209]).toBe('TestEvent');
  });
});

describe('hostClientLabels and node ids', () => {
  it.each([
    [7, ['USB', 'Bluetooth', 'RC panel']],
    [0, []],
    [5, ['USB', 'RC panel']],
    [0xf8 | 2, ['Bluetooth']],
  ])('mask %i', (mask, labels) => {
    expect(hostClientLabels(mask)).toEqual(labels);
  });

  it('numbers A2B slaves from node 2', () => {
    expect([0, 1, 2, 3].map(a2bSlaveNodeId)).toEqual([2, 3, 4, 5]);
  });
});
