/**
 * The Dravo lines only the simulated device vouches for, written out by hand
 * from the protocol's rules (answers "<prefix> <register>[=<value>]" followed
 * by ";" and the checksum: the sum of the character codes after the first
 * space, modulo 256, as two lower-case hex digits; events without checksum).
 * The simulated device must send exactly these, and the client must read
 * them as the device meant them; neither side's own code made the lines.
 */
import { describe, expect, it, vi } from 'vitest';
import { CommandLog } from '@/devices/commandLog';
import { DravoController } from '../controller/controller';
import { DravoReplyKind, parseDravoLine } from '../protocol/line';
import { ScriptedLink, flush } from '../testing/scriptedLink';
import { DravoDemoDevice } from './dravoDevice';

const OUTPUT_GAINS_AFTER = '# gain.out.state=[223,200,223,223,223,223,223,223]';

describe('golden Dravo lines', () => {
  it.each([
    ['a set is acknowledged with its register', 'set.1 gain.out.2=200', [OUTPUT_GAINS_AFTER], ['* gain.out.2;85']],
    [
      'a .calc set is answered with the stored band, without ".calc"',
      'set.1 biquad.3.7.calc=[4,2500,60,1400,0,128]',
      [],
      ['* biquad.3.7=[4,2500,60,1400,0,128];fe'],
    ],
    [
      'a band sent without flag bit 128 is stored as type 0',
      'set.1 biquad.3.7.calc=[4,2500,60,1400,0,0]',
      [],
      ['* biquad.3.7=[0,2500,60,1400,0,0];8f'],
    ],
    ['a filled slot loads', 'set.1 preset.loaded=2', ['# preset.loaded=2'], ['* preset.loaded ok;24']],
    ['an empty slot reboots the device instead', 'set.1 preset.loaded=3', ['# system.boot'], ['* preset.loaded;2a']],
  ])('simulated device: %s', (_what, request, events, answer) => {
    const device = new DravoDemoDevice('K4TXE3', { emptySlots: [3] });
    const out = device.handleLine(request);
    expect(out.events).toEqual(events);
    expect(out.answer).toEqual(answer.map((line) => `${line}\r\n`));
  });

  it('the client reads the golden answers and events as the device meant them', async () => {
    expect(parseDravoLine('* preset.loaded ok;24')).toMatchObject({
      verb: DravoReplyKind.Info,
      register: 'preset.loaded',
      status: 'ok',
      checksum: 0x24,
    });
    expect(parseDravoLine('* biquad.3.7=[4,2500,60,1400,0,128];fe')).toMatchObject({
      register: 'biquad.3.7',
      checksum: 0xfe,
      value: { kind: 'array', raw: '[4,2500,60,1400,0,128]' },
    });

    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const link = new ScriptedLink();
    const controller = new DravoController(link, { setPauseMs: 0, log: new CommandLog() });
    const seen: unknown[] = [];
    controller.onDeviceBoot(() => seen.push('boot'));
    controller.onPresetChanged((slot) => seen.push(['loaded', slot]));
    controller.onOutputGainChanged((gains) => seen.push(['gains', gains]));
    link.push(`# preset.loaded=2\r\n* preset.loaded ok;24\r\n`);
    link.push(`# system.boot\r\n* preset.loaded;2a\r\n`);
    link.push(`${OUTPUT_GAINS_AFTER}\r\n* gain.out.2;85\r\n`);
    await flush();
    expect(seen).toEqual([['loaded', 2], 'boot', ['gains', [223, 200, 223, 223, 223, 223, 223, 223]]]);
    controller.destroy();
  });
});
