/**
 * Input and output levels of a Quella processor. While any view is attached
 * the device's gain detection is on and both level lists are polled — never
 * two polls at once, through the background lane, and skipped while a user
 * write is waiting, so polling never delays a write. Over Bluetooth LE,
 * where every exchange costs at least 150 ms, the polls are farther apart.
 */
import type { MeterKind, MeterModel, MeterScope } from '@/models';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { QuellaCommands as C } from '@/devices/quella/protocol/commands';

export const QUELLA_METER_POLL_MS = 150;
export const QUELLA_METER_POLL_BLE_MS = 1000;
export const QUELLA_METER_UNKNOWN_DB = -120;

export interface MeterTimers {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const realTimers: MeterTimers = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

export function meterPollInterval(linkKind: string | null): number {
  return linkKind === 'host-ble' ? QUELLA_METER_POLL_BLE_MS : QUELLA_METER_POLL_MS;
}

export function createQuellaMeterModel(
  engine: QuellaDSP,
  timers: MeterTimers = realTimers,
): MeterModel & { readonly polling: boolean } {
  let consumers = 0;
  let timer: unknown = null;
  let inFlight = false;

  const poll = async () => {
    if (inFlight || engine.pendingWrites > 0 || !engine.getSession()) return;
    inFlight = true;
    try {
      await engine.read(C.getInputDetectGain(), { lane: 'background' });
      await engine.read(C.getOutputDetectGain(), { lane: 'background' });
    } catch (error) {
      console.warn('[Quella meters] poll failed:', error);
    } finally {
      inFlight = false;
    }
  };

  const start = () => {
    engine
      .write(C.setGainDetectEnable(true))
      .catch((error: unknown) => console.warn('[Quella meters] setGainDetectEnable?1 failed:', error));
    timer = timers.setInterval(() => void poll(), meterPollInterval(engine.linkKind));
  };

  const stop = () => {
    if (timer !== null) timers.clearInterval(timer);
    timer = null;
    if (engine.getSession()) {
      engine
        .write(C.setGainDetectEnable(false))
        .catch((error: unknown) => console.warn('[Quella meters] setGainDetectEnable?0 failed:', error));
    }
  };

  return {
    get availableKinds(): readonly MeterKind[] {
      return engine.caps()?.hasMeters ? ['input', 'output'] : [];
    },
    get polling() {
      return timer !== null;
    },
    getDb(scope: MeterScope): number {
      const list = engine.deviceState()?.meters[scope.kind] ?? [];
      const v = list[scope.channel];
      return typeof v === 'number' && Number.isFinite(v) ? v : QUELLA_METER_UNKNOWN_DB;
    },
    attach(_kind: MeterKind) {
      if (!engine.caps()?.hasMeters) return () => undefined;
      consumers++;
      if (consumers === 1) start();
      let released = false;
      return () => {
        if (released) return;
        released = true;
        consumers--;
        if (consumers === 0) stop();
      };
    },
    subscribe(_scope: MeterScope, listener: () => void) {
      return engine.on('stateLoaded', listener);
    },
  };
}
