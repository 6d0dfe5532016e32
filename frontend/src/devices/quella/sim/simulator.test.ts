import { describe, expect, it } from 'vitest';
import { md5Hex } from '@/devices/quella/protocol/md5';
import { QuellaSimulator } from './simulator';

const ask = (sim: QuellaSimulator, payload: string) => sim.request(`1::${payload}`).slice(3);

describe('QuellaSimulator', () => {
  it('stays locked until the right password digest', () => {
    const sim = new QuellaSimulator({ model: 'Quella A5', password: 'abcdefgh' });
    expect(ask(sim, 'getMainVolume?')).toBe('pwd check fail');
    expect(ask(sim, 'checkPassword?00')).toBe('fail');
    expect(ask(sim, 'getMainVolume?')).toBe('pwd check fail');
    expect(ask(sim, `checkPassword?${md5Hex('abcdefgh')}`)).toBe('ok');
    expect(ask(sim, 'getMainVolume?')).toBe('mainvolume?0.0');
  });

  it.each([
    [{}, 'checkPassword?', 'empty'],
    [{}, 'checkPassword?abc', 'ok'],
    [{ noPasswordStore: true }, 'checkPassword?', 'cmd not found'],
  ])('answers a password check (%j, %s)', (options, payload, answer) => {
    expect(ask(new QuellaSimulator({ model: 'Quella A1', ...options }), payload)).toBe(answer);
  });

  it('identifies itself by model id or legacy name', () => {
    expect(ask(new QuellaSimulator({ model: 'Quella A2', reportLegacyName: true }), 'devInfo?JWX1.0')).toBe(
      'LA1+,S/N 43501210100001,1.0.0,,1.4.2,10037',
    );
    expect(ask(new QuellaSimulator({ model: 'Quella A7' }), 'devType?DSP1.0')).toBe(
      'Quella A7,S/N 43501210100001,1.0.0,,1.1.2,10003',
    );
    expect(ask(new QuellaSimulator({ model: 'Quella A7' }), 'devInfo?XYZ')).toBe('cmd not found');
    expect(() => new QuellaSimulator({ model: 'Quella A1' }).request('getMute?')).toThrow(
      'QuellaSimulator: malformed "getMute?"',
    );
  });

  it('applies set commands', () => {
    const sim = new QuellaSimulator({ model: 'Quella A4' });
    expect(ask(sim, 'getLowpass?')).toBe(
      'lowpass?0:0,17,20000?1:0,17,20000?2:0,17,20000?3:0,17,20000?4:0,17,20000?5:0,17,20000?6:0,17,20000?7:1,17,80',
    );
    expect(ask(sim, 'setMute?1:1')).toBe('ok');
    expect(ask(sim, 'getMute?')).toBe('mute?0:0?1:1?2:0?3:0?4:0?5:0?6:0?7:0');
    expect(ask(sim, 'setOutputEq?2:3=-4.5')).toBe('ok');
    expect(ask(sim, 'getOutputEq?2').split(',')[3]).toBe('-4.5');
    expect(ask(sim, 'setMute?9:1')).toBe('cmd not found');
    expect(ask(sim, 'getOutputEq?8')).toBe('cmd not found');
    expect(ask(sim, 'getExpertPart2Bypass?')).toBe('cmd not found');
    expect(ask(sim, 'resetPartConfig?1')).toBe('ok');
    expect(ask(sim, 'getOutputEq?2').split(',')[3]).toBe('0');
  });

  it('keeps presets', () => {
    const sim = new QuellaSimulator({ model: 'Quella A1' });
    expect(ask(sim, 'enableConfig?3')).toBe('cmd not found');
    expect(ask(sim, 'saveConfig?3:Club')).toBe('ok');
    expect(ask(sim, 'saveConfig?0')).toBe('ok');
    expect(ask(sim, 'getValidConfig?')).toBe('valid_config?0:?3:Club');
    expect(ask(sim, 'enableConfig?3')).toBe('ok');
    expect(ask(sim, 'getCurrentConfig?')).toBe('current_config?3');
    expect(ask(sim, 'deleteConfig?3')).toBe('ok');
    expect(ask(sim, 'getCurrentConfig?')).toBe('current_config?255');
    expect(ask(sim, 'saveConfig?8')).toBe('cmd not found');
  });
});
