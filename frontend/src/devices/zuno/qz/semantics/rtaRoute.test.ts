/** The analyser route taken by the compact EQ and RTA pages, given back on the simulated amplifier across a reconnect. */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { holdRtaRoute } from '@/compact';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  linkController,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { QZ_SEMANTICS_TABLE as T } from './index';

const OUT_PAIR_23 = { sourceCode: 1 as const, left: 2, right: 3, readRight: true };

describe('RTA route across a reconnect', () => {
  let rig: EngineRig;
  beforeEach(async () => {
    vi.useFakeTimers();
    rig = await openEngineRig();
    await attachAndSettle(rig);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });
  afterEach(async () => {
    vi.mocked(console.warn).mockRestore();
    await closeEngineRig(rig);
    vi.useRealTimers();
  });

  const reconnect = async () => {
    rig.controller = linkController(rig.link, rig.trace);
    const again = rig.engine.reconnectController(rig.controller);
    await advance(100);
    await again;
    await advance(500);
  };

  it.each([
    ['the same amplifier gets the default route back once its state is loaded', false, null, [0, 0, 1]],
    ['an amplifier with another serial number keeps its route', true, null, [1, 2, 3]],
    ['a route someone else set meanwhile stays', false, [0, 6, 7], [0, 6, 7]],
  ] as const)('%s', async (_name, otherSerial, changed, after) => {
    const model = T.createRtaModel(rig.engine);
    const share = holdRtaRoute(model, OUT_PAIR_23);
    await advance(300);
    expect(rig.sim.global.rtaRouting).toEqual([1, 2, 3]);
    const generation = rig.engine.getState().connectionGeneration;

    rig.engine.detachControllerSilent(); // the link drops
    share.release();
    await advance(300);
    expect(rig.sim.global.rtaRouting).toEqual([1, 2, 3]);

    if (otherSerial) rig.sim.global.serialNumber += 1;
    if (changed) rig.sim.global.rtaRouting = [...changed];
    await reconnect();
    expect(rig.engine.getState().connectionGeneration).toBeGreaterThan(generation);
    await advance(500);
    expect(rig.sim.global.rtaRouting).toEqual(after);
  });

  it('reads and reports the link it speaks to', async () => {
    const model = T.createRtaModel(rig.engine);
    await expect(model.readRouting!()).resolves.toEqual({ source: 0, left: 0, right: 1 });
    expect(model.link!()).toEqual({
      serial: String(rig.sim.global.serialNumber),
      generation: rig.engine.getState().connectionGeneration,
      up: true,
    });
  });
});

describe('RTA route on the amplifier', () => {
  let rig: EngineRig;
  beforeEach(async () => {
    vi.useFakeTimers();
    rig = await openEngineRig();
    await attachAndSettle(rig);
  });
  afterEach(async () => {
    await closeEngineRig(rig);
    vi.useRealTimers();
  });

  it.each([
    ['an analog input pair is taken and confirmed', [0, 2, 3], null],
    ['a digital input pair is refused, and the refusal reaches the caller', [0, 10, 11], /./],
  ] as const)('%s', async (_name, [source, left, right], refused) => {
    const model = T.createRtaModel(rig.engine);
    const done = model.setRouting(source, left, right).then(
      () => null,
      (e: unknown) => e,
    );
    await advance(300);
    const outcome = await done;
    if (refused) expect(outcome).toBeInstanceOf(Error);
    else expect(outcome).toBeNull();
    expect(rig.sim.global.rtaRouting).toEqual(refused ? [0, 0, 1] : [source, left, right]);
  });
});
