/**
 * The protocol test suite as a step of the factory fixture: the step runs
 * the given tests on every node of the unit, keeps the reports in the run
 * state and fails with the suite's verdict.
 */
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import type { FactoryStep } from '@/devices/zuno/qz/service/factory/fixture';
import type { ProtocolTest } from './helpers';
import { QZ_NON_DESTRUCTIVE_TESTS, QZ_PROTOCOL_TESTS } from './catalogue';
import { runProtocolSuite, type NodeReport, type PresetGuard } from './suite';
import { protocolPresetGuard } from './presetGuard';
import { sessionOf } from './sweep';
import { lineError, runError } from '@/devices/zuno/qz/service/runText';

export interface ProtocolSuiteStep extends FactoryStep {
  tests: readonly ProtocolTest[];
  presetGuard?: PresetGuard;
}

/**
 * A step that runs `tests`; `text` names its texts (`app.serviceConsole.step.<text>.name` and
 * `.description`, the note with the test counts as `values`).
 */
export function makeProtocolSuiteStep(
  id: string,
  text: string,
  values: Readonly<Record<string, number>>,
  tests: readonly ProtocolTest[],
  presetGuard?: PresetGuard,
): ProtocolSuiteStep {
  return {
    id,
    nameKey: `app.serviceConsole.step.${text}.name`,
    descriptionKey: `app.serviceConsole.step.${text}.description`,
    descriptionValues: values,
    category: 'test',
    tests,
    ...(presetGuard ? { presetGuard } : {}),
    async run(ctx) {
      const controller = (ctx.state.controller as QzEngineController | undefined) ?? ctx.getController();
      if (!controller) throw runError('notConnected', {}, 'not connected');
      const results: NodeReport[] = [];
      ctx.state.testResults = results;
      const outcome = await runProtocolSuite({
        controller,
        proto: sessionOf(controller),
        tests,
        log: ctx.log,
        signal: ctx.signal,
        presetGuard,
        onProgress: (reports) => results.splice(0, results.length, ...reports),
      });
      if (presetGuard) ctx.state.presetGuard = outcome.presetGuard;
      if (outcome.failure) throw lineError(outcome.failure);
    },
  };
}

const total = QZ_PROTOCOL_TESTS.length;

export const protocolTestsStep = makeProtocolSuiteStep('protocol-tests', 'protocolTests', { total }, QZ_PROTOCOL_TESTS);

export const protocolTestsA2bStep = makeProtocolSuiteStep(
  'protocol-tests-a2b',
  'protocolTestsA2b',
  { total },
  QZ_PROTOCOL_TESTS,
  protocolPresetGuard,
);

export const protocolTestsNonDestructiveStep = makeProtocolSuiteStep(
  'protocol-tests-non-destructive',
  'protocolTestsLive',
  { count: QZ_NON_DESTRUCTIVE_TESTS.length, total },
  QZ_NON_DESTRUCTIVE_TESTS,
);
