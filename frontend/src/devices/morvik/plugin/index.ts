/** The Morvik family: its light part, registered at start; the rest loads when a Morvik amplifier is opened. */
import { registerFamily } from '@/sessions';
import { morvikLight } from './light';

/** Registers the Morvik family with the shell. */
export function installMorvikFamily(): void {
  registerFamily(morvikLight);
}

export { morvikLight, MORVIK_DEMO_DEVICES } from './light';
