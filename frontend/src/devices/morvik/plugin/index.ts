/** Loading this module registers the Morvik family with the shell. */
import { registerFamilyPlugin } from '@/sessions/familyPlugins';
import { morvikPlugin } from './plugin';

export const registeredMorvikPlugin = registerFamilyPlugin(morvikPlugin);
export { morvikPlugin, MORVIK_DEMO_DEVICES } from './plugin';
