/** Loading this module registers the QZ family with the shell. */
import { registerFamilyPlugin } from '@/sessions/familyPlugins';
import { qzPlugin } from './qzPlugin';

export const registeredQzPlugin = registerFamilyPlugin(qzPlugin);
export { qzPlugin } from './qzPlugin';
export { QZ_DEMO_CARDS, type DemoDeviceCard } from './demoCards';
