// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { actUntil } from '@/devices/zuno/qz/dspEngine/testing/actUntil';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
import { ConfigPage } from './ConfigPage';

let rig: EngineRig;
let closeEndpoint: () => void;
beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  closeEndpoint = openQzTestEndpoint(undefined, rig.engine).close;
});
afterEach(async () => {
  cleanup();
  closeEndpoint();
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('CONFIG › DEVICE preset volume', () => {
  it('shows FIXED VOLUME in the preset fixed mode and writes the level once the slider is let go', async () => {
    const { container } = render(<ConfigPage />);
    const slot = () => container.querySelector('[data-card="slot"]') as HTMLElement | null;
    const fixedButton = () =>
      Array.from(slot()?.querySelectorAll('button') ?? []).find((b) => b.textContent === 'FIXED');
    const slider = () => slot()?.querySelector<HTMLInputElement>('input[type="range"]') ?? null;
    const active = () => rig.sim.slots[rig.sim.global.activeSlot];
    await actUntil(() => !!fixedButton(), 10000);
    expect(active().presetVolumeMode).not.toBe(2);
    expect(slider()).toBeNull();

    fireEvent.click(fixedButton()!);
    await actUntil(() => active().presetVolumeMode === 2 && slider() !== null, 10000);
    expect(slot()!.textContent).toContain('FIXED VOLUME');
    fireEvent.change(slider()!, { target: { value: '100' } });
    expect(slot()!.textContent).toContain('−10');
    await actUntil(() => true, 1000);
    expect(active().presetStartVolume).not.toBe(100);

    fireEvent.keyUp(slider()!);
    await actUntil(() => active().presetStartVolume === 100, 10000);
    expect(active().presetVolumeMode).toBe(2);
  }, 60000);
});
