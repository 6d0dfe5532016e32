/** Loading this module registers the QZ family with the shell. */
import { registerFamilyPlugin } from '@/sessions/familyPlugins';
import { qzPlugin } from './qzPlugin';
import { registerQzBackupCodec, registerQzPresetCodec } from '@/devices/zuno/qz/semantics/codecs';
import { qzBackupCodecV1, qzPresetCodecV1 } from '@/devices/zuno/qz/presets/codecs';

export const registeredQzPlugin = registerFamilyPlugin(qzPlugin);
registerQzPresetCodec(qzPresetCodecV1);
registerQzBackupCodec(qzBackupCodecV1);
export { qzPlugin } from './qzPlugin';
export { QZ_DEMO_CARDS, type DemoDeviceCard } from './demoCards';
