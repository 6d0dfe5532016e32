import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceModel } from '@/catalog';
import { dravoRig, fastClock } from '../testing/rig';
import { validatePresetFile, sanitizeChannelName, type DravoPresetFile } from './presetFile';
import { createPresetStore } from './presetStore';
import { createDeviceBackup } from './slotBackup';
import type { LongProgress } from './progress';

afterEach(() => vi.restoreAllMocks());

const minimal = { format: 'dravo-preset', version: 1, biquads: [] };
const withField = (extra: Record<string, unknown>) => JSON.stringify({ ...minimal, ...extra });

describe('preset file validation', () => {
  it.each([
    ['not JSON', '{', 'Dravo preset: not valid JSON'],
    ['another format', JSON.stringify({ format: 'qz' }), 'Dravo preset: unrecognised file format'],
    ['a newer version', withField({ version: 2 }), 'Dravo preset: unsupported version 2'],
    ['no biquads', JSON.stringify({ format: 'dravo-preset', version: 1 }), 'Dravo preset: missing biquad data'],
    [
      'an unknown filter type',
      withField({ biquads: [{ channel: 1, bands: [{ type: 99, freq: 1, gainDb: 0, q: 1, slope: 0 }] }] }),
      'biquads[0].bands[0].type',
    ],
    [
      'a frequency as text',
      withField({ biquads: [{ channel: 1, bands: [{ type: 1, freq: '1000', gainDb: 0, q: 1, slope: 0 }] }] }),
      'biquads[0].bands[0].freq',
    ],
    [
      'an infinite gain',
      withField({
        biquads: [{ channel: 1, bands: [{ type: 1, freq: 100, gainDb: Number.POSITIVE_INFINITY, q: 1, slope: 0 }] }],
      }),
      'gainDb',
    ],
    ['a channel 0', withField({ biquads: [{ channel: 0, bands: [] }] }), 'biquads[0].channel'],
    ['a gain byte of 256', withField({ gains: { out: [223, 256] } }), 'gains.out[1] must be an integer 0..255'],
    ['a mute as 1', withField({ mutes: [1] }), 'mutes[0] must be true or false'],
    ['a delay beyond 5840', withField({ delays: { out: [6000] } }), 'delays.out[0]'],
    ['a mixer weight of 101', withField({ mixer: [[101]] }), 'mixer[0][0]'],
    ['five mixer scenes', withField({ mixer: [[], [], [], [], []] }), 'mixer has more than 4'],
    ['mixer position 5', withField({ mixerPosition: 5 }), 'mixerPosition must be an integer 1..4'],
    ['a name that would end the line', withField({ names: ['FRONT"\r\nset system.boot'] }), 'names[0]'],
    ['a name too long', withField({ names: ['A'.repeat(17)] }), 'names[0]'],
    ['a name as number', withField({ names: [5] }), 'names[0]'],
  ])('refuses %s', (_what, text, message) => {
    expect(() => validatePresetFile(text)).toThrow(message);
  });

  it('accepts version 0 and a file with only some groups', () => {
    expect(validatePresetFile(withField({ version: 0, names: ['FRONT L'] })).names).toEqual(['FRONT L']);
  });

  it.each([
    ['Front-L 2!', 'FrontL 2'],
    ['ABCDEFGHIJKLMNOPQRS', 'ABCDEFGHIJKLMNOP'],
  ])('channel name %j becomes %j', (typed, kept) => {
    expect(sanitizeChannelName(typed)).toBe(kept);
  });
});

describe('preset store', () => {
  it('counts the export steps of an 8-output device with 8 biquad channels and input delay', async () => {
    const rig = await dravoRig();
    rig.engine.state = {
      ...rig.engine.state,
      runtimeFeatures: { ...rig.engine.state.runtimeFeatures!, biquadLayout: [60, 60, 38, 38, 60, 60, 38, 38] },
    };
    expect(createPresetStore(rig.engine).exportSteps()).toBe(33);
    rig.done();
  });

  it('round-trips the running settings through a preset file into another device', async () => {
    const a = await dravoRig();
    a.device.gains.out[2] = 200;
    a.device.mutes[1] = true;
    a.device.delays.out[4] = 480;
    a.device.names[0] = 'KICK';
    a.device.mixer[1][15] = 42;
    a.device.biquads.set('1.3', [1, 250, -45, 2000, 0, 128]);
    const progress: Array<{ loaded: number; total: number }> = [];
    const file = await createPresetStore(a.engine).export(0, (p) => progress.push(p));
    expect(file.suggestedName).toBe('dravo-preset-1.dravo1');
    expect(progress.at(-1)).toEqual({ loaded: 35, total: 35 });
    a.done();

    const b = await dravoRig();
    const store = createPresetStore(b.engine);
    const seen: LongProgress[] = [];
    await store.import(await store.validate(file.data), (p) => seen.push(p));
    expect(b.device.gains.out[2]).toBe(200);
    expect(b.device.mutes[1]).toBe(true);
    expect(b.device.delays.out[4]).toBe(480);
    expect(b.device.names[0]).toBe('KICK');
    expect(b.device.mixer[1][15]).toBe(42);
    expect(b.device.biquad(1, 3)).toEqual([1, 250, -45, 2000, 0, 128]);
    expect(b.sent('set.1 system.cfg.change')).toEqual(['set.1 system.cfg.change=1', 'set.1 system.cfg.change=0']);
    expect(seen[0]).toMatchObject({ step: 'EQ', current: 0, total: 536 + 6 + 8 + 2 + 8 + 8 + 8 + 6 + 400 + 8 });
    expect(seen.every((p) => typeof p.etaMs === 'number')).toBe(true);
    expect(b.engine.state.channelNames[0]).toBe('KICK');
    b.done();
  });

  it('writes only the groups a file holds and still closes the edit session', async () => {
    const rig = await dravoRig();
    const store = createPresetStore(rig.engine);
    await store.import(await store.validate(withField({ gains: { out: [100] } })));
    expect(rig.device.gains.out[0]).toBe(100);
    expect(rig.sent('set.1 mixer.')).toEqual([]);
    expect(rig.sent('set.1 system.cfg.change').at(-1)).toBe('set.1 system.cfg.change=0');
    rig.done();
  });

  it('refuses a file that does not fit the device before writing anything', async () => {
    const rig = await dravoRig();
    const store = createPresetStore(rig.engine);
    const tooMany: DravoPresetFile = {
      format: 'dravo-preset',
      version: 1,
      biquads: [],
      gains: { out: new Array(9).fill(1) },
    };
    const before = rig.device.received.length;
    await expect(store.import(tooMany)).rejects.toThrow('Dravo preset: does not fit this device (outputs: 8)');
    expect(rig.device.received.length).toBe(before);
    rig.done();
  });

  it('ends an import at a refused write, reports it, and closes the edit session', async () => {
    const rig = await dravoRig({ refuseSets: ['gain.out.2'] });
    const store = createPresetStore(rig.engine);
    await expect(store.import(await store.validate(withField({ gains: { out: [1, 2, 3] } })))).rejects.toThrow(
      'Dravo device error: gain.out.2=refused',
    );
    expect(rig.device.gains.out.slice(0, 3)).toEqual([1, 223, 223]);
    expect(rig.sent('set.1 system.cfg.change').at(-1)).toBe('set.1 system.cfg.change=0');
    rig.done();
  });

  it('cancels an import between two writes and says what it left', async () => {
    const rig = await dravoRig();
    const store = createPresetStore(rig.engine);
    const abort = new AbortController();
    const preset = await store.validate(withField({ mixer: [new Array(100).fill(7)] }));
    const run = store.import(
      preset,
      (p) => {
        if (p.current === 10) abort.abort();
      },
      { signal: abort.signal },
    );
    await expect(run).rejects.toMatchObject({
      name: 'AbortError',
      message: expect.stringContaining('Import cancelled after 11 of 100 writes'),
    });
    expect(rig.sent('set.1 mixer.1.')).toHaveLength(11); // the write under way when the user cancelled still completes
    expect(rig.sent('set.1 system.cfg.change').at(-1)).toBe('set.1 system.cfg.change=0');
    rig.done();
  });

  it('fails a save the device never confirms, and marks slots empty and filled again', async () => {
    const silent = await dravoRig({ confirmCopy: false, clock: fastClock });
    await expect(createPresetStore(silent.engine).save(2)).rejects.toThrow(
      'Dravo: preset 3 did not confirm the copy within 12 s; the preset may not be saved.',
    );
    expect(silent.engine.state.hydrating).toBe(false);
    silent.done();

    const rig = await dravoRig({ emptySlots: [3], clock: fastClock });
    const store = createPresetStore(rig.engine);
    await store.select(3);
    expect(store.list().map((s) => s.filled)).toEqual([true, true, true, false]);
    await store.save(3);
    expect(store.list().map((s) => s.filled)).toEqual([true, true, true, true]);
    await store.select(1);
    expect(store.list().map((s) => s.active)).toEqual([false, true, false, false]);
    rig.done();
  });
});

describe('slot backup', () => {
  it('backs up every slot and restores them into another device; a cancelled restore names what it restored', async () => {
    const a = await dravoRig({ type: 'VOLAK6' });
    const storeA = createPresetStore(a.engine);
    const backup = createDeviceBackup(a.engine, storeA);
    a.device.gains.out[0] = 150;
    const file = await backup.exportBackup();
    expect(file!.suggestedName).toMatch(/^dravo-backup-\d{4}-\d{2}-\d{2}\.zunoslot1$/);
    const doc = JSON.parse(new TextDecoder().decode(file!.data));
    expect(doc).toMatchObject({
      type: 'zuno-slot-backup',
      version: 1,
      family: 'Dravo',
      model: String(DeviceModel.Dravo_VOLAK6_V41),
    });
    expect(doc.slots.map((s: { index: number }) => s.index)).toEqual([0, 1, 2, 3]);
    expect(a.device.activePreset).toBe(0);
    a.done();

    const b = await dravoRig({ type: 'VOLAK6' });
    const restore = createDeviceBackup(b.engine, createPresetStore(b.engine));
    expect(restore.canImport(file!.data)).toBe(true);
    expect(restore.canImport(new TextEncoder().encode(JSON.stringify({ ...doc, family: 'QZ' })))).toBe(false);
    const abort = new AbortController();
    let seenSecond = false;
    const run = restore.importBackup(
      file!.data,
      (p) => {
        if (p.step.startsWith('Preset 2') && !seenSecond) {
          seenSecond = true;
          abort.abort();
        }
      },
      undefined,
      { signal: abort.signal },
    );
    await expect(run).rejects.toMatchObject({
      name: 'AbortError',
      message: expect.stringContaining('Restore cancelled in preset 2. Presets 1 were restored.'),
    });
    expect(b.device.gains.out[0]).toBe(150);
    b.done();
  }, 20000);

  it('checks every entry before sending a line', async () => {
    const rig = await dravoRig();
    const backup = createDeviceBackup(rig.engine, createPresetStore(rig.engine));
    const bad = {
      type: 'zuno-slot-backup',
      version: 1,
      family: 'Dravo',
      model: '14',
      createdAt: '',
      slots: [
        { index: 0, data: btoa(JSON.stringify(minimal)) },
        { index: 1, data: btoa(withField({ names: ['"; set system.boot'] })) },
      ],
    };
    const before = rig.device.received.length;
    await expect(backup.importBackup(new TextEncoder().encode(JSON.stringify(bad)))).rejects.toThrow(
      'Preset 2 of the backup: Dravo preset: names[0]',
    );
    expect(rig.device.received.length).toBe(before);
    rig.done();
  });
});
