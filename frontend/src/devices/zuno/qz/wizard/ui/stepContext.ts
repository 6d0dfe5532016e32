/** What every wizard step gets from the shell: the collected values, their setters and the navigation hooks. */
import type { ComponentType } from 'react';
import type { DeviceModel, SpeakerType } from '@/catalog';
import type { A2bChainInfo, A2bMode, ConvertedTree, RoleLock, SpeakerChannel } from '../catalogues';
import type { WizardConfig, WizardStepId } from '../steps';

export interface DeviceFacts {
  model: DeviceModel;
  modelName: string;
  serialNumber: number;
  firmware: string;
  visibleOutputs: number;
  visibleAnalogInputs: number;
  modelAnalogInputs: number;
  inputs: ReadonlyArray<{ index: number; inputType: string; label: string }>;
  outputLabels: readonly string[];
  a2bBusOutputs: readonly number[];
  a2bBusInputs: readonly number[];
}

export interface StepProps {
  config: WizardConfig;
  update(patch: Partial<WizardConfig>): void;
  onNext(): void;
  onBack(): void;
  onSkip(): void;
  onSkipStage(): void;
  setCanGoNext(allowed: boolean): void;
  /** A protected NEXT action: false (or a throw) keeps the wizard on the step. */
  setNextAction(action: (() => Promise<boolean> | boolean) | null): void;
  setBackAction(action: (() => void) | null): void;
  setShowBack(shown: boolean): void;
  setTitle(title: readonly [string, string] | null): void;
  setMeasurementLocked(locked: boolean): void;
  onCableTreeSelect(tree: ConvertedTree): void;
  onPresetSelect(channels: SpeakerChannel[] | null): void;
  a2bMode: A2bMode;
  setA2BMode(mode: A2bMode): void;
  liveRole: A2bMode;
  roleLock: RoleLock | null;
  chain: A2bChainInfo;
  editMode: boolean;
  device: DeviceFacts;
  initialSpeakerTypes: readonly SpeakerType[];
}

export type WizardStepComponent = ComponentType<StepProps>;

const measurementSteps = new Map<WizardStepId, WizardStepComponent>();
const listeners = new Set<() => void>();

/**
 * The measurement steps (input level, input EQ, input time) come from the
 * input measurement tools; a step that nobody registered is left out of the
 * wizard rather than shown empty.
 */
export function registerWizardMeasurementStep(
  id: 'sensitivity' | 'linearization' | 'delay',
  component: WizardStepComponent,
): () => void {
  measurementSteps.set(id, component);
  for (const l of [...listeners]) l();
  return () => {
    if (measurementSteps.get(id) === component) measurementSteps.delete(id);
    for (const l of [...listeners]) l();
  };
}

export const wizardMeasurementStep = (id: WizardStepId): WizardStepComponent | null => measurementSteps.get(id) ?? null;

export function unavailableMeasurementSteps(): Set<WizardStepId> {
  return new Set((['sensitivity', 'linearization', 'delay'] as const).filter((id) => !measurementSteps.has(id)));
}

export function subscribeWizardSteps(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
