// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { setHostBridge } from '@/platform/host/current';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { actUntil } from '@/devices/zuno/qz/dspEngine/testing/actUntil';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { qzBackupCodecV1 } from '@/devices/zuno/qz/presets/codecs';
import { registerQzBackupCodec } from '@/devices/zuno/qz/semantics/codecs';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
import { BackupSection } from '@/compact';

let rig: EngineRig;
let closeEndpoint: () => void;
let bridge: FakeHostBridge;
let unregister: () => void;

beforeEach(async () => {
  vi.useFakeTimers();
  bridge = new FakeHostBridge('session-a', {
    'plugin:dialog|save': '/home/u/car.vuvuzo1',
    save_file_chunk: null,
    truncate_save_file: null,
  });
  setHostBridge(bridge);
  unregister = registerQzBackupCodec(qzBackupCodecV1);
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  closeEndpoint = openQzTestEndpoint(undefined, rig.engine).close;
});
afterEach(async () => {
  cleanup();
  unregister();
  closeEndpoint();
  await closeEngineRig(rig);
  setHostBridge(null);
  vi.useRealTimers();
});

const exportButton = () => screen.getByRole('button', { name: 'EXPORT BACKUP' });

describe('compact backup section on the shared backup sequence', () => {
  it('saves the export with the backup filter and tells it', async () => {
    render(<BackupSection connected />);
    fireEvent.click(exportButton());
    await actUntil(() => !!screen.queryByText('Backup exported'), 120000);
    const args = bridge.callsOf('plugin:dialog|save')[0].args as { filters: unknown };
    expect(args.filters).toEqual([{ name: 'ZUNO Backup', extensions: ['vuvuzo1', 'vuvuzo'] }]);
    expect(bridge.callsOf('save_file_chunk').length).toBeGreaterThan(0);
  }, 180000);

  it('asks about unsaved edits first; cancelling saves nothing', async () => {
    render(<BackupSection connected />);
    act(() => rig.engine.markPresetEdited());
    fireEvent.click(exportButton());
    await actUntil(() => !!screen.queryByRole('dialog'), 5000);
    fireEvent.click(within(screen.getByRole('dialog')).getByText('CANCEL'));
    await actUntil(() => !screen.queryByRole('dialog'), 5000);
    await actUntil(
      () => screen.queryByRole('button', { name: 'EXPORT BACKUP' })?.hasAttribute('disabled') === false,
      5000,
    );
    expect(bridge.callsOf('plugin:dialog|save')).toHaveLength(0);
    expect(rig.engine.getState().presetDirty).toBe(true);
  }, 60000);
});
