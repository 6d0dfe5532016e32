/**
 * The protocol suite as one case of the hardware stress suite, and the
 * protocol session behind a QZ controller.
 */
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import type { StressContext } from '@/devices/zuno/qz/service/stress/checks';
import { QZ_PROTOCOL_TESTS } from './catalogue';
import { clearActiveSlotNumbers, type ProtocolSession } from './helpers';
import { runProtocolSuite } from './suite';
import { lineError, runError, runText } from '@/devices/zuno/qz/service/runText';

/** The session the controller speaks through, or a failure "no protocol session". */
export function sessionOf(controller: QzEngineController): ProtocolSession {
  const session = (controller as { protocol?: ProtocolSession }).protocol;
  if (!session) throw runError('noProtocolSession', {}, 'no protocol session');
  return session;
}

/** Runs all tests once; resolves with the number that passed, fails with the suite's verdict. */
export async function stressProtocolSweep(ctx: StressContext): Promise<number> {
  clearActiveSlotNumbers();
  try {
    const controller = ctx.getController();
    const outcome = await runProtocolSuite({
      controller,
      proto: sessionOf(controller),
      tests: QZ_PROTOCOL_TESTS,
      log: ctx.log,
      signal: ctx.signal,
      onProgress: (_r, done, total) => ctx.onProgress(runText('stress.sweepProgress', { done, total })),
    });
    if (outcome.failure) throw lineError(outcome.failure);
    return outcome.reports.reduce((n, r) => n + r.tests.filter((t) => t.passed).length, 0);
  } finally {
    clearActiveSlotNumbers();
  }
}
