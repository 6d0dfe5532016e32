/**
 * The measurement-protection profile of a channel: with which protective
 * crossover it is measured, which part of the measurement can be trusted,
 * and where the EQ may cut and boost. A profile that cannot be built says
 * why and blocks every EQ operation.
 */
import type { CrossoverFilter } from '@/dsp';
import type { HzWindow, ProtectionProfile } from './channelEq';
import { lowerSizeLimit, speakerClass } from './crossoverPlanner';
import { safeEqWindow, typeWindow } from './targetCurves';
import { protectiveCrossover, speakerRole } from './transitionAlignment';

export type StimulusKind = 'pink-noise' | 'sweep';

export interface ProtectionRequest {
  speakerType: string;
  stimulusKind: string;
  driverSizeId?: string | null;
  upperHandoff?: { speakerType?: string; driverSizeId?: string | null; minimumCrossoverHz?: number | null } | null;
  requestedMeasurementWindowHz?: Partial<HzWindow> | null;
  requestedCorrectionWindowHz?: Partial<HzWindow> | null;
}

const DIRECT_WOOFER_SIZES = ['10cm', '13cm', '16cm', '20cm'];
const DIRECT_CORRECTION_MAX_HZ = 3000;

function stimulusOf(kind: StimulusKind) {
  return kind === 'pink-noise'
    ? {
        kind,
        signalType: 'full-range-pink-noise',
        bandHz: { minHz: 20, maxHz: 20000 },
        bandLimited: false,
        generatorGuard: { factor: 1, highPassHz: 20, lowPassHz: 20000, highFrequencyBoundary: 'full-range' },
        signalConfig: { type: 'pink_noise', high_pass_freq: 20, low_pass_freq: 20000 },
        maxLevelDbfs: 0,
      }
    : {
        kind,
        signalType: 'logarithmic-sweep',
        bandHz: { minHz: 20, maxHz: 20000 },
        startHz: 20,
        endHz: 20000,
        bandLimited: false,
        maxLevelDbfs: 0,
      };
}

const validWindow = (w: Partial<HzWindow> | null | undefined): w is HzWindow =>
  !!w &&
  Number.isFinite(w.minHz) &&
  Number.isFinite(w.maxHz) &&
  (w.minHz as number) > 0 &&
  (w.minHz as number) < (w.maxHz as number);

const intersect = (a: HzWindow, b: HzWindow | null | undefined): HzWindow | null => {
  const w = b ? { minHz: Math.max(a.minHz, b.minHz), maxHz: Math.min(a.maxHz, b.maxHz) } : a;
  return w.maxHz > w.minHz ? w : null;
};

function notReady(reason: string, speakerType: string, stimulusKind: string): ProtectionProfile {
  return {
    version: 4,
    ready: false,
    reason,
    speaker: { type: speakerType, baseType: null },
    crossoverLayers: { tuning: { policy: 'bypassed-during-measurement' }, protection: null },
    stimulus: stimulusKind === 'pink-noise' || stimulusKind === 'sweep' ? stimulusOf(stimulusKind) : null,
    measurementWindowHz: null,
    trustedCorrectionWindowHz: null,
    trustedBoostWindowHz: null,
    eqPolicy: { boost: 'blocked', cut: 'blocked', outsideTrustedCorrectionWindow: 'blocked' },
    clamping: null,
  };
}

const isActive = (f: CrossoverFilter) => !f.bypass && f.slope > 0 && f.freq > 0;

/** The protection profile of a channel (immutable), or a not-ready profile with its reason. */
export function buildProtectionProfile(request: ProtectionRequest): Readonly<ProtectionProfile> {
  const { speakerType, stimulusKind } = request;
  const fail = (reason: string) => Object.freeze(notReady(reason, speakerType, stimulusKind));
  const role = typeof speakerType === 'string' ? speakerRole(speakerType) : 'NotConnected';
  if (role === 'NotConnected') return fail('unknown-speaker-type');
  if (stimulusKind !== 'pink-noise' && stimulusKind !== 'sweep') return fail('unsupported-stimulus');
  const handoffType = request.upperHandoff?.speakerType ?? '';
  const direct = speakerClass(speakerType) === 'woofer' && speakerClass(handoffType) === 'tweeter';
  if (direct && !DIRECT_WOOFER_SIZES.includes(request.driverSizeId ?? ''))
    return fail('direct-two-way-woofer-size-required');
  const reqMeasure = request.requestedMeasurementWindowHz;
  const reqCorrect = request.requestedCorrectionWindowHz;
  if (reqMeasure && !validWindow(reqMeasure)) return fail('invalid-measurement-window');
  if (reqCorrect && !validWindow(reqCorrect)) return fail('invalid-correction-window');

  const band = typeWindow(speakerType);
  const safe = safeEqWindow(speakerType);
  if (!safe.valid) return fail('missing-safe-measurement-window');
  let directMeasureMax = 0;
  let correctionSafe: HzWindow = { minHz: safe.fMin, maxHz: safe.fMax };
  let tweeterMin: number | null = null;
  if (direct) {
    tweeterMin =
      request.upperHandoff?.minimumCrossoverHz ??
      lowerSizeLimit(handoffType, request.upperHandoff?.driverSizeId) ??
      2500;
    directMeasureMax = Math.max(3400, Math.ceil(tweeterMin * 1.35 - 1e-9));
    correctionSafe = { minHz: safe.fMin, maxHz: Math.max(safe.fMin + 1, DIRECT_CORRECTION_MAX_HZ) };
  }
  const declared = lowerSizeLimit(speakerType, request.driverSizeId);
  const protection = protectiveCrossover(speakerType, request.driverSizeId);
  const b = isActive(protection.hpf) ? protection.hpf.freq : (declared ?? safe.fMin);
  const y = declared !== null ? Math.min(safe.fMin, declared) : safe.fMin;
  const measurementSafe = { minHz: Math.max(y, b), maxHz: Math.max(safe.fMax, directMeasureMax) };
  const measurement = intersect(measurementSafe, validWindow(reqMeasure) ? reqMeasure : null);
  if (!measurement) return fail('measurement-window-outside-safe-band');
  const correctionWanted = { minHz: band.lo, maxHz: Math.max(band.hi, direct ? DIRECT_CORRECTION_MAX_HZ : 0) };
  const correctionInMeasurement = intersect(correctionWanted, measurement);
  const correction = correctionInMeasurement
    ? intersect(correctionInMeasurement, validWindow(reqCorrect) ? reqCorrect : null)
    : null;
  if (!correction) return fail('correction-window-outside-trusted-band');
  const boost = intersect(correctionSafe, correction);
  return Object.freeze({
    version: 4,
    ready: true,
    speaker: {
      type: speakerType,
      baseType: role,
      driverSizeId: request.driverSizeId ?? null,
      upperHandoff: direct
        ? {
            speakerType: handoffType,
            driverSizeId: request.upperHandoff?.driverSizeId ?? null,
            minimumCrossoverHz: tweeterMin,
          }
        : null,
      measurementBandProfile: direct ? 'direct-woofer-to-tweeter' : 'natural-passband',
      declaredMinimumCrossoverHz: declared,
    },
    crossoverLayers: {
      tuning: { policy: 'bypassed-during-measurement' },
      protection: {
        policy: 'required-during-measurement',
        source: 'dsp/measurementProtection',
        hpf: protection.hpf,
        lpf: protection.lpf,
      },
    },
    stimulus: stimulusOf(stimulusKind),
    measurementWindowHz: measurement,
    trustedCorrectionWindowHz: correction,
    trustedBoostWindowHz: boost,
    eqPolicy: {
      boost: 'trusted-boost-window-only',
      cut: 'trusted-correction-window-only',
      outsideTrustedCorrectionWindow: 'blocked',
    },
    clamping: {
      measurement: { requested: reqMeasure ?? null, safe: measurementSafe, applied: measurement },
      correction: { requested: reqCorrect ?? null, safe: correctionWanted, applied: correction },
    },
  });
}

export interface EqPermission {
  allowed: boolean;
  reason: string | null;
  operation: 'boost' | 'cut' | 'neutral';
}

/** Whether the EQ may cut or boost at a frequency under a profile, and why not. */
export function eqPermission(
  profile: ProtectionProfile | null | undefined,
  request: { frequencyHz: number; gainDb: number },
): EqPermission {
  const g = request.gainDb;
  const operation: EqPermission['operation'] = g > 0 ? 'boost' : g < 0 ? 'cut' : 'neutral';
  if (!profile?.ready) return { allowed: false, reason: 'measurement-protection-not-ready', operation };
  if (!Number.isFinite(request.frequencyHz) || !Number.isFinite(g))
    return { allowed: false, reason: 'invalid-eq-request', operation };
  const window = validWindow(profile.equalizationWindowHz ?? undefined)
    ? (profile.equalizationWindowHz as HzWindow)
    : validWindow(profile.trustedCorrectionWindowHz ?? undefined)
      ? (profile.trustedCorrectionWindowHz as HzWindow)
      : null;
  const f = request.frequencyHz;
  if (!window || f < window.minHz || f > window.maxHz)
    return { allowed: false, reason: 'outside-trusted-correction-window', operation };
  const boost = profile.trustedBoostWindowHz;
  if (operation === 'boost' && (!validWindow(boost ?? undefined) || f < boost!.minHz || f > boost!.maxHz))
    return { allowed: false, reason: 'outside-trusted-boost-window', operation };
  return { allowed: true, reason: null, operation };
}
