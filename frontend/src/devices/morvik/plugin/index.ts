/** The Morvik family's plugin. */
import { registerFamilyPlugin } from '@/sessions';
import { morvikPlugin } from './plugin';

/** Registers the Morvik family with the shell. */
export function installMorvikFamily(): void {
  registerFamilyPlugin(morvikPlugin);
}

export { morvikPlugin, MORVIK_DEMO_DEVICES } from './plugin';
