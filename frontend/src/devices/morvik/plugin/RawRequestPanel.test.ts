import { describe, expect, it } from 'vitest';
import type { MorvikController } from '../engine/controller';
import { parseMorvikRaw, sendMorvikRaw } from './RawRequestPanel';

/** A controller whose transport answers every request with the given bytes, or fails. */
function answering(reply: number[] | Error) {
  const sent: Array<[number, number, number[], number]> = [];
  const controller = {
    proto: {
      request: async (type: number, id: number, payload: number[], timeoutMs: number) => {
        sent.push([type, id, payload, timeoutMs]);
        if (reply instanceof Error) throw reply;
        return { payload: Uint8Array.from(reply) };
      },
    },
  } as unknown as MorvikController;
  return { controller, sent };
}

describe('Morvik raw request panel', () => {
  it('sends the typed bytes with a 5 s limit and logs both directions', async () => {
    const { controller, sent } = answering([0x0a, 0xff]);
    const lines: string[] = [];
    let clock = 100;
    await sendMorvikRaw(
      controller,
      { type: '1F', ctlId: '27', payload: '1 2 ff' },
      (l) => lines.push(l),
      () => (clock += 7),
    );
    expect(sent).toEqual([[0x1f, 0x27, [1, 2, 0xff], 5000]]);
    expect(lines).toEqual(['→ type=0x1f ctlId=0x27 [01 02 ff]', '← type=0x1f ctlId=0x27 (7ms, 2B): 0a ff']);
  });

  it.each([
    [['zz', '27', ''], 'bad hex'],
    [['00', '', ''], 'bad hex'],
    [['00', '27', '01 g2'], 'bad payload byte: g2'],
  ])('refuses %j with %j before sending', async (texts, message) => {
    expect(() => parseMorvikRaw(texts[0]!, texts[1]!, texts[2]!)).toThrow(message);
    const { controller, sent } = answering([]);
    const lines: string[] = [];
    await sendMorvikRaw(controller, { type: texts[0]!, ctlId: texts[1]!, payload: texts[2]! }, (l) => lines.push(l));
    expect([sent, lines]).toEqual([[], [`✗ ${message}`]]);
  });

  it('logs a transport failure', async () => {
    const { controller } = answering(new Error('timeout after 5000 ms'));
    const lines: string[] = [];
    await sendMorvikRaw(controller, { type: '00', ctlId: '27', payload: '' }, (l) => lines.push(l));
    expect(lines.at(-1)).toBe('✗ timeout after 5000 ms');
  });
});
