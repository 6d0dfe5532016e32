/** The QZ family: its plugin, the preset and backup codecs, and the EQ band extension (the volume EQ). */
import { registerFamilyPlugin } from '@/sessions';
import { qzPlugin } from './qzPlugin';
import { registerQzBackupCodec, registerQzPresetCodec } from '@/devices/zuno/qz/semantics/codecs';
import { qzBackupCodecV1, qzPresetCodecV1 } from '@/devices/zuno/qz/presets/codecs';
import { setQzBandExtensionFactory } from '@/devices/zuno/qz/semantics/surface';
import { createVolEqExtension } from '@/devices/zuno/qz/volEq/ui/extension';

/** Registers the QZ family with the shell, then its codecs and its EQ band extension. */
export function installQzFamily(): void {
  registerFamilyPlugin(qzPlugin);
  registerQzPresetCodec(qzPresetCodecV1);
  registerQzBackupCodec(qzBackupCodecV1);
  setQzBandExtensionFactory((engine) => createVolEqExtension(engine));
}

export { qzPlugin } from './qzPlugin';
export { QZ_DEMO_CARDS, type DemoDeviceCard } from './demoCards';
