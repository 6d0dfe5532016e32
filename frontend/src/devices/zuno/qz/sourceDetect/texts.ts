/** Text keys of the source-detect pages: the source names and the sensitivity words. */
import type { SensitivityLevel, SOURCE_KEYS } from './codec';

export const SOURCE_TEXT_KEYS: Record<(typeof SOURCE_KEYS)[number], string> = {
  bluetooth: 'sourceDetect.sourceBT',
  usb: 'sourceDetect.sourceUSB',
  spdif: 'sourceDetect.sourceSPDIF',
  a2b: 'sourceDetect.sourceA2B',
};

export const SENSITIVITY_TEXT_KEYS: Record<SensitivityLevel, string> = {
  veryHigh: 'sourceDetect.sensVeryHigh',
  high: 'sourceDetect.sensHigh',
  normal: 'sourceDetect.sensNormal',
  low: 'sourceDetect.sensLow',
  veryLow: 'sourceDetect.sensVeryLow',
};
