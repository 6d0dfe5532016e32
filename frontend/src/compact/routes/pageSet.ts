/**
 * The pages the compact route table opens, by name. Each area's module under
 * compact/pages exports its components and compact/pages/index.ts gathers
 * them; the start pages (splash, launcher, connect, home) come with the
 * shell. A route whose page is not in the set renders nothing.
 */
import type { ComponentType } from 'react';

export interface CompactPageSet {
  splash?: ComponentType;
  home?: ComponentType;
  launcher?: ComponentType;
  connect?: ComponentType;
  /** /input-tuning */
  input?: ComponentType;
  /** /output-setting */
  output?: ComponentType;
  /** /manager-preset */
  presets?: ComponentType;
  /** /preferences */
  preferences?: ComponentType;
  rta?: ComponentType;
  /** /mcu-update */
  mcuUpdate?: ComponentType;
  /** /led1 */
  led?: ComponentType;
  wizard?: ComponentType;
  routing?: ComponentType;
  chain?: ComponentType;
  /** /bt */
  bluetooth?: ComponentType;
  /** /rc */
  remote?: ComponentType;
  displayUpdate?: ComponentType;
  sourceDetect?: ComponentType;
  /** /debug-log, only in developer mode */
  debugLog?: ComponentType;
}

export type CompactPageName = keyof CompactPageSet;
