/**
 * The Bluetooth PIN written when the PIN lock is turned off: the amplifier's
 * factory PIN unless the installer stored another one. It is a setting so that
 * it is not built into the program; it is never logged.
 */

export const BLE_DEFAULT_PIN_KEY = 'qz.bleDefaultPin';
export const FACTORY_BLE_PIN = '691204';

const SIX_DIGITS = /^\d{6}$/;

function pageStorage(): Pick<Storage, 'getItem'> | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The stored default PIN when it is six digits, else the factory PIN. */
export function defaultBlePin(storage: Pick<Storage, 'getItem'> | null = pageStorage()): string {
  let stored: string | null = null;
  try {
    stored = storage?.getItem(BLE_DEFAULT_PIN_KEY) ?? null;
  } catch {
    stored = null;
  }
  return stored !== null && SIX_DIGITS.test(stored) ? stored : FACTORY_BLE_PIN;
}

export const isBlePin = (pin: unknown): pin is string => typeof pin === 'string' && SIX_DIGITS.test(pin);
