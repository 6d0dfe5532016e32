/**
 * Setting up an A2B chain amplifier by amplifier: each slave is plugged,
 * reset and switched to the slave role; then the master, with the slaves
 * daisy-chained behind it; then the chain is given time to enumerate.
 */
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { checkAbort, connectAmp, expectDisconnect, waitForAmp, waitForUnplug, waitOf } from './ampLink';
import { waitForChain, type FactoryStep, type StepContext } from './fixture';

/** Factory-resets the plugged unit, waits for it to come back and gives it its A2B role, then reboots it. */
async function provision(ctx: StepContext, role: 'slave' | 'master', lines: { reset: string; back: string }) {
  const wait = waitOf(ctx);
  let controller: QzEngineController = await connectAmp(ctx, 8000);
  ctx.log(lines.reset);
  await expectDisconnect(() => controller.factoryReset(), ctx.log);
  await ctx.io.disconnect().catch(() => undefined);
  await wait(2500, ctx.signal);
  ctx.log(lines.back);
  controller = await connectAmp(ctx, 15000);
  checkAbort(ctx.signal);
  ctx.log(`setting A2B role to ${role.toUpperCase()}`);
  await controller.setA2BRole(role);
  ctx.log(`rebooting to apply ${role} mode…`);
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
        label:
          count === 0
            ? 'Plug the FIRST slave amp via USB. Click YES when ready (or CANCEL to skip A2B chain setup).'
            : `${count} slave(s) configured. Plug another slave amp? Click YES to continue, NO to move on to the master.`,
      });
      if (more !== true) {
        if (count === 0) throw new Error('A2B suite needs at least one slave');
        ctx.log(`done — ${count} slave(s) configured`);
        ctx.state.a2bSlaveCount = count;
        return;
      }
      ctx.log(`── slave ${count + 1}: provisioning ──`);
      await waitForAmp(ctx);
      await provision(ctx, 'slave', {
        reset: 'issuing factory reset…',
        back: 'waiting for amp to come back after reset…',
      });
      count += 1;
      ctx.state.a2bSlaveCount = count;
      ctx.log(`✓ slave ${count} provisioned`);
      await ctx.requestUserInput({
        kind: 'confirm',
        label: `Slave ${count} ready — please UNPLUG it now, then click OK.`,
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
      label: "Daisy-chain the slaves to the MASTER amp now, then plug the MASTER's USB to this PC. Click OK when done.",
    });
    await waitForAmp(ctx);
    await provision(ctx, 'master', { reset: 'factory reset on master…', back: 'waiting for master to come back…' });
    ctx.log('master reboot issued — chain discovery begins on next boot');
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
      ctx.log('no slaves expected — skipping chain wait');
      return;
    }
    await waitOf(ctx)(3000, ctx.signal);
    const controller = await connectAmp(ctx, 20000);
    const count = await waitForChain(controller, expected, ctx, 30000);
    ctx.log(`✓ A2B chain stable: ${count} slaves`);
  },
};
