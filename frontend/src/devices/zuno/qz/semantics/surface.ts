/** Firmware flow, measurement surface and the band extension seam of the QZ family. */
import type { EqBandExtension, FirmwareFlashModel, MeasurementSurface } from '@/models';
import type { QzEngine } from './common';

export function createFirmwareFlashModel(): FirmwareFlashModel {
  return { supports: () => true, flowName: () => 'xmodem' };
}

export const QZ_MEASUREMENT_SURFACE: MeasurementSurface = Object.freeze({
  level: 'guided',
  outputEqSlots: 30,
  eqGainRange: Object.freeze({ minDb: -24, maxDb: 12 }),
  maxDelaySamples: 1300,
  sampleRate: 96000,
  providesSpeakerTypes: true,
  supportsPolarity: true,
  supportsOutputLevel: true,
  supportsMute: true,
  supportsProcessingBypass: true,
  supportsStrictMute: true,
  supportsBuiltInMic: true,
  supportsDigitalSourcePin: true,
  supportsBackup: true,
  outputLabelsAreCodes: true,
});

/** Attaches the read-only, non-enumerable `measurement` surface to the engine and returns the engine. */
export function createMeasurementTarget(engine: QzEngine): QzEngine & { readonly measurement: MeasurementSurface } {
  if (!Object.prototype.hasOwnProperty.call(engine, 'measurement')) {
    Object.defineProperty(engine, 'measurement', {
      value: QZ_MEASUREMENT_SURFACE,
      enumerable: false,
      writable: false,
      configurable: false,
    });
  }
  return engine as QzEngine & { readonly measurement: MeasurementSurface };
}

type ExtensionFactory = (engine: QzEngine) => EqBandExtension;

let extensionFactory: ExtensionFactory | null = null;

/** The volume-reactive EQ registers its band extension here. */
export function setQzBandExtensionFactory(factory: ExtensionFactory | null): void {
  extensionFactory = factory;
}

const NO_EXTENSION: EqBandExtension = Object.freeze({ enabled: false, getBandMarker: () => null });

/** The family's band extension, or a disabled one while none is registered. */
export function createEqBandExtension(engine: QzEngine): EqBandExtension {
  return extensionFactory ? extensionFactory(engine) : NO_EXTENSION;
}
