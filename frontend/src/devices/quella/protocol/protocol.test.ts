import { describe, expect, it, vi } from 'vitest';
import { QuellaBleTransportError } from '@/devices/quella/errors';
import { QuellaSimulator } from '@/devices/quella/sim/simulator';
import { QuellaCommands as C } from './commands';
import { QuellaProtocol, type QuellaTextLink } from './protocol';

function simLink(sim: QuellaSimulator): QuellaTextLink {
  return { request: async (text) => sim.request(text) };
}

describe('QuellaProtocol', () => {
  it('numbers requests, classifies replies and reports masked traffic', async () => {
    const sim = new QuellaSimulator({ model: 'Quella A7', password: '12345678' });
    const traffic: string[] = [];
    const p = new QuellaProtocol(simLink(sim), { onTraffic: (d, t) => traffic.push(`${d} ${t}`), idStart: 999 });
    expect((await p.send(C.checkPassword('12345678'))).classified).toEqual({ kind: 'password', result: 'ok' });
    const info = await p.send(C.devInfo());
    expect(info).toMatchObject({ id: 0, classified: { kind: 'csv' } });
    expect(traffic).toEqual([
      'tx 999::checkPassword?********',
      'rx 999::ok',
      'tx 0::devInfo?JWX1.0',
      `rx 0::${info.payload}`,
    ]);
    expect(traffic.join()).not.toContain('25d55ad2');
  });

  it('refuses commands before identification', async () => {
    const p = new QuellaProtocol(simLink(new QuellaSimulator({ model: 'Quella A1' })));
    await expect(p.send('getMute?')).rejects.toMatchObject({
      name: 'QuellaProtocolError',
      code: 'not-identified',
      message: '"getMute?" is not allowed before devInfo succeeded',
    });
    p.markIdentified();
    expect((await p.send('getMute?')).classified).toMatchObject({ kind: 'config', key: 'mute' });
  });

  it.each([
    ['a reply without envelope', async () => 'ok', 'malformed-reply'],
    ['a reply to another id', async () => '5::ok', 'id-mismatch'],
  ])('refuses %s', async (_name, request, code) => {
    const p = new QuellaProtocol({ request }, { guardBeforeIdentify: false });
    await expect(p.send('getMute?')).rejects.toMatchObject({ code });
  });

  it('turns refusals into errors unless tolerated', async () => {
    const sim = new QuellaSimulator({ model: 'Quella A1', password: '12345678' });
    const p = new QuellaProtocol(simLink(sim), { guardBeforeIdentify: false });
    await expect(p.query('getMainVolume?')).rejects.toMatchObject({
      code: 'pwd-check-fail',
      message: 'session locked while sending "getMainVolume?"',
    });
    await p.send(C.checkPassword('12345678'));
    await expect(p.query('getNothing?')).rejects.toMatchObject({
      code: 'cmd-not-found',
      message: '"getNothing?" unknown on this firmware',
    });
    expect((await p.query('getNothing?', { tolerateNotFound: true })).classified.kind).toBe('cmdNotFound');
  });

  it('takes up to eight silent tolerated queries in a row and calls the ninth a lost link', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    let silent = true;
    const p = new QuellaProtocol(
      {
        request: async (t) => {
          if (silent) throw new QuellaBleTransportError('timeout', 'no reply');
          return t.replace('::', '::x?');
        },
      },
      { guardBeforeIdentify: false, silenceMeansUnknown: true },
    );
    for (let i = 0; i < 8; i++) expect((await p.query(`getA${i}?`, { tolerateNotFound: true })).id).toBe(-1);
    silent = false;
    await p.query('getB?', { tolerateNotFound: true });
    silent = true;
    for (let i = 0; i < 8; i++) await p.query(`getC${i}?`, { tolerateNotFound: true });
    await expect(p.query('getLast?', { tolerateNotFound: true })).rejects.toMatchObject({
      code: 'link-silent',
      message: '9 commands in a row went unanswered, ending at "getLast?" — the link is gone, not the feature',
    });
    await expect(p.query('getUntolerated?')).rejects.toMatchObject({ code: 'timeout' });
    warn.mockRestore();
  });

  it('never quotes a password digest in an error or a warning', async () => {
    const digest = '25d55ad283aa400af464c76d713c07ad';
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const p = new QuellaProtocol(
      {
        request: async (t) => {
          throw new QuellaBleTransportError('timeout', `no reply to "${t.split('::')[1]}" within 3000 ms`);
        },
      },
      { silenceMeansUnknown: true },
    );
    const failures = [
      await p.query(`checkPassword?${digest}`).catch((e: Error) => e.message),
      await p.send(`setPassword?${digest}`).catch((e: Error) => e.message),
      // Not allowed before the device is identified: the refusal quotes the command too.
      await p.send(`setPassword?${digest}`.replace('set', 'reset')).catch((e: Error) => e.message),
    ];
    await p.query(`checkPassword?${digest}`, { tolerateNotFound: true });
    const texts = [...failures, ...warn.mock.calls.flat().map(String)];
    expect(failures[0]).toBe('no reply to "checkPassword?********" within 3000 ms');
    expect(texts.length).toBeGreaterThan(3);
    for (const text of texts) expect(text).not.toContain(digest);
    warn.mockRestore();
  });

  it('lets a waiting foreground request overtake waiting background polls', async () => {
    const order: string[] = [];
    const gates: Array<() => void> = [];
    const p = new QuellaProtocol(
      {
        request: (t) =>
          new Promise((resolve) => {
            order.push(t.split('::')[1]);
            gates.push(() => resolve(t.replace('::', '::k?')));
          }),
      },
      { guardBeforeIdentify: false },
    );
    const all = [
      p.send('poll1?', { lane: 'background' }),
      p.send('poll2?', { lane: 'background' }),
      p.send('setMute?0:1'),
    ];
    for (let i = 0; i < 3; i++) {
      await vi.waitFor(() => expect(gates.length).toBe(i + 1));
      gates[i]();
    }
    await Promise.all(all);
    expect(order).toEqual(['poll1?', 'setMute?0:1', 'poll2?']);
  });
});
