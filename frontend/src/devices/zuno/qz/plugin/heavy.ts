/**
 * The QZ family's whole plugin with what it adds to the generic editors
 * (preset and backup codecs, the volume-EQ band extension), loaded when the
 * first QZ amplifier is opened.
 */
import { registerFamilyPlugin, type FamilyPlugin } from '@/sessions';
import { registerQzBackupCodec, registerQzPresetCodec } from '@/devices/zuno/qz/semantics/codecs';
import { qzBackupCodecV1, qzPresetCodecV1 } from '@/devices/zuno/qz/presets/codecs';
import { setQzBandExtensionFactory } from '@/devices/zuno/qz/semantics/surface';
import { createVolEqExtension } from '@/devices/zuno/qz/volEq/ui/extension';
import { qzPlugin } from './qzPlugin';

/** Installs the codecs and the EQ band extension; resolves the whole plugin. */
export function loadQzPlugin(): FamilyPlugin {
  registerQzPresetCodec(qzPresetCodecV1);
  registerQzBackupCodec(qzBackupCodecV1);
  setQzBandExtensionFactory((engine) => createVolEqExtension(engine));
  return qzPlugin;
}

/** Registers the whole QZ plugin at once (tests and harnesses that need it without waiting). */
export function installLoadedQzFamily(): FamilyPlugin {
  return registerFamilyPlugin(loadQzPlugin());
}
