import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandLog } from '@/devices/commandLog';
import { FaultyLink } from '@/devices/demo/faultyLink';
import type { ProgressStep } from '@/models';
import { buildDeviceFrame } from '../protocol/frame';
import { MorvikParam } from '../protocol/params';
import { createDemoMorvikConnection } from '../sim/demoMorvikConnection';
import { MorvikController } from '../engine/controller';
import { MorvikDSP } from '../engine/morvikDsp';
import { createMorvikPresetStore } from './presetStore';
import { i18n } from '@/i18n';
import { morvikErrorText } from '../pages/errorText';

const quiet = { debug: () => {}, info: () => {}, warn: () => {}, error: () => {} };

async function connect() {
  const demo = createDemoMorvikConnection(0, { random: () => 0 });
  await demo.connectWifi();
  const link = new FaultyLink(demo);
  const engine = new MorvikDSP({
    createController: (connection) => new MorvikController(connection, { console: quiet, log: new CommandLog() }),
  });
  const attached = engine.attachController(link);
  await vi.advanceTimersByTimeAsync(6000);
  await attached;
  const store = createMorvikPresetStore(engine);
  const count = (id: number) => demo.device.received.filter((p) => p.id === id).length;
  return { demo, link, engine, store, device: demo.device, count };
}

async function settle<T>(promise: Promise<T>, ms = 200_000): Promise<T> {
  await vi.advanceTimersByTimeAsync(ms);
  return promise;
}

describe('Morvik preset store', () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_700_000_000_000 }));
  afterEach(() => vi.useRealTimers());

  it('lists banks A and B and recalls one', async () => {
    const { store, device, engine } = await connect();
    expect(store.list().map((s) => [s.label, s.active])).toEqual([
      ['A', true],
      ['B', false],
    ]);
    await settle(store.select(1), 100);
    expect(device.state.activePreset).toBe(1);
    expect(store.activeSlot()).toBe(1);
    engine.detach();
  });

  it('needs exactly one save and one recall when the bank reads back identical, and reports each step', async () => {
    const { store, count, engine } = await connect();
    const steps: ProgressStep[] = [];
    await settle(store.save(0, { onProgress: (p) => steps.push(p) }));
    expect(count(MorvikParam.SavePreset)).toBe(1);
    expect(count(MorvikParam.ManagerPreset)).toBe(1);
    expect(steps.map((s) => s.labelKey)).toEqual(['morvik.preset.step.saving', 'morvik.preset.step.readingBack']);
    engine.detach();
  });

  it('repairs a band the bank lost and saves again', async () => {
    const { store, count, demo, engine } = await connect();
    const device = demo.device;
    const handle = device.handle.bind(device);
    let lost = false;
    device.handle = (packet) => {
      handle(packet);
      if (packet.id === MorvikParam.ManagerPreset && !lost) {
        lost = true; // the bank comes back with band 2 of output 1 at +6 dB
        setTimeout(
          () =>
            (demo as unknown as { emitData(b: Uint8Array, s: number): void }).emitData(
              buildDeviceFrame(0, 16, [1, 2, 3, 232, 0, 180, 0, 14, 1]),
              (demo as unknown as { session: number }).session,
            ),
          10,
        );
      }
    };
    const steps: string[] = [];
    await settle(store.save(1, { onProgress: (p) => steps.push(String(p.step)) }));
    expect(count(MorvikParam.SavePreset)).toBe(2);
    expect(count(MorvikParam.ManagerPreset)).toBe(2);
    expect(steps).toEqual(['saving', 'readingBack', 'repairing', 'saving', 'readingBack']);
    expect(engine.getController()!.state.eqOut[0][1]?.gainDb).toBe(0);
    engine.detach();
  });

  it('stops a save when cancelled and says so as a cancellation', async () => {
    const { store, engine } = await connect();
    const controller = new AbortController();
    const run = store.save(0, { signal: controller.signal }).catch((e: Error) => e);
    await vi.advanceTimersByTimeAsync(6000); // in the read-back wait
    controller.abort();
    const error = await settle(run);
    expect(error).toMatchObject({ name: 'AbortError' });
    engine.detach();
  });

  it('fails plainly without a connection', async () => {
    const engine = new MorvikDSP();
    await expect(createMorvikPresetStore(engine).save(0)).rejects.toThrow('Not connected — the preset was not saved.');
  });

  it('exports a bank that another amplifier imports with progress, and refuses unvalidated handles', async () => {
    const a = await connect();
    a.device.state.outEq[2][4] = { freq: 315, gain: 150, q: 20, type: 1 };
    a.device.state.hiFreq[5] = 123;
    await a.engine.getController()!.cmds.requestParameters(1);
    await vi.advanceTimersByTimeAsync(6000);
    const file = await a.store.export(0);
    expect(file.suggestedName).toMatch(/^DEVICEPRESET-A-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.bin$/);
    a.engine.detach();

    const b = await connect();
    await expect(b.store.import({ codec: 'morvik-share', parsed: {} })).rejects.toThrow(
      'Validate the preset file before importing it.',
    );
    const handle = await b.store.validate(file.data);
    expect((handle.parsed as { complete: boolean }).complete).toBe(true);
    const progress: ProgressStep[] = [];
    await settle(b.store.import(handle, (p) => progress.push(p)));
    expect(b.device.state.outEq[2][4]).toEqual({ freq: 315, gain: 150, q: 20, type: 1 });
    expect(b.device.state.hiFreq[5]).toBe(123);
    expect(progress.at(-1)).toMatchObject({ current: progress.length, total: progress.length });
    b.engine.detach();
  });

  it('cancels an import between writes', async () => {
    const { store, engine, device } = await connect();
    const handle = await store.validate((await store.export(0)).data);
    const controller = new AbortController();
    const received = device.received.length;
    const run = store
      .import(handle, (p) => p.current === 10 && controller.abort(), { signal: controller.signal })
      .catch((e: Error) => e);
    const error = await settle(run);
    expect(error).toMatchObject({ name: 'AbortError' });
    expect((error as Error).message).toMatch(/^Import cancelled after 10 of \d+ writes/);
    // The page says what the amplifier holds now, in the user's language.
    const total = (error as unknown as { params: { total: number } }).params.total;
    expect(morvikErrorText(error, i18n.getFixedT('de'))).toBe(
      `Import nach 10 von ${total} Schreibvorgängen abgebrochen — der Verstärker enthält jetzt einen Teil der importierten Einstellungen.`,
    );
    // page re-reads of the parameter sync aside, exactly the ten writes went out
    expect(device.received.slice(received).filter((p) => p.id !== MorvikParam.ApRequestParameter)).toHaveLength(10);
    engine.detach();
  });

  it('reports writes the amplifier never acknowledged', async () => {
    const { store, engine, link } = await connect();
    const handle = await store.validate((await store.export(0)).data);
    link.setIncomingFault({ kind: 'drop' });
    const error = await settle(
      store.import(handle).catch((e: Error) => e),
      1_000_000,
    );
    expect((error as Error).message).toMatch(
      /^Morvik import incomplete: (\d+) of \1 writes were never acknowledged \(SpeakerAssign, hiFreq CH1\+CH2, .*, …\) — also not sent: /,
    );
    engine.detach();
  });
});
