/**
 * Setting up an A2B chain amplifier by amplifier: each slave is plugged,
 * reset and switched to the slave role; then the master, with the slaves
 * daisy-chained behind it; then the chain is given time to enumerate.
 */
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { checkAbort, connectAmp, expectDisconnect, waitForAmp, waitForUnplug, waitOf } from './ampLink';
import { waitForChain, type FactoryStep, type StepContext } from './fixture';
import { runError, runText, type RunText } from '@/devices/zuno/qz/service/runText';

/** Factory-resets the plugged unit, waits for it to come back and gives it its A2B role, then reboots it. */
async function provision(ctx: StepContext, role: 'slave' | 'master', lines: { reset: RunText; back: RunText }) {
  const wait = waitOf(ctx);
  let controller: QzEngineController = await connectAmp(ctx, 8000);
  ctx.log(lines.reset);
  await expectDisconnect(() => controller.factoryReset(), ctx.log);
  await ctx.io.disconnect().catch(() => undefined);
  await wait(2500, ctx.signal);
  ctx.log(lines.back);
  controller = await connectAmp(ctx, 15000);
  checkAbort(ctx.signal);
  ctx.log(runText(`chain.setRole.${role}`));
  await controller.setA2BRole(role);
  ctx.log(runText(`chain.rebootRole.${role}`));
  await expectDisconnect(() => controller.reboot(), ctx.log);
  await ctx.io.disconnect().catch(() => undefined);
}

export const configureA2bSlavesStep: FactoryStep = {
  id: 'configure-a2b-slaves',
  nameKey: 'app.serviceConsole.step.configureSlaves.name',
  category: 'write',
  descriptionKey: 'app.serviceConsole.step.configureSlaves.description',
  async run(ctx) {
    let count = 0;
    for (;;) {
      checkAbort(ctx.signal);
      const more = await ctx.requestUserInput({
        kind: 'confirm',
        label: count === 0 ? runText('chain.plugFirstSlave') : runText('chain.plugAnotherSlave', { count }),
      });
      if (more !== true) {
        if (count === 0) throw runError('chainNeedsSlave', {}, 'A2B suite needs at least one slave');
        ctx.log(runText('chain.slavesDone', { count }));
        ctx.state.a2bSlaveCount = count;
        return;
      }
      ctx.log(runText('chain.slaveProvisioning', { n: count + 1 }));
      await waitForAmp(ctx);
      await provision(ctx, 'slave', {
        reset: runText('chain.slaveReset'),
        back: runText('chain.slaveBack'),
      });
      count += 1;
      ctx.state.a2bSlaveCount = count;
      ctx.log(runText('chain.slaveProvisioned', { n: count }));
      await ctx.requestUserInput({
        kind: 'confirm',
        label: runText('chain.unplugSlave', { n: count }),
      });
      await waitForUnplug(ctx, 30000);
    }
  },
};

export const configureA2bMasterStep: FactoryStep = {
  id: 'configure-a2b-master',
  nameKey: 'app.serviceConsole.step.configureMaster.name',
  category: 'write',
  descriptionKey: 'app.serviceConsole.step.configureMaster.description',
  async run(ctx) {
    checkAbort(ctx.signal);
    await ctx.requestUserInput({
      kind: 'confirm',
      label: runText('chain.plugMaster'),
    });
    await waitForAmp(ctx);
    await provision(ctx, 'master', { reset: runText('chain.masterReset'), back: runText('chain.masterBack') });
    ctx.log(runText('chain.masterRebooted'));
  },
};

export const awaitA2bChainStep: FactoryStep = {
  id: 'await-a2b-chain',
  nameKey: 'app.serviceConsole.step.awaitChain.name',
  category: 'test',
  descriptionKey: 'app.serviceConsole.step.awaitChain.description',
  descriptionValues: { seconds: 30 },
  async run(ctx) {
    checkAbort(ctx.signal);
    const expected = typeof ctx.state.a2bSlaveCount === 'number' ? ctx.state.a2bSlaveCount : 0;
    if (expected === 0) {
      ctx.log(runText('chain.noSlaves'));
      return;
    }
    await waitOf(ctx)(3000, ctx.signal);
    const controller = await connectAmp(ctx, 20000);
    const count = await waitForChain(controller, expected, ctx, 30000);
    ctx.log(runText('chain.stable', { count }));
  },
};
