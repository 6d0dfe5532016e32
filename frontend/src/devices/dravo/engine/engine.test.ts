import { afterEach, describe, expect, it, vi } from 'vitest';
import { Brand, DeviceModel, getModelSpec, DeviceFamily } from '@/catalog';
import { CommandLog } from '@/devices/commandLog';
import { getSession, listEndpoints, resetSessionsForTests } from '@/sessions';
import { FaultyLink } from '@/devices/demo/faultyLink';
import { DravoController } from '../controller/controller';
import { createDemoDravoConnection } from '../sim/demoDravoConnection';
import { applyBiquadLayout, emptyCapabilities, type MutableCapabilities } from './capabilities';
import { DravoDSP, readPreloadMode } from './engine';
import { DravoSession, DEBUG_HANDLE } from './session';

afterEach(() => {
  resetSessionsForTests();
  vi.restoreAllMocks();
});

const quiet = () => vi.spyOn(console, 'info').mockImplementation(() => undefined);

async function attached(type = 'K4TXE3', options: Parameters<typeof createDemoDravoConnection>[1] = {}) {
  quiet();
  const link = createDemoDravoConnection(type, options);
  await link.connectSerial();
  const controller = new DravoController(link, { setPauseMs: 0, log: new CommandLog() });
  const engine = new DravoDSP({ preloadMode: () => 'lazy' });
  await engine.attachController(controller);
  return { link, controller, engine };
}

describe('capabilities from the biquad layout', () => {
  const caps = (model: DeviceModel): MutableCapabilities =>
    ({ ...getModelSpec(model, DeviceFamily.Dravo).capabilities }) as MutableCapabilities;
  const volaLayout = [60, 60, 38, 38, 60, 60, 38, 38, ...new Array(26).fill(0), 72, 72];
  it.each([
    ['VOLA K6 keeps 38, drops input and master', DeviceModel.Dravo_VOLAK6_V41, volaLayout, [38, 0, 0]],
    ['K4TX keeps 30 and 21', DeviceModel.Dravo_K4TX, [30, 30, 30, 30, 30, 30, 30, 30, 21, 21], [30, 0, 21]],
    ['absent count takes the most frequent', DeviceModel.Dravo_K4TX, [60, 60, 38, 38, 60, 60], [60, 0, 0]],
    ['a tie takes the count met first', DeviceModel.Dravo_K4TX, [38, 60, 60, 38], [38, 0, 0]],
    ['zeros change nothing', DeviceModel.Dravo_K4TX, [0, 0], [30, 0, 21]],
  ])('%s', (_name, model, layout, [out, input, master]) => {
    const c = caps(model);
    applyBiquadLayout(c, layout);
    expect([c.biquadsPerOutput, c.biquadsPerInput, c.biquadsPerMaster]).toEqual([out, input, master]);
  });

  it('only the exact text "lazy" selects lazy loading', () => {
    expect(readPreloadMode({ getItem: () => 'lazy' })).toBe('lazy');
    expect(readPreloadMode({ getItem: () => 'LAZY' })).toBe('full');
    expect(readPreloadMode(null)).toBe('full');
    expect(emptyCapabilities().outputChannels).toBe(0);
  });
});

describe('DravoDSP', () => {
  it('attaches, reports progress and reads names', async () => {
    const { engine, controller } = await attached('VOLAK6');
    expect(engine.state).toMatchObject({
      connected: true,
      model: DeviceModel.Dravo_VOLAK6_V41,
      brand: Brand.ZUNO,
      firmware: '0.99.5140',
      activePreset: 0,
    });
    expect(engine.state.capabilities.hasRTA).toBe(true);
    expect(engine.state.capabilities.biquadsPerOutput).toBe(38);
    await vi.waitFor(() => expect(engine.state.channelNames[0]).toBe('FRONT L'));
    expect(engine.state.hydrating).toBe(false);
    controller.destroy();
  });

  it('follows preset loads and tells loaded, rebooted and timed-out loads apart', async () => {
    const { engine, controller } = await attached('K4TXE3', { emptySlots: [3] });
    const replaced: unknown[] = [];
    engine.on('presetReplaced', (p) => replaced.push(p));
    let otherOutcome: string | null = null;
    const other = engine.waitForPresetLoad(1, 2000).then((o) => (otherOutcome = o));
    const wait = engine.waitForPresetLoad(2, 2000);
    await controller.setActivePreset(2);
    expect(await wait).toBe('loaded');
    expect(engine.state.activePreset).toBe(2);
    expect(replaced).toEqual([{ reason: 'recall' }]);
    expect(otherOutcome).toBeNull(); // a load of another slot does not answer the wait for slot 1
    const boot = engine.waitForPresetLoad(3, 2000);
    await controller.setActivePreset(3);
    expect(await boot).toBe('rebooted');
    expect(await other).toBe('rebooted');
    expect(await engine.waitForPresetLoad(1, 5)).toBe('timeout');
    controller.destroy();
  });

  it('resets itself when an attach fails, leaving no dead controller and no overlay', async () => {
    quiet();
    const link = createDemoDravoConnection();
    await link.connectSerial();
    const faulty = new FaultyLink(link);
    faulty.setIncomingFault({ kind: 'drop' });
    const controller = new DravoController(faulty, { log: new CommandLog(), defaultTimeoutMs: 20 });
    // The handshake ping uses its own long time-out; make it short for the test.
    vi.spyOn(controller.transport, 'getWithLine').mockRejectedValueOnce(new Error('Dravo request timed out'));
    const engine = new DravoDSP({ preloadMode: () => 'lazy' });
    const hydration: unknown[] = [];
    engine.on('hydrating', (p) => hydration.push(p));
    await expect(engine.attachController(controller)).rejects.toThrow('timed out');
    expect(engine.getController()).toBeNull();
    expect(engine.state.hydrating).toBe(false);
    expect(hydration.at(-1)).toMatchObject({ loading: false });
  });
});

describe('DravoSession', () => {
  it('opens a demo session with the engine as active endpoint, and exposes the controller only when allowed', async () => {
    quiet();
    for (const expose of [false, true]) {
      const link = createDemoDravoConnection('VOLAK6');
      await link.connectSerial();
      const target: Record<string, unknown> = {};
      const session = new DravoSession({
        engine: new DravoDSP({ preloadMode: () => 'lazy' }),
        exposeDebugHandle: expose,
        target,
      });
      const controller = await session.attachLink(link, 'demo:volak6');
      expect(getSession('dravo:demo:volak6')).toMatchObject({ transport: 'demo', status: 'connected' });
      expect(listEndpoints()[0]).toMatchObject({ displayName: 'Dravo_VOLAK6_V41', connected: true });
      expect(session.describe()).toBe('model=Dravo_VOLAK6_V41 firmware=0.99.5140 brand=1 activePreset=0');
      expect(DEBUG_HANDLE in target).toBe(expose);
      session.detach();
      expect(getSession('dravo:demo:volak6')).toBeNull();
      expect(DEBUG_HANDLE in target).toBe(false);
      controller.destroy();
    }
  });

  it('destroys the controller and opens no session when the attach fails', async () => {
    quiet();
    const link = createDemoDravoConnection();
    await link.connectSerial();
    const controller = new DravoController(link, { log: new CommandLog() });
    vi.spyOn(controller, 'handshake').mockRejectedValue(new Error('no answer'));
    const session = new DravoSession({ engine: new DravoDSP(), exposeDebugHandle: true, target: {} });
    await expect(session.attach(controller, 'ttyUSB0')).rejects.toThrow('no answer');
    expect(controller.transport.isDestroyed).toBe(true);
    expect(listEndpoints()).toEqual([]);
  });
});
