// @vitest-environment jsdom
/**
 * A write the simulated amplifier refuses shows next to the control that
 * made it, in English and German, and not a second time in the page-wide
 * notice; a write nobody awaited still reaches the page-wide notice.
 */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import type { ChannelScope } from '@/models';
import { useLevelDelayPhaseBinding, useXoverBinding, CrossoverPanel, LevelDelayPhasePanel } from '@/editors';
import { deviceWriteNotice, watchDeviceWrites } from '@/sessions';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import type { QzEngine } from './common';
import { createChannelGainModel, createDelayModel, createPhaseModel } from './levels';
import { createXoverModel } from './xover';

const scope: ChannelScope = { kind: 'per-output', channel: 1 };

function Editor({ engine }: { engine: QzEngine }) {
  const ldp = useLevelDelayPhaseBinding(
    createChannelGainModel(engine),
    createDelayModel(engine),
    createPhaseModel(engine),
    scope,
  );
  const hpf = useXoverBinding(createXoverModel(engine), scope, 'hpf');
  return (
    <>
      {hpf && <CrossoverPanel leg="hpf" filter={hpf.filter} onChange={hpf.onChange} refusal={hpf.refusal} />}
      {ldp && <LevelDelayPhasePanel {...ldp} />}
    </>
  );
}

let rig: EngineRig;
let stopWatch: () => void;

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  stopWatch = watchDeviceWrites(rig.engine);
});

afterEach(async () => {
  cleanup();
  stopWatch();
  deviceWriteNotice.clear();
  await closeEngineRig(rig);
  await i18n.changeLanguage('en');
  vi.useRealTimers();
});

const alerts = () => screen.queryAllByRole('alert').map((a) => a.textContent);

describe('a refused write next to its control', () => {
  it.each([
    [
      'en',
      'Mute: the amplifier refused the change; the value it holds is shown again. (The amplifier refused the command with status 0x03.)',
      'OK',
    ],
    [
      'de',
      'Stummschalten: Der Verstärker hat die Änderung abgelehnt; der Wert, den er hält, wird wieder angezeigt. (Der Verstärker hat den Befehl mit Status 0x03 abgelehnt.)',
      'OK',
    ],
  ])('shows a refused mute by the mute button (%s), once', async (language, text, ok) => {
    await act(() => i18n.changeLanguage(language));
    render(<Editor engine={rig.engine} />);
    rig.sim.failCommand(CMD_SET, SetCmd.OutputMuting, ResponseStatus.InvalidParameter, 1);
    fireEvent.click(document.querySelector('.zuno-ldp__mute')!);
    await act(() => advance(300));
    expect(alerts()).toEqual([`${text}${ok}`]);
    // Shown by the control, so the page-wide notice leaves it out.
    expect(deviceWriteNotice.get()).toBeNull();
    // The amplifier's value is shown again.
    expect(rig.engine.getOutputChannel(1)?.mute).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: ok }));
    expect(alerts()).toEqual([]);
  });

  it('shows a refused crossover write on its leg and clears it once a write is taken', async () => {
    render(<Editor engine={rig.engine} />);
    rig.sim.failCommand(CMD_SET, SetCmd.OutputXover, ResponseStatus.InvalidParameter, 1);
    fireEvent.click(screen.getByRole('button', { name: /ON|OFF/ }));
    await act(() => advance(300));
    const leg = document.querySelector('.zuno-xover')!;
    expect(leg.querySelector('[role="alert"]')?.textContent).toContain(
      'High-pass filter: the amplifier refused the change',
    );
    fireEvent.click(screen.getByRole('button', { name: /ON|OFF/ }));
    await act(() => advance(300));
    expect(leg.querySelector('[role="alert"]')).toBeNull();
  });

  it('leaves a refusal nobody awaited to the page-wide notice', async () => {
    rig.sim.failCommand(CMD_SET, SetCmd.OutputPhase, ResponseStatus.InvalidParameter, 1);
    void createPhaseModel(rig.engine).setInverted(scope, true);
    await advance(300);
    expect(deviceWriteNotice.get()).toEqual({ kind: 'refused', label: 'setOutputPhase' });
  });
});
