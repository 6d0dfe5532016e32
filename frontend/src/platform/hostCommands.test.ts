/**
 * The typed command module: argument types follow the host's shapes, calls
 * pass through the bridge unchanged, and no code outside the platform calls
 * a host command by a bare name. (The host's own test compares the table with
 * the catalogue its registrations assemble.)
 */
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, expectTypeOf, it } from 'vitest';
import { FakeHostBridge } from './host/fakeBridge';
import { HOST_COMMANDS, HOST_EVENTS, type HostCommandArgs, hostCommandMode, invokeHost } from './hostCommands';

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '..');

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe('host command module', () => {
  it('derives argument types from the shapes', () => {
    expectTypeOf<HostCommandArgs<'connect_serial'>>().toEqualTypeOf<{ portName: string; baudRate: number }>();
    expectTypeOf<HostCommandArgs<'connect_ble'>>().toEqualTypeOf<{
      deviceId: string;
      txCharacteristicUuid?: string | null;
      rxCharacteristicUuid?: string | null;
    }>();
    expectTypeOf<HostCommandArgs<'write_data'>>().toEqualTypeOf<{ data: readonly number[] }>();
    expectTypeOf<HostCommandArgs<'cancel_sweep'>>().toEqualTypeOf<{ operationId?: string | null }>();
  });

  it('passes the call through the bridge and answers with the host’s value', async () => {
    const bridge = new FakeHostBridge('main', { connect_serial: 'ok', list_devices: [] });
    expect(await invokeHost(bridge, 'connect_serial', { portName: '/dev/ttyACM0', baudRate: 115200 })).toBe('ok');
    await invokeHost(bridge, 'list_devices');
    expect(bridge.calls.map((c) => [c.command, c.args])).toEqual([
      ['connect_serial', { portName: '/dev/ttyACM0', baudRate: 115200 }],
      ['list_devices', {}],
    ]);
    // @ts-expect-error the shapes make baudRate required
    void invokeHost(bridge, 'connect_serial', { portName: 'x' }).catch(() => undefined);
    // @ts-expect-error no such command
    void invokeHost(bridge, 'connect_seria').catch(() => undefined);
  });

  it('keeps well-formed rows', () => {
    const shape = /^\w+:(string|integer|number|boolean|bytes|object|list|integers|numbers|booleans|channel|any)\??$/;
    for (const [name, row] of Object.entries(HOST_COMMANDS)) {
      expect(['inline', 'task']).toContain(hostCommandMode(name as keyof typeof HOST_COMMANDS));
      for (const item of row.args.split(' ').filter(Boolean)) expect(item, name).toMatch(shape);
    }
    expect(new Set(HOST_EVENTS).size).toBe(HOST_EVENTS.length);
  });

  it('is the only road from pages to host commands', () => {
    const rawCall = /\.(invoke|invokeRaw)\s*(<[^>()]*>)?\s*\(/;
    const offenders = sourceFiles(SRC)
      .map((file) => relative(SRC, file).split('\\').join('/'))
      .filter((rel) => !rel.startsWith('platform/'))
      .filter((rel) => rawCall.test(readFileSync(join(SRC, rel), 'utf8')));
    expect(offenders).toEqual([]);
  });
});
