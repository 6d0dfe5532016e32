/**
 * The device families of this build, put together in this order: each
 * family's plugin with what it adds to the generic editors (codecs, EQ
 * extensions). It is the only place that names them; nothing registers
 * itself on import.
 */
import { installQzFamily } from '@/devices/zuno/qz/plugin';
import { installDravoFamily } from '@/devices/dravo/plugin';
import { installQuellaFamily } from '@/devices/quella/plugin';
import { installMorvikFamily } from '@/devices/morvik/plugin';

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
