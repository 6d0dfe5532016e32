/**
 * The Bluetooth PIN prompt: the connect flow asks through window events and
 * the app shell's dialog answers. The check only spares an installer from
 * tuning a locked amplifier by mistake; it protects nothing, since the
 * stored PIN is read from the device and compared in this page.
 */

export const BLE_PIN_REQUEST_EVENT = 'zuno-ble-pin-request';
export const BLE_PIN_SUBMIT_EVENT = 'zuno-ble-pin-submit';
export const BLE_PIN_FAILED_EVENT = 'zuno-ble-pin-failed';

type EventHost = Pick<Window, 'addEventListener' | 'removeEventListener' | 'dispatchEvent'>;

const pageTarget = (): EventHost => window;

/** Asks for the PIN; resolves with the entered text (empty: cancelled). */
export function requestBlePin(target: EventHost = pageTarget()): Promise<string> {
  return new Promise((resolve) => {
    const onSubmit = (event: Event) => {
      target.removeEventListener(BLE_PIN_SUBMIT_EVENT, onSubmit);
      const detail = (event as CustomEvent<unknown>).detail;
      resolve(typeof detail === 'string' ? detail : '');
    };
    target.addEventListener(BLE_PIN_SUBMIT_EVENT, onSubmit);
    target.dispatchEvent(new CustomEvent(BLE_PIN_REQUEST_EVENT));
  });
}

/** Answers an open PIN request (the dialog's submit; an empty text cancels). */
export function submitBlePin(pin: string, target: EventHost = pageTarget()): void {
  target.dispatchEvent(new CustomEvent(BLE_PIN_SUBMIT_EVENT, { detail: pin }));
}

export interface BlePinController {
  getBlePIN?: () => Promise<{ enabled: boolean; pin: string }>;
}

export interface BlePinOptions {
  ask?: () => Promise<string>;
  target?: EventHost;
}

/** True when the link may be used: no PIN support or no PIN, the right PIN, or a failed read. */
export async function verifyBlePin(controller: BlePinController, options: BlePinOptions = {}): Promise<boolean> {
  if (typeof controller.getBlePIN !== 'function') return true;
  const target = options.target ?? pageTarget();
  const ask = options.ask ?? (() => requestBlePin(target));
  let setting: { enabled: boolean; pin: string };
  try {
    setting = await controller.getBlePIN();
  } catch (error) {
    console.warn('[DSP] BLE PIN check failed (firmware may not support it):', error);
    return true;
  }
  if (!setting.enabled) return true;
  console.log('[DSP] BLE PIN is enabled, requesting user verification...');
  for (;;) {
    const entered = await ask();
    if (!entered) {
      console.log('[DSP] BLE PIN cancelled by user');
      return false;
    }
    if (entered === setting.pin) {
      console.log('[DSP] BLE PIN verified');
      return true;
    }
    console.log('[DSP] BLE PIN mismatch — asking again');
    target.dispatchEvent(new CustomEvent(BLE_PIN_FAILED_EVENT));
  }
}
