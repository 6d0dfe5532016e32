/** The Dravo family: its light part, registered at start; the rest loads when a Dravo device is opened. */
import { registerFamily } from '@/sessions';
import { dravoLight } from './light';

/** Registers the Dravo family with the shell. */
export function installDravoFamily(): void {
  registerFamily(dravoLight);
}

export { dravoLight, DRAVO_DEMO_CARDS } from './light';
