/** Loading this module registers the Quella family with the shell. */
import { registerFamilyPlugin } from '@/sessions/familyPlugins';
import { quellaPlugin } from './plugin';

export const registeredQuellaPlugin = registerFamilyPlugin(quellaPlugin);
export { quellaPlugin } from './plugin';
