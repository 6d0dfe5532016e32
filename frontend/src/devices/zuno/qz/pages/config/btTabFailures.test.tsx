// @vitest-environment jsdom
/**
 * A failure of the amplifier reaches the BT tab in the user's language: the
 * simulated amplifier refuses the Bluetooth action, or its answer never
 * comes; the tab's notice reads in English or German throughout, while the
 * error's own message stays English.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { CMD_SET, ResponseStatus, SetCmd, BTControlOp } from '@/devices/zuno/qz/protocol/constants';
import type { QzCommands } from '@/devices/zuno/qz/protocol/commands';
import { closeQzRig, openQzRig, type QzRig } from '@/devices/zuno/qz/testing/rig';
import { BtTab } from './BtTab';

let rig: QzRig;
beforeEach(async () => {
  rig = await openQzRig();
});
afterEach(async () => {
  cleanup();
  await closeQzRig(rig);
  await i18n.changeLanguage('en');
});

/** The tab's engine: each command runs on the rig's commands, or on `controller` where given. */
function engineOver(controller: QzCommands): { engine: DSP; errors: unknown[] } {
  const errors: unknown[] = [];
  const engine = {
    runCommandAsync: (_label: string, fn: (c: QzCommands) => Promise<unknown>) =>
      fn(controller).catch((error: unknown) => {
        errors.push(error);
        throw error;
      }),
  };
  return { engine: engine as unknown as DSP, errors };
}

/** The rig's commands, with the Bluetooth disconnect lost on the wire and waited for briefly. */
function withLostDisconnect(): QzCommands {
  return Object.assign(Object.create(rig.cmds) as QzCommands, {
    btDisconnectAll: async () => {
      rig.faulty.dropNextWrites(1);
      await rig.proto.sendCommandRaw(CMD_SET, SetCmd.BTControl, [BTControlOp.DisconnectAll], undefined, 20);
    },
  });
}

const refused = () => {
  rig.link.chain.master.failCommand(CMD_SET, SetCmd.BTControl, ResponseStatus.InvalidParameter);
  return rig.cmds;
};
const unanswered = () => withLostDisconnect();

describe('a failed Bluetooth action on the BT tab', () => {
  it.each([
    [
      'refused by the amplifier',
      'en',
      refused,
      'DISCONNECT',
      'The phones could not be disconnected: The amplifier refused the command with status 0x03.',
      'BTControl failed: device returned status 0x03',
    ],
    [
      'refused by the amplifier',
      'de',
      refused,
      'TRENNEN',
      'Die Telefone konnten nicht getrennt werden: Der Verstärker hat den Befehl mit Status 0x03 abgelehnt.',
      'BTControl failed: device returned status 0x03',
    ],
    [
      'left unanswered',
      'en',
      unanswered,
      'DISCONNECT',
      /^The phones could not be disconnected: Timeout waiting for response to 0x01ec \(seqId=\d+\)$/,
      /^Timeout waiting for response to 0x01ec \(seqId=\d+\)$/,
    ],
    [
      'left unanswered',
      'de',
      unanswered,
      'TRENNEN',
      /^Die Telefone konnten nicht getrennt werden: Der Verstärker hat nicht rechtzeitig geantwortet \(Befehl 0x01ec, Nummer \d+\)\.$/,
      /^Timeout waiting for response to 0x01ec \(seqId=\d+\)$/,
    ],
  ])('%s reads in %s', async (_case, language, arrange, button, notice, message) => {
    await i18n.changeLanguage(language);
    const { engine, errors } = engineOver(arrange());
    render(<BtTab engine={engine} />);
    await act(async () => undefined);
    fireEvent.click(await screen.findByRole('button', { name: button }));
    const alert = await waitFor(() => {
      const shown = screen.getAllByRole('alert').find((node) => /(phones|Telefone)/.test(node.textContent ?? ''));
      expect(shown).toBeDefined();
      return shown!;
    });
    expect(alert.textContent).toMatch(notice);
    if (language === 'de')
      expect(alert.textContent).not.toMatch(/\b(?:failed|device|returned|timeout|waiting|response|command|phones)\b/i);
    expect(errors.map((e) => (e as Error).message)).toEqual([expect.stringMatching(message)]);
  });
});
