/** The Quella family: its light part, registered at start; the rest loads when a Quella processor is opened. */
import { registerFamily } from '@/sessions';
import { quellaLight } from './light';

/** Registers the Quella family with the shell. */
export function installQuellaFamily(): void {
  registerFamily(quellaLight);
}

export { quellaLight } from './light';
