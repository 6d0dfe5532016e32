/** Texts of the QZ editing models: input position labels, device highlights and speaker-group names of the compact UI. */
import { defineTexts } from '@/i18n/table';

/** The key groups of this table, listed in the manifest ("inputLabel.rureri" joins the input label group there). */
export const QZ_MODEL_TEXT_KEY_GROUPS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  'deviceInfo.highlight': ['spdif', 'usbAudio', 'bt', 'bridgeable'],
  'mobile.led': [
    'groupFront',
    'groupRear',
    'groupSub',
    'groupFrontLeft',
    'groupFrontRight',
    'groupRearLeft',
    'groupRearRight',
    'groupRureri',
    'groupSubFront',
    'groupSubRear',
    'groupSubMono',
  ],
});

export default defineTexts({
  en: {
    'inputLabel.rureri': 'RURERI',
    'deviceInfo.highlight.spdif': 'S/PDIF input',
    'deviceInfo.highlight.usbAudio': 'USB audio',
    'deviceInfo.highlight.bt': 'Bluetooth',
    'deviceInfo.highlight.bridgeable': 'Bridgeable outputs',
    'mobile.led.groupFront': 'Front',
    'mobile.led.groupRear': 'Rear',
    'mobile.led.groupSub': 'Sub',
    'mobile.led.groupFrontLeft': 'Front left',
    'mobile.led.groupFrontRight': 'Front right',
    'mobile.led.groupRearLeft': 'Rear left',
    'mobile.led.groupRearRight': 'Rear right',
    'mobile.led.groupRureri': 'Rureri',
    'mobile.led.groupSubFront': 'Sub front',
    'mobile.led.groupSubRear': 'Sub rear',
    'mobile.led.groupSubMono': 'Sub mono',
  },
  de: {
    'inputLabel.rureri': 'RURERI',
    'deviceInfo.highlight.spdif': 'S/PDIF-Eingang',
    'deviceInfo.highlight.usbAudio': 'USB-Audio',
    'deviceInfo.highlight.bt': 'Bluetooth',
    'deviceInfo.highlight.bridgeable': 'Brückbare Ausgänge',
    'mobile.led.groupFront': 'Vorne',
    'mobile.led.groupRear': 'Hinten',
    'mobile.led.groupSub': 'Sub',
    'mobile.led.groupFrontLeft': 'Vorne links',
    'mobile.led.groupFrontRight': 'Vorne rechts',
    'mobile.led.groupRearLeft': 'Hinten links',
    'mobile.led.groupRearRight': 'Hinten rechts',
    'mobile.led.groupRureri': 'Rureri',
    'mobile.led.groupSubFront': 'Sub vorne',
    'mobile.led.groupSubRear': 'Sub hinten',
    'mobile.led.groupSubMono': 'Sub mono',
  },
});
