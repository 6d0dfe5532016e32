import { DeviceFamily, getFamilyDescriptor } from '@/catalog';

/** Null when the amp's QZ protocol revision is one this app implements (or unknown), else the refusal. */
export function checkQzProtocolRevision(revision?: number | null): string | null {
  if (revision === undefined || revision === null) return null;
  const versions = getFamilyDescriptor(DeviceFamily.QZ).protocolVersions;
  if (versions.includes(revision)) return null;
  return (
    `The amp speaks QZ protocol revision v${revision}, but this app implements ` +
    `${versions.map((v) => `v${v}`).join(', ')}. ` +
    "Update the app (or the amp's firmware) before connecting — no settings were written."
  );
}
