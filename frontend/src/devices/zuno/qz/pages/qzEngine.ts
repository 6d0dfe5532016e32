/** The QZ engine of the window's endpoint (the family's shared engine when the endpoint has another family). */
import { DeviceFamily } from '@/catalog';
import { useFamilyEngine } from '@/sessions';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';

/** The QZ engine (the QZ family's shared engine is always there once the family is registered). */
export const useQzEngine = (): DSP => useFamilyEngine(DeviceFamily.QZ) as DSP;
