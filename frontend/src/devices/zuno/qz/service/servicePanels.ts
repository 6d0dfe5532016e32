/**
 * The QZ live tests as the generic debug pages show them: the stress suite
 * as the panel of the "stress" hardware-test profile, the integrity test as
 * a page of the debug console. Both load when first shown.
 */
import { lazy } from 'react';
import type { FamilyHardwareTests } from '@/sessions';

export const StressSuitePanel = lazy(async () => ({
  default: (await import('./LiveTestPages')).QzHardwareStressSuite,
}));

export const BackupRestoreToolPage = lazy(async () => ({
  default: (await import('./LiveTestPages')).BackupRestoreIntegrityTest,
}));

export const ProtocolSuiteToolPage = lazy(() => import('./protocol/ProtocolSuitePage'));

export const FactoryTestToolPage = lazy(() => import('./factory/FactoryTestPage'));

/** The family's test registry with the stress suite embedded in its "stress" profile. */
export function withStressPanel<T extends FamilyHardwareTests>(entry: T): T {
  return {
    ...entry,
    profiles: entry.profiles.map((p) => (p.id === 'stress' ? { ...p, panel: StressSuitePanel } : p)),
  };
}
