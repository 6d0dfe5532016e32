/** What choosing a preset memory does: nothing, ask about unsaved changes, or select (with the setup wizard for an empty slot). */

export interface SwitchInput {
  target: number;
  active: number | null;
  /** Unsaved changes (chain-global: on any engine). */
  dirty: boolean;
  chainGlobal: boolean;
  targetFilled: boolean;
}

export type SwitchPlan = { kind: 'none' } | { kind: 'guard' } | { kind: 'select'; wizard: boolean };

export function planPresetSwitch(input: SwitchInput): SwitchPlan {
  if (input.target === input.active) return { kind: 'none' };
  if (input.dirty) return { kind: 'guard' };
  return { kind: 'select', wizard: !input.targetFilled && !input.chainGlobal };
}

/** After SAVE or DISCARD in the guard: the wizard opens for an empty target outside chain-global mode. */
export const wizardAfterGuard = (input: SwitchInput): boolean => !input.targetFilled && !input.chainGlobal;
