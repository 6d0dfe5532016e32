/** The Dravo family's plugin. */
import { registerFamilyPlugin } from '@/sessions';
import { dravoPlugin } from './plugin';

/** Registers the Dravo family with the shell. */
export function installDravoFamily(): void {
  registerFamilyPlugin(dravoPlugin);
}

export { dravoPlugin, dravoPresetStore } from './plugin';
