/**
 * The desktop shell's built-in plug-ins as the front end uses them: the
 * updater, native dialogs and process control. They are reached through the
 * bridge under the plug-in command names below.
 */
import type { HostBridge } from './host/types';

export const SHELL_PLUGIN_COMMANDS = Object.freeze({
  updaterCheck: 'plugin:updater|check',
  updaterDownloadAndInstall: 'plugin:updater|download_and_install',
  dialogAsk: 'plugin:dialog|ask',
  dialogMessage: 'plugin:dialog|message',
  processRestart: 'plugin:process|restart',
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
  ask(message: string, options: { title: string; kind: DialogKind; okLabel: string; cancelLabel: string }): Promise<boolean>;
  message(message: string, options: { title: string; kind: DialogKind }): Promise<void>;
  restart(): Promise<void>;
}

interface UpdateMetadata {
  version: string;
  body?: string | null;
}

/** The plug-ins of the desktop shell over a bridge. */
export function hostShellPlugins(bridge: HostBridge): ShellPlugins {
  return {
    async checkForUpdate() {
      const update = await bridge.invoke<UpdateMetadata | null>(SHELL_PLUGIN_COMMANDS.updaterCheck);
      if (!update) return null;
      return {
        version: update.version,
        body: update.body ?? null,
        async downloadAndInstall(onEvent) {
          const channel = bridge.createChannel<UpdateProgressEvent>(onEvent);
          await bridge.invoke(SHELL_PLUGIN_COMMANDS.updaterDownloadAndInstall, { onEvent: channel });
        },
      };
    },
    async ask(message, { title, kind, okLabel, cancelLabel }) {
      return (await bridge.invoke<boolean>(SHELL_PLUGIN_COMMANDS.dialogAsk, { message, title, kind, okLabel, cancelLabel })) === true;
    },
    async message(message, { title, kind }) {
      await bridge.invoke(SHELL_PLUGIN_COMMANDS.dialogMessage, { message, title, kind });
    },
    async restart() {
      await bridge.invoke(SHELL_PLUGIN_COMMANDS.processRestart);
    },
  };
}
