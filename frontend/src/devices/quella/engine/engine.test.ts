import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FaultyLink } from '@/devices/demo/faultyLink';
import { QuellaHidTextLink, QuellaHidTransfer } from '@/devices/quella/framing/hidTransfer';
import { QuellaBleRequestQueue } from '@/devices/quella/framing/bleQueue';
import { connectionBleIo } from '@/devices/quella/links/bleIo';
import { QuellaCommands as C } from '@/devices/quella/protocol/commands';
import { QuellaProtocol } from '@/devices/quella/protocol/protocol';
import { SimulatedQuellaBleLink } from '@/devices/quella/sim/bleDevice';
import { SimulatedQuellaHidDevice } from '@/devices/quella/sim/hidDevice';
import { QuellaSimulator, type QuellaSimulatorOptions } from '@/devices/quella/sim/simulator';
import { md5Hex } from '@/devices/quella/protocol/md5';
import { attachWithPassword, type PasswordRequest } from '@/devices/quella/session/login';
import { QuellaSession } from '@/devices/quella/session/session';
import { createQuellaMeterModel, type MeterTimers } from '@/devices/quella/semantics/meters';
import { QuellaDSP } from './dsp';

const direct = (sim: QuellaSimulator) => ({ request: async (t: string) => sim.request(t) });

describe('session against the simulator', () => {
  it('reads an A1 without loudness or input bypass, from operation mode to the preset list', async () => {
    const sim = new QuellaSimulator({ model: 'Quella A1', flags: { inputBypassExist: false } });
    const progress: number[] = [];
    const session = new QuellaSession(new QuellaProtocol(direct(sim)), { onProgress: (d) => progress.push(d) });
    const identity = await session.connect();
    expect(identity.model.label).toBe('JWX Quella A1');
    const plan = session.dumpPlan();
    expect(plan[0]).toEqual({ command: 'getOperationMode?', key: 'operation_mode' });
    expect(plan.at(-1)).toEqual({ command: 'getValidConfig?', key: 'valid_config' });
    expect(plan.some((e) => /^get(Input|ExpertPart1|ExpertPart2)Bypass\?/.test(e.command))).toBe(false);
    expect(plan.some((e) => e.command.includes('Loudness'))).toBe(false);
    expect(progress.at(-1)).toBe(plan.length);
    // Every reply of the dump has the key the plan expects.
    const dumped = sim.received.slice(sim.received.indexOf('getOperationMode?'));
    expect(dumped.slice(0, plan.length)).toEqual(plan.map((e) => e.command));
  });

  it('folds a whole A7 with loudness and Bluetooth into the state', async () => {
    const sim = new QuellaSimulator({ model: 'Quella A7', flags: { bluetoothExist: true, loudnessEqExist: true } });
    const unhandled: string[] = [];
    const session = new QuellaSession(new QuellaProtocol(direct(sim)), { onUnhandled: (k) => unhandled.push(k) });
    const { caps } = await session.connect();
    const state = session.state!;
    expect(caps).toMatchObject({ outputs: 12, hasExpertS2: true, expertS1Channels: 6, hasMeters: true });
    expect(state.outputs[11]).toMatchObject({ alias: 27, lowpass: { enabled: true, freqHz: 80, type: 2, slope: 0 } });
    expect(state.outputs[3].generalRoute.analog).toEqual([{ src: 3, rate: 100 }]);
    expect(state.outputs[1].digitalOnlyRoute).toEqual([{ src: 1, rate: 100 }]);
    expect(state.outputs[0].eq.freqHz).toHaveLength(31);
    expect(state.analogInputs[0].eq.freqHz).toHaveLength(31);
    expect(state.digitalInputs[1].loudness.gain).toHaveLength(12);
    expect(state.expertS1[5].loudness.freqHz).toEqual([20, 40, 63, 100, 160]);
    expect(state.mainVolumeDb).toBe(0);
    expect(unhandled).toEqual([]);
  });

  it('reads a set back once when the device answers "ok", and refuses writes when they are off', async () => {
    const sim = new QuellaSimulator({ model: 'Quella A2' });
    const session = new QuellaSession(new QuellaProtocol(direct(sim)), { allowWrites: true });
    await session.connect();
    const before = sim.received.length;
    await session.set(C.setInputAlias(1, 5));
    expect(sim.received.slice(before)).toEqual(['setInputlAlias?1:5', 'getInputAlias?']);
    expect(session.state!.analogInputs[1].alias).toBe(5);
    const readOnly = new QuellaSession(new QuellaProtocol(direct(sim)));
    await expect(readOnly.set('setMute?0:1')).rejects.toMatchObject({
      code: 'writes-disabled',
      message: 'refusing "setMute?0:1" (writes are disabled)',
    });
    await expect(session.set('setMute?9:1')).rejects.toMatchObject({ code: 'cmd-not-found' });
  });

  it.each([
    ['a password it does not have', { password: 'abcdefgh' }, () => null, 'password-required'],
    ['a broken password store', {}, (p: string) => (p.startsWith('checkPassword') ? 'error' : null), 'password-broken'],
    ['a foreign device', {}, (p: string) => (p.startsWith('dev') ? 'hello' : null), 'not-a-quella-dsp'],
    ['an unknown model', {}, (p: string) => (p.startsWith('dev') ? 'Quella Z9,S,1.0,,1.0,1' : null), 'unknown-model'],
  ])('ends the connect on %s', async (_name, options, override: (payload: string) => string | null, code) => {
    const sim = new QuellaSimulator({ model: 'Quella A3', ...options });
    const link = {
      request: async (t: string) => {
        const [id, payload] = t.split('::');
        const answer = override(payload);
        return answer === null ? sim.request(t) : `${id}::${answer}`;
      },
    };
    await expect(new QuellaSession(new QuellaProtocol(link)).connect()).rejects.toMatchObject({
      name: 'QuellaSessionError',
      code,
    });
  });

  it('falls back to the other hello when the first is unknown', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const sim = new QuellaSimulator({ model: 'Quella A1' });
    const link = {
      request: async (t: string) => (t.includes('devType') ? `${t.split('::')[0]}::cmd not found` : sim.request(t)),
    };
    const identity = await new QuellaSession(new QuellaProtocol(link), { helloVerb: 'devType' }).connect();
    expect(identity.model.id).toBe('Quella A1');
    expect(info).toHaveBeenCalledWith('[Quella] hello: this firmware answers "devInfo?JWX1.0", not "devType?JWX1.0"');
    warn.mockRestore();
    info.mockRestore();
  });
});

/** The simulator behind the Bluetooth LE packets and the fault link. */
function bleStack(options: QuellaSimulatorOptions) {
  const sim = new QuellaSimulator(options);
  const device = new SimulatedQuellaBleLink((t) => sim.request(t), { now: () => Date.now() });
  const faulty = new FaultyLink(device);
  const queue = new QuellaBleRequestQueue(connectionBleIo(faulty));
  return { sim, device, faulty, link: { request: (t: string) => queue.request(t), close: () => queue.close() }, queue };
}

describe('engine over Bluetooth LE behind the fault link', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('asks for the password after a wrong one, never logs its digest, and reads the device with progress', async () => {
    const { link, sim } = bleStack({ model: 'Quella A1', password: 'secret12' });
    const engine = new QuellaDSP();
    const traffic: string[] = [];
    const asked: PasswordRequest[] = [];
    const answers = ['wrongpw1', 'secret12'];
    const hydration: number[] = [];
    engine.on('hydration', ({ done }) => hydration.push(done));
    const attached = attachWithPassword(
      engine,
      link,
      { helloVerb: 'devType', silenceMeansUnknown: true, linkKind: 'host-ble', onTraffic: (d, t) => traffic.push(t) },
      async (request) => {
        asked.push(request);
        return answers.shift() ?? null;
      },
    );
    await vi.runAllTimersAsync();
    const identity = await attached;
    expect(identity.model.id).toBe('Quella A1');
    expect(asked).toEqual([
      { attempt: 1, rejected: false },
      { attempt: 2, rejected: true },
    ]);
    expect(engine.state).toMatchObject({
      connected: true,
      hydrated: true,
      name: 'JWX Quella A1',
      firmware: '1.4.2 (10037)',
    });
    expect(hydration.at(-1)).toBe(engine.getSession()!.dumpPlan().length);
    expect(traffic.filter((t) => t.includes('checkPassword'))).toHaveLength(3);
    expect(traffic.join('\n')).not.toContain(md5Hex('secret12'));
    expect(traffic.join('\n')).not.toContain(md5Hex('wrongpw1'));
    expect(sim.received.filter((p) => p.startsWith('checkPassword?')).at(-1)).toBe(
      `checkPassword?${md5Hex('secret12')}`,
    );
  });

  it('ends the attach as a cancellation when the user gives up at the prompt', async () => {
    const { link } = bleStack({ model: 'Quella A1', password: 'secret12' });
    const engine = new QuellaDSP();
    const attached = attachWithPassword(engine, link, { helloVerb: 'devType' }, async () => null);
    const expectation = expect(attached).rejects.toMatchObject({ name: 'AbortError' });
    await vi.runAllTimersAsync();
    await expectation;
    expect(engine.state.connected).toBe(false);
  });

  it('takes lost replies in the dump as unknown commands, and a silent link as lost', async () => {
    const { link, faulty, device } = bleStack({ model: 'Quella A1' });
    const engine = new QuellaDSP();
    let drops = 0;
    // Lose the replies to the third and fourth commands after the hello.
    const original = device.write.bind(device);
    device.write = async (bytes) => {
      await original(bytes);
      if (
        device.requests.length >= 8 &&
        device.requests.length <= 9 &&
        drops < 2 &&
        device.requests.at(-1)!.includes('getInputEq')
      ) {
        drops++;
        faulty.faultNextIncoming({ kind: 'drop' });
      }
    };
    const attached = engine.attach(link, { helloVerb: 'devType', silenceMeansUnknown: true });
    await vi.runAllTimersAsync();
    await attached;
    expect(drops).toBe(2);
    expect(engine.state.hydrated).toBe(true);

    const silent = bleStack({ model: 'Quella A1' });
    const second = new QuellaDSP();
    const attempt = second.attach(silent.link, { helloVerb: 'devType', silenceMeansUnknown: true });
    const expectation = expect(attempt).rejects.toMatchObject({ code: 'link-silent' });
    await vi.advanceTimersByTimeAsync(3000);
    silent.faulty.setIncomingFault({ kind: 'drop' });
    await vi.runAllTimersAsync();
    await expectation;
    expect(second.state).toMatchObject({ connected: false, hydrating: false });
  });

  it('fails a request pending when the link goes down', async () => {
    const { link, queue, device } = bleStack({ model: 'Quella A1' });
    const engine = new QuellaDSP();
    const attached = engine.attach(link, { helloVerb: 'devType' });
    await vi.advanceTimersByTimeAsync(2000);
    device.answering = false;
    queue.fail('BLE link lost');
    const expectation = expect(attached).rejects.toMatchObject({ code: 'link lost' });
    await vi.runAllTimersAsync();
    await expectation;
  });
});

describe('engine over USB HID with damaged frames', () => {
  it('reads the whole device although frames arrive damaged now and then', async () => {
    const sim = new QuellaSimulator({ model: 'Quella A3' });
    const device = new SimulatedQuellaHidDevice((t) => sim.request(t));
    const engine = new QuellaDSP();
    let n = 0;
    const original = device.write.bind(device);
    device.write = async (frame) => {
      if (++n % 40 === 0) device.inject({ kind: 'corrupt-out' });
      if (n % 97 === 0) device.inject({ kind: 'reject-in' });
      await original(frame);
    };
    await engine.attach(new QuellaHidTextLink(new QuellaHidTransfer(device)));
    expect(engine.deviceState()!.outputs).toHaveLength(8);
    expect(engine.deviceState()!.outputs[7].eq.gainDb).toHaveLength(31);
    await engine.write(C.setOutputGain(2, -6));
    expect(engine.deviceState()!.outputs[2].gainDb).toBe(-6);
    engine.detach();
    await expect(engine.write(C.setOutputGain(2, -6))).rejects.toThrow('[QuellaDSP] write without a session');
  });
});

describe('meters', () => {
  function manualTimers() {
    const ticks: Array<() => void> = [];
    const timers: MeterTimers = {
      setInterval: (fn) => (ticks.push(fn), ticks.length),
      clearInterval: () => ticks.splice(0),
    };
    return { timers, tick: () => ticks.forEach((f) => f()), running: () => ticks.length > 0 };
  }

  it('polls while a view is attached, steps aside for writes and switches detection off at the end', async () => {
    const sim = new QuellaSimulator({ model: 'Quella A9' });
    const engine = new QuellaDSP();
    await engine.attach(direct(sim));
    const { timers, tick, running } = manualTimers();
    const meters = createQuellaMeterModel(engine, timers);
    expect(meters.availableKinds).toEqual(['input', 'output']);
    expect(meters.getDb({ kind: 'output', channel: 0 })).toBe(-120);
    const release = meters.attach('output');
    const releaseOther = meters.attach('input');
    await vi.waitFor(() => expect(sim.received.at(-1)).toBe('getGainDetectEnable?'));
    const from = sim.received.length;
    tick();
    await vi.waitFor(() => expect(sim.received.slice(from)).toEqual(['getInputDetectGain?', 'getOutputDetectGain?']));
    expect(meters.getDb({ kind: 'output', channel: 11 })).toBe(-60);
    const write = engine.write(C.setMute([[0, true]]));
    tick();
    await write;
    await new Promise((r) => setTimeout(r, 0));
    expect(sim.received.slice(from + 2)).toEqual(['setMute?0:1', 'getMute?']);
    release();
    release();
    expect(running()).toBe(true);
    releaseOther();
    expect(running()).toBe(false);
    await vi.waitFor(() => expect(sim.received).toContain('setGainDetectEnable?0'));
  });

  it('polls a Bluetooth LE link less often', async () => {
    const { meterPollInterval } = await import('@/devices/quella/semantics/meters');
    expect(meterPollInterval('host-ble')).toBeGreaterThanOrEqual(1000);
    expect(meterPollInterval('host-hid')).toBe(150);
  });
});
