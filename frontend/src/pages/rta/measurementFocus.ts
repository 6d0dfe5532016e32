/**
 * Entering RTA focus for a measurement page: the output mutes of the device
 * are snapshotted on entry, and the restore handler "measurement-state" puts
 * back what measuring changed when focus ends — the stand-alone signal this
 * window started (never one another window plays: the host's generator is
 * shared), audio capture, and the output mutes of that snapshot, once.
 */
import { i18n } from '@/i18n';
import { makeError } from '@/i18n/errors';
import type { AudioService, SignalService } from '@/platform';
import type { RtaDevicePort } from './devicePort';
import { rtaFocus } from './focusStore';

export const MEASUREMENT_STATE_RESTORE = 'measurement-state';

export interface MeasurementStateDeps {
  signal: SignalService;
  audio: AudioService;
  device?: RtaDevicePort | null;
  /** The mute flags taken on entry (resolves to null when there were none). */
  muteSnapshot?: Promise<unknown> | null;
}

/** The text key of each resource the restore puts back. */
const RESTORED_ITEM_KEYS = {
  signalGenerator: 'app.rtaFocus.restore.signalGenerator',
  audioCapture: 'app.rtaFocus.restore.audioCapture',
  outputMutes: 'app.rtaFocus.restore.outputMutes',
} as const;

type RestoredItem = keyof typeof RESTORED_ITEM_KEYS;

/** The restore handler: every resource is tried; the failures are listed together. Runs its work once. */
export function measurementStateRestore({ signal, audio, device = null, muteSnapshot = null }: MeasurementStateDeps) {
  let done: Promise<void> | null = null;
  const restore = async () => {
    const failed: RestoredItem[] = [];
    const ours = signal.ownsStandaloneSignal ? signal.ownsStandaloneSignal() : true;
    if (ours) await signal.stop().catch(() => failed.push('signalGenerator'));
    await audio.stop().catch(() => failed.push('audioCapture'));
    const snapshot = muteSnapshot ? await muteSnapshot.catch(() => null) : null;
    if (snapshot != null && device?.restoreOutputMutes) {
      if (!device.connected()) failed.push('outputMutes');
      else await device.restoreOutputMutes(snapshot).catch(() => failed.push('outputMutes'));
    }
    if (failed.length)
      throw makeError(
        'rtaFocus.restoreFailed',
        { items: failed.map((item) => i18n.t(RESTORED_ITEM_KEYS[item])).join(', ') },
        { failed },
      );
  };
  return () => (done ??= restore());
}

/** Snapshots the device's output mutes, registers the restore handler and makes focus mode active. */
export function enterMeasurementFocus(view: string, deps: Omit<MeasurementStateDeps, 'muteSnapshot'>): void {
  const device = deps.device ?? null;
  const muteSnapshot =
    device?.snapshotOutputMutes && device.connected()
      ? device.snapshotOutputMutes().catch((e) => {
          console.warn('[RtaPage] output mutes could not be read:', e);
          return null;
        })
      : null;
  rtaFocus.registerRestore(MEASUREMENT_STATE_RESTORE, measurementStateRestore({ ...deps, muteSnapshot }));
  rtaFocus.enter(view);
}
