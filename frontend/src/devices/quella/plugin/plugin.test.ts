import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandLog } from '@/devices/commandLog';
import type { LinkConnection } from '@/devices/connection';
import { md5Hex } from '@/devices/quella/protocol/md5';
import { QuellaDSP } from '@/devices/quella/engine/dsp';
import { openDemoQuellaLink } from '@/devices/quella/links/openers';
import { getSession, resetSessionsForTests } from '@/sessions';
import { QuellaHidConnection } from './connection';
import { QuellaController } from './controller';
import { QUELLA_DEMO_DEVICES, createQuellaDemoConnection, createQuellaSession, quellaPlugin } from './plugin';
import { quellaTrafficLogger } from './trafficLog';
import { isQuellaWriteCommand, QUELLA_HARDWARE_TESTS, QUELLA_INSPECTOR_SPEC } from './inspector';

afterEach(() => resetSessionsForTests());

describe('Quella plugin', () => {
  it('offers one demo card per model', () => {
    expect(QUELLA_DEMO_DEVICES.map((d) => d.id)).toContain('quella-a7');
    expect(QUELLA_DEMO_DEVICES.find((d) => d.id === 'quella-a7')).toMatchObject({
      label: 'JWX Quella A7',
      inputs: 8,
      outputs: 12,
      badge: 'USB',
    });
    expect(quellaPlugin.engine.connectionEvents).toEqual(['connected', 'disconnected']);
  });

  it('attaches a demo processor, registers its session and hands out a controller', async () => {
    const engine = new QuellaDSP();
    const session = createQuellaSession(engine, async () => null);
    const connection = await createQuellaDemoConnection('Quella A7');
    await session.attach(connection, connection.handle);
    expect(session.live()).toBe(true);
    expect(session.describe?.()).toBe('model=Quella A7 fw=1.1.2');
    expect(getSession('quella:demo:Quella A7')).toMatchObject({
      transport: 'hid',
      endpoints: [{ displayName: 'JWX Quella A7' }],
    });
    const hello = await new QuellaController(engine).handshake();
    expect(hello).toMatchObject({ firmwareVersion: '1.1.2', bootId: 10003, identity: { serialNumber: '210100001' } });
    expect(quellaPlugin.engine.capabilities!(engine)).toMatchObject({
      outputChannels: 12,
      hasBluetooth: true,
      hasSPDIF: true,
    });
    session.detach();
    expect(session.live()).toBe(false);
    expect(getSession('quella:demo:Quella A7')).toBeNull();
    await expect(session.attach({} as LinkConnection, 'none')).rejects.toThrow(
      '[Quella] the connection does not carry a Quella link',
    );
  });

  it('asks for the password through the prompt and keeps digests out of the command log', async () => {
    const engine = new QuellaDSP();
    const asked: boolean[] = [];
    const session = createQuellaSession(engine, async ({ rejected }) => {
      asked.push(rejected);
      return 'abcd1234';
    });
    const connection = new QuellaHidConnection(await openDemoQuellaLink({ model: 'Quella A9', password: 'abcd1234' }));
    await session.attach(connection, connection.handle);
    expect(asked).toEqual([false]);
    expect(engine.state.connected).toBe(true);
    const log = new CommandLog();
    quellaTrafficLogger(log)('tx', `1::setPassword?${md5Hex('abcd1234')}`);
    expect(log.getEntries()[0].detail).toBe('1::setPassword?********');
  });

  it('refuses raw writes and closes the link once', async () => {
    const link = await openDemoQuellaLink({ model: 'Quella A1' });
    const close = vi.spyOn(link, 'close');
    const connection = new QuellaHidConnection(link);
    await expect(connection.write()).rejects.toThrow(
      '[Quella HID] raw write is not supported — drive the Quella session instead',
    );
    const events: string[] = [];
    connection.on('connection:disconnected', () => events.push('down'));
    await connection.disconnect();
    await connection.disconnect();
    expect(close).toHaveBeenCalledTimes(1);
    expect(events).toEqual(['down', 'down']);
  });
});

describe('attach failures as texts', () => {
  it.each([
    ['password-required', 'The processor needs a password.'],
    ['password-broken', 'The password store of the processor is damaged. A factory reset may be needed.'],
    ['not-a-quella-dsp', 'The connected device is not a Quella processor.'],
    ['unknown-model', 'This Quella model is not known to this version of the application.'],
  ] as const)('shows %s in the user language and keeps the code', async (code, text) => {
    const { attachErrorText } = await import('./plugin');
    const { QuellaSessionError } = await import('@/devices/quella/errors');
    const shown = attachErrorText(new QuellaSessionError(code, 'detail')) as Error & { code: string; i18nKey: string };
    expect(shown.message).toBe(text);
    expect(shown.code).toBe(code);
  });

  it('turns a cancelled password prompt into a cancellation the connect flow recognises', async () => {
    const { attachErrorText } = await import('./plugin');
    const { QuellaPasswordCancelled } = await import('@/devices/quella/session/login');
    expect(attachErrorText(new QuellaPasswordCancelled())).toMatchObject({
      name: 'AbortError',
      message: 'The connection was cancelled at the password prompt.',
    });
  });
});

describe('Quella debug tools', () => {
  it('reads every inspector field from a demo processor and sends raw commands as writes or reads', async () => {
    const engine = new QuellaDSP();
    const session = createQuellaSession(engine, async () => null);
    const connection = await createQuellaDemoConnection('Quella A7');
    await session.attach(connection, connection.handle);
    try {
      const spec = QUELLA_INSPECTOR_SPEC;
      const registered = quellaPlugin.serviceTools!.inspector!;
      expect(registered.fields.map((f) => f.id)).toEqual(spec.fields.map((f) => f.id));
      expect(registered.rawCommand?.titleKey).toBe(spec.rawCommand.titleKey);
      expect(registered.ready(engine)).toBe(true);
      const chipId = registered.fields.find((f) => f.id === 'device.chipId')!;
      expect(await chipId.read!(engine, { slot: 0, channel: 11 })).toBe('SIM0001');
      expect(spec.fields.map((f) => f.group).filter((g, i, all) => all.indexOf(g) === i)).toEqual(
        spec.groups.map((g) => g.id),
      );
      const values = new Map<string, unknown>();
      for (const field of spec.fields) values.set(field.id, await field.read(engine, { channel: 11 }));
      expect(Object.fromEntries(values)).toMatchObject({
        'device.identity': { model: 'Quella A7', fwVersion: '1.1.2' },
        'device.capabilities': { outputs: 12 },
        'device.unhandledReplies': [],
        'device.chipId': 'SIM0001',
        'device.btVersion': '1.0.3',
        'global.mainVolume': 0,
        'global.mainMute': false,
        'outputs.eqGains': expect.any(Array),
        'meters.detectGains': { input: expect.any(Array), output: expect.any(Array) },
      });
      expect((values.get('meters.detectGains') as { output: number[] }).output).toHaveLength(12);

      const lines: string[] = [];
      const log = (line: string) => lines.push(line);
      await spec.rawCommand.run(engine, 'setMainVolume?-12.5', log);
      expect(engine.deviceState()!.mainVolumeDb).toBe(-12.5);
      const read = await spec.rawCommand.run(engine, ' getMainVolume? ', log);
      expect(read.payload).toBe('mainvolume?-12.5');
      await spec.rawCommand.run(engine, `checkPassword?${md5Hex('secret')}`, log).catch(() => undefined);
      expect(lines[0]).toMatch(/^\d+::setMainVolume\?-12\.5 → .+ \(\w+\)$/);
      expect(lines[1]).toMatch(/^\d+::getMainVolume\? → mainvolume\?-12\.5 \(config\)$/);
      expect(lines.join('\n')).not.toContain(md5Hex('secret'));
      await expect(spec.rawCommand.run(engine, '  ', log)).rejects.toThrow(/Type a command/);
      expect(isQuellaWriteCommand('resetConfig?') && !isQuellaWriteCommand('getValidConfig?')).toBe(true);

      const tests = quellaPlugin.serviceTools?.hardwareTests as typeof QUELLA_HARDWARE_TESTS;
      expect(tests.profiles.map((p) => [p.id, p.safety])).toEqual([
        ['self-test', 'read-only'],
        ['dump', 'read-only'],
        ['write-roundtrip', 'runtime-only'],
      ]);
    } finally {
      session.detach();
    }
  });
});
