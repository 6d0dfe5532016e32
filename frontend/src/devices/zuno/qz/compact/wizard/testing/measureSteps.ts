/** The wizard context, drafts, noise host and fake USB audio the measurement step tests run with. */
import { DeviceModel, InputType } from '@/catalog';
import { createFakeNative, UsbAudioStream, type FakeNative } from '@/compact';
import type { CalibrationNoiseHost } from '@/sessions';
import { emptyDraft, setAnalogType, setInputLabel, setInputMode, type DraftContext, type WizardDraft } from '../draft';
import { QZ_USB_AUDIO_NAMES } from '../usbAudio';

export const measureCtx: DraftContext = {
  model: DeviceModel.QZ_GRAND,
  outCount: 12,
  inCount: 12,
  analogCount: 10,
  role: 'standalone',
  reserved: new Set(),
  bridgePairs: [0, 2, 4, 6, 8],
  inputs: Array.from({ length: 10 }, (_, index) => ({ index, inputType: InputType.Analog as string })),
  busInputs: [],
};

/** A high-level analog draft with the given input labels, levels set automatically. */
export function analogDraft(labels: string[]): WizardDraft {
  let d = setAnalogType(setInputMode(emptyDraft(measureCtx, []), 'analog'), 'high-level');
  labels.forEach((l, i) => (d = setInputLabel(d, measureCtx, i, l)));
  return { ...d, sensitivityMode: 'automatic' };
}

/** The head unit plays by hand: nothing to mute or release. */
export const manualLoopHost: CalibrationNoiseHost = {
  mode: 'manual',
  muteSpeakers: async () => undefined,
  releaseSpeakers: async () => undefined,
  setStopper: () => undefined,
};

/** The fake Android shell with the amplifier's USB audio input listed, and a capture stream over it. */
export function fakeUsbAudio(rate = 48000): { fake: FakeNative; stream: UsbAudioStream } {
  const fake = createFakeNative('android');
  fake.usbAudioInputs = [{ id: 5, productName: 'ZUNO QZ Grand', channelCounts: [2], sampleRates: [rate] }];
  const stream = new UsbAudioStream({ nameHints: QZ_USB_AUDIO_NAMES, log: { info: () => {}, warn: () => {} } });
  return { fake, stream };
}
