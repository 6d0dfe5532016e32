/**
 * The desktop shell's built-in plug-ins as the update flow uses them: the
 * updater, native dialogs and process control.
 */
import type { HostBridge } from './host/types';
import { HostDialogs, HostProcess } from './host/windows';

export const UPDATER_COMMANDS = Object.freeze({
  check: 'plugin:updater|check',
  downloadAndInstall: 'plugin:updater|download_and_install',
});

export type DialogKind = 'info' | 'warning' | 'error';

/** Progress of an update download, in order: one Started, any number of Progress, one Finished. */
export type UpdateProgressEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

export interface AvailableUpdate {
  version: string;
  /** Release notes. */
  body?: string | null;
  downloadAndInstall(onEvent: (event: UpdateProgressEvent) => void): Promise<void>;
}

export interface ShellPlugins {
  checkForUpdate(): Promise<AvailableUpdate | null>;
  ask(
    message: string,
    options: { title: string; kind: DialogKind; okLabel: string; cancelLabel: string },
  ): Promise<boolean>;
  message(message: string, options: { title: string; kind: DialogKind }): Promise<void>;
  restart(): Promise<void>;
}

interface UpdateMetadata {
  version: string;
  body?: string | null;
}

/** The plug-ins of the desktop shell over a bridge. */
export function hostShellPlugins(bridge: HostBridge): ShellPlugins {
  const dialogs = new HostDialogs(bridge);
  const process = new HostProcess(bridge);
  return {
    async checkForUpdate() {
      const update = await bridge.invoke<UpdateMetadata | null>(UPDATER_COMMANDS.check);
      if (!update) return null;
      return {
        version: update.version,
        body: update.body ?? null,
        async downloadAndInstall(onEvent) {
          const channel = bridge.createChannel<UpdateProgressEvent>(onEvent);
          await bridge.invoke(UPDATER_COMMANDS.downloadAndInstall, { onEvent: channel });
        },
      };
    },
    async ask(message, options) {
      return (await dialogs.ask(message, options)) === true;
    },
    message: (message, options) => dialogs.message(message, options),
    restart: () => process.relaunch(),
  };
}
