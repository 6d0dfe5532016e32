/** The Quella family's plugin. */
import { registerFamilyPlugin } from '@/sessions';
import { quellaPlugin } from './plugin';

/** Registers the Quella family with the shell. */
export function installQuellaFamily(): void {
  registerFamilyPlugin(quellaPlugin);
}

export { quellaPlugin } from './plugin';
