/** Loading this module registers the Dravo family with the shell. */
import { registerFamilyPlugin } from '@/sessions/familyPlugins';
import { dravoPlugin } from './plugin';

export const registeredDravoPlugin = registerFamilyPlugin(dravoPlugin);
export { dravoPlugin, dravoPresetStore } from './plugin';
