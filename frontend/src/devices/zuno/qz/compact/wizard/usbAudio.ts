/** The USB audio capture of a QZ amplifier on the USB cable: one stream for the whole app. */
import { UsbAudioStream } from '@/compact';

/** Lower-case parts of the product names a QZ amplifier's USB audio input carries. */
export const QZ_USB_AUDIO_NAMES = ['zuno', 'qz-grand', 'qz-compact', 'qz_grand', 'qz_compact'] as const;

export const qzUsbAudio = new UsbAudioStream({ nameHints: QZ_USB_AUDIO_NAMES });
