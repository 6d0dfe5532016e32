import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AvailableUpdate, ShellPlugins, UpdateProgressEvent } from '@/platform';
import { hostShellPlugins } from '@/platform';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import {
  UPDATE_INSTALLED_NO_RESTART,
  UPDATE_INSTALLED_RESTARTING,
  createAutoUpdateCheck,
  updatePrompt,
  type AutoUpdateDeps,
} from './updater';

function fakePlugins(update: Omit<AvailableUpdate, 'downloadAndInstall'> | null, accept = true) {
  const log: string[] = [];
  const plugins: ShellPlugins = {
    checkForUpdate: vi.fn(async () =>
      update
        ? {
            ...update,
            async downloadAndInstall(onEvent: (e: UpdateProgressEvent) => void) {
              log.push('download');
              onEvent({ event: 'Started', data: { contentLength: 1234 } });
              onEvent({ event: 'Progress', data: { chunkLength: 1000 } });
              onEvent({ event: 'Progress', data: { chunkLength: 234 } });
              onEvent({ event: 'Finished' });
            },
          }
        : null,
    ),
    ask: vi.fn(async () => accept),
    message: vi.fn(async (text: string) => {
      log.push(`message:${text}`);
    }),
    restart: vi.fn(async () => {
      log.push('restart');
    }),
  };
  return { plugins, log };
}

function deps(plugins: ShellPlugins, overrides: Partial<AutoUpdateDeps> = {}): AutoUpdateDeps {
  return {
    isHostRuntime: () => true,
    windowLabel: () => 'main',
    plugins: () => plugins,
    isCriticalOperationActive: async () => false,
    setTimeout: (run, ms) => setTimeout(run, ms),
    displayName: 'ZUNO Zudevar Azizur',
    ...overrides,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('update check', () => {
  it('checks once, after the delay, only in the launcher window', async () => {
    const { plugins } = fakePlugins(null);
    const start = createAutoUpdateCheck(deps(plugins));
    start();
    start();
    await vi.advanceTimersByTimeAsync(3999);
    expect(plugins.checkForUpdate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(plugins.checkForUpdate).toHaveBeenCalledTimes(1);
    expect(console.info).toHaveBeenCalledWith('[updater] up to date');
  });

  it.each([
    ['a session window', { windowLabel: () => 'session-lx2k9-1' }],
    ['a tool window', { windowLabel: () => 'tool-update' }],
    ['a browser page', { isHostRuntime: () => false }],
  ])('never checks in %s', async (_name, overrides) => {
    const { plugins } = fakePlugins(null);
    createAutoUpdateCheck(deps(plugins, overrides))();
    await vi.advanceTimersByTimeAsync(10000);
    expect(plugins.checkForUpdate).not.toHaveBeenCalled();
  });

  it('checks when the window label is unknown, silently', async () => {
    const { plugins } = fakePlugins(null);
    createAutoUpdateCheck(deps(plugins, { windowLabel: () => null }))({ delayMs: 10, silent: true });
    await vi.advanceTimersByTimeAsync(10);
    expect(plugins.checkForUpdate).toHaveBeenCalledOnce();
    expect(console.info).not.toHaveBeenCalledWith('[updater] up to date');
  });

  it('asks, installs and restarts when nothing critical runs', async () => {
    const { plugins, log } = fakePlugins({ version: '26.11.0', body: '  Faster sweeps.\n ' });
    createAutoUpdateCheck(deps(plugins))({ delayMs: 0 });
    await vi.advanceTimersByTimeAsync(0);
    expect(plugins.ask).toHaveBeenCalledWith(
      'Eine neue Version (26.11.0) ist verfügbar.\n\nFaster sweeps.\n\nJetzt herunterladen und installieren?',
      { title: 'ZUNO Zudevar Azizur · Update', kind: 'info', okLabel: 'Update installieren', cancelLabel: 'Später' },
    );
    expect(console.info).toHaveBeenCalledWith('[updater] downloading 1234 bytes');
    expect(console.info).toHaveBeenCalledWith('[updater] download finished, installing');
    expect(log).toEqual(['download', `message:${UPDATE_INSTALLED_RESTARTING}`, 'restart']);
  });

  it('installs but does not restart while a firmware update runs in any window', async () => {
    const { plugins, log } = fakePlugins({ version: '26.11.0' });
    createAutoUpdateCheck(deps(plugins, { isCriticalOperationActive: async () => true }))({ delayMs: 0 });
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['download', `message:${UPDATE_INSTALLED_NO_RESTART}`]);
    expect(plugins.message).toHaveBeenCalledWith(UPDATE_INSTALLED_NO_RESTART, {
      title: 'ZUNO Zudevar Azizur · Update',
      kind: 'warning',
    });
    expect(plugins.restart).not.toHaveBeenCalled();
  });

  it('stops when the user declines', async () => {
    const { plugins, log } = fakePlugins({ version: '27.0.0' }, false);
    createAutoUpdateCheck(deps(plugins))({ delayMs: 0 });
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual([]);
  });

  it('only logs a failure', async () => {
    const { plugins } = fakePlugins(null);
    plugins.checkForUpdate = vi.fn(async () => Promise.reject('signature mismatch'));
    createAutoUpdateCheck(deps(plugins))({ delayMs: 0 });
    await vi.advanceTimersByTimeAsync(0);
    expect(console.error).toHaveBeenCalledWith('[updater] FAILED:', 'signature mismatch');
  });

  it('writes notes-less prompts without the blank notes block', () => {
    expect(updatePrompt('1.2.3', '   ')).toBe(
      'Eine neue Version (1.2.3) ist verfügbar.\n\nJetzt herunterladen und installieren?',
    );
  });

  it('reaches the shell plug-ins through the bridge and asks the host about critical operations', async () => {
    const bridge = new FakeHostBridge('main', {
      'plugin:updater|check': { version: '26.11.0', body: null },
      'plugin:dialog|ask': true,
      'plugin:dialog|message': null,
      'plugin:process|restart': null,
      critical_operation_active: true,
    });
    bridge.handle('plugin:updater|download_and_install', (args: Record<string, unknown>) => {
      const channel = bridge.channels.find((c) => args.onEvent === c)!;
      channel.onmessage({ event: 'Started', data: { contentLength: null } });
      channel.onmessage({ event: 'Finished' });
      return null;
    });
    const { isCriticalOperationActive } = await import('@/platform/criticalOperations');
    const { setHostBridge } = await import('@/platform/host/current');
    setHostBridge(bridge);
    try {
      createAutoUpdateCheck(deps(hostShellPlugins(bridge), { isCriticalOperationActive }))({ delayMs: 0 });
      await vi.advanceTimersByTimeAsync(0);
    } finally {
      setHostBridge(null);
    }
    expect(console.info).toHaveBeenCalledWith('[updater] downloading 0 bytes');
    expect(bridge.commandLog()).toEqual([
      'plugin:updater|check',
      'plugin:dialog|ask',
      'plugin:updater|download_and_install',
      'critical_operation_active',
      'plugin:dialog|message',
    ]);
    expect(bridge.callsOf('plugin:dialog|message')[0].args).toMatchObject({
      kind: 'warning',
      message: UPDATE_INSTALLED_NO_RESTART,
    });
  });
});
