/**
 * The device families of this build, put together in this order: each
 * family's plugin with what it adds to the generic editors (codecs, EQ
 * extensions). It is the only place that names them; nothing registers
 * itself on import.
 */
import { installDravoFamily, installMorvikFamily, installQuellaFamily, installQzFamily } from '@/devices';

let composed = false;

/** Registers every family once (the desktop shell and tests call it before they render). */
export function composeFamilies(): void {
  if (composed) return;
  composed = true;
  installQzFamily();
  installDravoFamily();
  installQuellaFamily();
  installMorvikFamily();
}
