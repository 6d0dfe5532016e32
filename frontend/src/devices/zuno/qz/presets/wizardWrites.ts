/**
 * The setup wizard's preset writes: the wizard's own preset written into a
 * slot with the system output muted around it (a short form and the full
 * state), and the guard that the wizard still talks to the amplifier and
 * slot it was set up for.
 */
import type { TextValues } from '@/i18n/errors';
import { keyed } from '@/devices/zuno/qz/protocol/errors';
import { getModelSpec } from '@/catalog';
import type { GroupCommand } from '@/devices/zuno/qz/engine/commandQueue';
import { encodeCrossover } from '@/devices/zuno/qz/protocol/records';
import type { EngineContext } from '@/devices/zuno/qz/dspEngine/context';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { presetDataOf } from '@/devices/zuno/qz/dspEngine/presetStore';
import { ANALOG_INPUTS } from '@/devices/zuno/qz/dspEngine/state';
import { clearOpenSystemMute, markOpenSystemMute } from '@/devices/zuno/qz/dspEngine/systemMute';
import { fullStateCommands, type WireCommand } from './wire';

/** The digital-input force value that routes the digital inputs from the A2B bus. */
export const DIGITAL_FORCE_A2B = 8;

export class WizardTargetError extends Error {
  override name = 'WizardTargetError';
  /** `key` and `values`: the text shown; `message`: the log's English text. */
  constructor(key: string, message: string, values: TextValues = {}) {
    super(message);
    keyed(this, key, values);
  }
}

type Progress = (percent: number) => void;

/** The source flags [analog, digital, A2B] the wizard's inputs need (inputs from index 10 on are the digital ones). */
export function wizardSourceFlags(
  inputs: ReadonlyArray<{ notConnected: boolean }>,
  digitalForce: number,
  fromAmplifier: ArrayLike<boolean> | null,
): boolean[] {
  const analog = inputs.some((i, n) => n < ANALOG_INPUTS && !i.notConnected);
  const digital = inputs.some((i, n) => n >= ANALOG_INPUTS && !i.notConnected);
  const own = [analog, digital && digitalForce !== DIGITAL_FORCE_A2B, digital && digitalForce === DIGITAL_FORCE_A2B];
  if (digitalForce === DIGITAL_FORCE_A2B || !fromAmplifier) return own;
  return own.map((flag, k) => flag || !!fromAmplifier[k]);
}

export class DspWizardWrites {
  constructor(private readonly ctx: EngineContext) {}

  private get spec() {
    return getModelSpec(this.ctx.state.model);
  }

  /** "setInputSettings": the flags the inputs need (with the amplifier's own unless forced to A2B), type, force and priority. */
  private inputSettingsStep(slot: number): WireCommand {
    return {
      label: 'setInputSettings',
      run: async (c) => {
        const s = this.ctx.state;
        let read: ArrayLike<boolean> | null = null;
        if (s.digitalForce !== DIGITAL_FORCE_A2B)
          read = await c.getInputSettings(slot).then(
            (r) => r.srcActive,
            () => null,
          );
        const flags = wizardSourceFlags(s.inputChannels, s.digitalForce, read);
        await c.setInputSettings(slot, flags, s.analogInputType, s.digitalForce, s.digitalPriority);
        s.srcActive = { analog: flags[0], digital: flags[1], a2b: flags[2] };
      },
    };
  }

  /** Loads or resets the slot as the engine's own load, so the amplifier's echo is not taken for a foreign one. */
  private ownLoad(label: string, slot: number, send: (c: QzEngineController) => Promise<void>): WireCommand {
    return {
      label,
      run: async (c) => {
        const settled = this.ctx.store.ownLoads.record(slot);
        try {
          await send(c);
        } finally {
          settled();
        }
      },
    };
  }

  /** The short wizard write: reset the slot, write what the wizard sets, save. */
  private shortCommands(slot: number): WireCommand[] {
    const s = this.ctx.state;
    const full = fullStateCommands(slot, s, this.spec);
    const pick = (label: string) => full.filter((cmd) => cmd.label === label);
    const outs = s.outputChannels;
    const xovers: WireCommand[] = [];
    outs.forEach((o, i) => {
      if (o.hpf.freq > 0 && o.hpf.slope > 0)
        xovers.push({
          label: `setOutputXover(HP,${i})`,
          run: (c) => c.setOutputXover(slot, 1 << i, 1, encodeCrossover(o.hpf)),
        });
      if (o.lpf.freq > 0 && o.lpf.slope > 0)
        xovers.push({
          label: `setOutputXover(LP,${i})`,
          run: (c) => c.setOutputXover(slot, 1 << i, 0, encodeCrossover(o.lpf)),
        });
    });
    const routing: WireCommand[] = [];
    s.routingMatrix.forEach((row, o) =>
      row.forEach((weight, i) => {
        if (weight !== 0) routing.push({ label: `setRouting(${o},${i})`, run: (c) => c.setRouting(o, i, weight) });
      }),
    );
    return [
      this.ownLoad('loadSlot', slot, (c) => c.loadSlot(slot)),
      this.ownLoad('resetPreset', slot, (c) => c.resetPreset()),
      ...pick('setOutputConfig'),
      ...pick('setOutputBridged'),
      ...pick('setInputConfig'),
      ...xovers,
      ...pick('setOutputAttenuation'),
      ...pick('setInputMutingBarrier'),
      ...pick('setInputSensitivity'),
      ...pick('setInputRouterLevel'),
      ...pick('setInputDelay'),
      ...pick('setInputPhase'),
      ...pick('setInputMuting'),
      ...pick('setInputEQBypass'),
      ...full.filter((cmd) => cmd.label.startsWith('setInputEQ(')),
      this.inputSettingsStep(slot),
      ...routing,
      { label: 'saveSlot', run: (c) => c.saveSlot(slot) },
    ];
  }

  private fullCommands(slot: number): WireCommand[] {
    return [
      this.ownLoad('loadSlot', slot, (c) => c.loadSlot(slot)),
      ...fullStateCommands(slot, this.ctx.state, this.spec),
      this.inputSettingsStep(slot),
      { label: 'saveSlot', run: (c) => c.saveSlot(slot) },
    ];
  }

  saveWizardPreset(slot: number, progress?: Progress): Promise<void> {
    return this.run(slot, progress, false);
  }

  saveWizardPresetFull(slot: number, progress?: Progress): Promise<void> {
    return this.run(slot, progress, true);
  }

  /**
   * Writes the wizard's preset with the system output muted around it. The
   * unmute runs even after a failure; when it cannot, a recovery unmute is
   * queued. The slot's copy and the clean mark follow a success only.
   */
  private async run(slotIn: number, progress: Progress | undefined, full: boolean): Promise<void> {
    const ctx = this.ctx;
    const slot = Math.max(0, Math.round(slotIn));
    const tag = full ? ' (full)' : '';
    const store = ctx.store;
    const finish = () => {
      store.set(slot, presetDataOf(ctx.state));
      ctx.clearDirty();
      ctx.emit('presetSaved', { preset: slot });
    };
    if (!ctx.controller) {
      finish();
      ctx.emit('stateLoaded', ctx.state);
      ctx.log.info(`[DSP] Wizard preset ${slot} saved${full ? ' full' : ''} (demo mode)`);
      progress?.(100);
      return;
    }
    const serial = ctx.state.serialNumber;
    let muted = false;
    const body = full ? this.fullCommands(slot) : this.shortCommands(slot);
    const commands: GroupCommand<QzEngineController>[] = [
      {
        label: 'systemMute',
        execute: async (c) => {
          markOpenSystemMute(serial);
          muted = true;
          await c.setSystemMute(true);
        },
      },
      ...body.map((cmd) => ({ label: cmd.label, execute: cmd.run })),
      {
        label: 'restoreLiveMute',
        execute: (c) => c.setMuteAll(ctx.state.generalMuting, ctx.state.speakerGroupMute),
      },
      {
        label: 'systemUnmute',
        cleanup: true,
        execute: async (c) => {
          await c.setSystemMute(false);
          muted = false;
          if (ctx.state.serialNumber === serial) clearOpenSystemMute(serial);
        },
      },
    ];
    store.wizardWritesInFlight++;
    ctx.emitProgress(0, 'hydration.savingPreset');
    const outcome = await new Promise<unknown>((resolve) =>
      ctx.queue.enqueueGroup({
        kind: 'group',
        label: `Wizard Save Preset${tag} ${slot + 1}`,
        commands,
        abortOnError: true,
        abortNotice: { kind: 'wizard', slot },
        onProgress: (done, total) => {
          const percent = total > 0 ? (done / total) * 100 : 0;
          ctx.emitProgress(percent, 'hydration.savingPreset');
          progress?.(Math.round(percent));
        },
        onComplete: resolve,
      }),
    );
    store.wizardWritesInFlight--;
    if (!store.busy) ctx.clearLoadingIndicators();
    if (outcome === undefined) {
      finish();
      ctx.log.info(`[DSP] Wizard preset ${slot} saved${tag}`);
      progress?.(100);
      return;
    }
    ctx.log.warn(full ? '[DSP] Wizard full save failed:' : '[DSP] Wizard save failed:', outcome);
    if (muted)
      ctx.queue.enqueue('systemUnmuteRecover', async (c) => {
        await c.setSystemMute(false);
        if (ctx.state.serialNumber === serial) clearOpenSystemMute(serial);
      });
    throw outcome;
  }

  /** Checks now and again in the queue that the wizard still writes to this model, serial and slot. */
  enqueueTargetBindingGuard(model: number, serial: number, slot: number): void {
    const check = () => {
      const s = this.ctx.state;
      if (s.model !== model)
        throw new WizardTargetError('app.qz.errors.target.wizardModel', 'Wizard DSP model changed during push');
      if (s.serialNumber !== serial)
        throw new WizardTargetError('app.qz.errors.target.wizardSerial', 'Wizard DSP serial changed during push');
      if (s.selectedPreset !== slot)
        throw new WizardTargetError(
          'app.qz.errors.target.wizardPreset',
          `Wizard preset changed during push (expected ${slot + 1})`,
          { slot: slot + 1 },
        );
    };
    check();
    this.ctx.queue.enqueue('wizardTargetBindingGuard', async (c) => {
      check();
      if ((await c.getActiveSlot()) !== slot)
        throw new WizardTargetError(
          'app.qz.errors.target.wizardPreset',
          `Device preset changed during wizard push (expected ${slot + 1})`,
          { slot: slot + 1 },
        );
    });
  }
}
