import { describe, expect, it } from 'vitest';
import type { FamilyEngine } from './familyPlugins';
import { bindInspectorFields, inspectorValueText } from './inspectorFields';

describe('inspector fields', () => {
  it.each([
    [undefined, null],
    [null, null],
    [true, 'true'],
    [0, '0'],
    ['x', 'x'],
    [{ a: [1] }, '{\n  "a": [\n    1\n  ]\n}'],
  ])('shows %j as %j', (value, text) => {
    expect(inspectorValueText(value)).toBe(text);
  });

  it("shows a value in the field's own format", () => {
    expect(inspectorValueText(255, (v) => `0x${v.toString(16)}`)).toBe('0xff');
  });

  it('reads and writes through the engine client, and a text the parser refuses never reaches the device', async () => {
    const written: number[] = [];
    const client = { value: 3 };
    const engine = { on: () => () => undefined, client: client as typeof client | null } satisfies FamilyEngine & {
      client: unknown;
    };
    const [level] = bindInspectorFields(
      (e: typeof engine) => e.client,
      [
        {
          id: 'level',
          labelKey: 'Level',
          read: async (c) => c.value,
          parse: (text: string) => {
            const n = Number(text);
            if (!Number.isInteger(n)) throw new Error(`bad number: ${text}`);
            return n;
          },
          write: async (c, v) => {
            written.push(v);
            c.value = v;
          },
        },
      ],
    );
    const pick = { slot: 0, channel: 0 };
    expect(await level!.read!(engine, pick)).toBe('3');
    await level!.write!(engine, '7', pick);
    await expect(level!.write!(engine, 'seven', pick)).rejects.toThrow('bad number: seven');
    expect(written).toEqual([7]);
    engine.client = null;
    await expect(level!.read!(engine, pick)).rejects.toThrow('not connected');
  });
});
