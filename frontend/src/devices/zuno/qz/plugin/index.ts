/**
 * The QZ family: its light part, registered at start; the rest (engine,
 * codecs, EQ band extension) loads when a QZ amplifier is opened.
 */
import { registerFamily } from '@/sessions';
import { qzLight } from './light';

/** Registers the QZ family with the shell. */
export function installQzFamily(): void {
  registerFamily(qzLight);
}

export { qzLight } from './light';
export { QZ_DEMO_CARDS, type DemoDeviceCard } from './demoCards';
