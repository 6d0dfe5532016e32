/** The QZ engine of the window's endpoint (the family's shared engine when the endpoint has another family). */
import { DeviceFamily } from '@/catalog';
import { useFamilyEngine } from '@/sessions/familyHooks';
import type { FamilyEngine } from '@/sessions/familyPlugins';

export const useQzEngine = (): FamilyEngine => useFamilyEngine(DeviceFamily.QZ);
