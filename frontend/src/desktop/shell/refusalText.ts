/** The text of a firmware refusal as the refusal dialog and the session page show it. */
import { getFamilyLights } from '@/sessions';

export interface RefusalLike {
  kind: string;
  required: string | null;
  message: string;
  firmware?: string;
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

/** `ownUsbNote`: add the note that an update needs the amplifier's own USB link. */
export function refusalText(refusal: RefusalLike, ownUsbNote: boolean, t: Translate): string {
  const fw = refusal.firmware ?? '';
  // The refusal comes from the firmware gate of the family that registers firmware limits.
  const floor = () => getFamilyLights().find((p) => p.firmware?.limits)?.firmware?.limits?.minVersion ?? '';
  if (refusal.kind === 'noApprovedFirmware') return t('launcher.probe.errNoApprovedFirmware', { fw, min: floor() });
  const text = t('session.fwUpdateRequired', { fw, required: refusal.required ?? floor() });
  return ownUsbNote ? `${text} ${t('launcher.probe.errUpdateNeedsOwnUsb')}` : text;
}

/** Whether the updater can help: a refusal other than "no approved firmware" on a serial link. */
export const updaterHelps = (refusal: RefusalLike | null, serialLink: boolean): boolean =>
  !!refusal && refusal.kind !== 'noApprovedFirmware' && serialLink;
