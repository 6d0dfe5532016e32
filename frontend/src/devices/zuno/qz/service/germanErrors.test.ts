/**
 * The failures, prompts and log lines of the QZ service tools and of the
 * remote-control panel link reach a German user in German: each failure
 * carries its text key and values (nested causes included) and keeps its
 * English message for the log and for the checks that read it.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { failureOf } from '@/testing';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { NorSectionId, NorStatus } from '@/devices/zuno/qz/protocol/constants';
import { logoStopTexts } from '@/devices/zuno/qz/remote/bootLogo';
import { NoPanelError, runLogoUpload } from '@/devices/zuno/qz/remote/logoUpload';
import {
  norStatusValue,
  parseNorInfo,
  RcNorError,
  RcPanelClient,
  RcRequestTimeoutError,
} from '@/devices/zuno/qz/remote/rcClient';
import { runUnit, writeCmpaStep, type FactoryIo, type StepContext, type UserPrompt } from './factory/fixture';
import { restoreWithRetry } from './protocol/helpers';
import { runProtocolSuite } from './protocol/suite';
import { sessionOf } from './protocol/sweep';
import { requireController } from './liveLink';
import { equal, near } from './stress/checks';
import { destructiveLine, runLineText, testNameLine, type RunLine } from './runText';
import { QZ_PROTOCOL_TESTS } from './protocol/catalogue';

const noLink = { sendRaw: async () => undefined, onRawFrameByCmdHi: () => () => undefined };

/** A unit whose manufacturing record reads `deviceId` 0x1234 and serial 7. */
const mfgController = {
  getMfgData: async () => ({ deviceId: 0x1234, hwRev: 2, prodYear: 26, prodMonth: 12, serialNumber: 7 }),
  setMfgData: async () => undefined,
} as unknown as QzEngineController;

/** The write-CMPA step's context, answering the serial prompt with `answer`. */
function cmpaContext(answer: string | null, prompts: UserPrompt[] = []): StepContext {
  return {
    state: {},
    getController: () => mfgController,
    io: {} as FactoryIo,
    log: () => undefined,
    signal: new AbortController().signal,
    requestUserInput: async (prompt) => (prompts.push(prompt), answer),
  };
}

const CASES: Array<[string, () => unknown, string, string | RegExp]> = [
  [
    'a flash status the panel sent too short',
    () => parseNorInfo(new Uint8Array(3)),
    'Die Fernbedienung hat einen ungültigen Flash-Status gesendet',
    'RC NOR info: invalid reply',
  ],
  [
    'a flash section that cannot be written',
    () => new RcPanelClient(noLink).uploadNorSection(NorSectionId.Super, new Uint8Array(10)),
    'Der Flash-Bereich 0 der Fernbedienung ist nicht beschreibbar',
    'RC NOR section 0 is not writable',
  ],
  [
    'an image too large for its flash section',
    () => new RcPanelClient(noLink).uploadNorSection(NorSectionId.Assets, new Uint8Array(524289)),
    'Das Abbild (524.289 Bytes) passt nicht in den Flash-Bereich 2 (524.288 Bytes)',
    'RC NOR image size 524289 exceeds section 2 (524288 bytes)',
  ],
  [
    'a panel that never answers after three attempts',
    () => {
      throw new RcRequestTimeoutError(64, 21, 3);
    },
    'Die Fernbedienung hat auf GET 0x4015 nach 3 Versuchen nicht geantwortet',
    'RC GET 0x4015 timed out after 3 attempts',
  ],
  [
    'a serial number that is no whole number',
    () => writeCmpaStep.run(cmpaContext('12a')),
    'Die Seriennummer muss eine ganze Zahl von 0 bis 65535 sein; eingegeben wurde „12a“, nichts wurde geschrieben',
    /^Serial must be a whole number from 0 to 65535/,
  ],
  [
    'a controller without a protocol session',
    () => sessionOf({} as QzEngineController),
    'Die Verbindung zum Verstärker hat keine Protokollsitzung',
    'no protocol session',
  ],
  [
    'a live test without an amplifier',
    () => requireController({ getController: () => null } as unknown as DSP),
    'Kein QZ-Verstärker verbunden',
    'no QZ controller connected',
  ],
  [
    'a stress check that reads another value',
    () => equal(3, 4, 'slot 2 output 1 gain'),
    'slot 2 output 1 gain: erwartet 4, gelesen 3',
    'slot 2 output 1 gain: expected 4, got 3',
  ],
  [
    'a stress check outside its tolerance',
    () => near(1.5, 1, 0.25, 'crossover frequency'),
    'crossover frequency: erwartet 1 ±0,25, gelesen 1,5',
    'crossover frequency: expected 1 ±0.25, got 1.5',
  ],
  [
    'a set-back that does not land, with the cause in German',
    () =>
      restoreWithRetry(
        {
          what: 'master volume',
          left: 'Master volume left at 92',
          apply: () => Promise.reject(new RcNorError('notReady', {}, 'RC external NOR is not ready')),
        },
        () => undefined,
        async () => undefined,
      ),
    'ZURÜCKSETZEN FEHLGESCHLAGEN: master volume nach 3 Versuchen nicht zurückgesetzt (Der Flash-Speicher der Fernbedienung ist nicht bereit). Master volume left at 92; prüfen Sie das Gerät vor dem Einsatz.',
    /^RESTORE FAILED: master volume not restored after 3 attempts \(RC external NOR is not ready\)/,
  ],
];

describe('QZ service tool failures in German', () => {
  beforeAll(() => i18n.changeLanguage('de'));
  afterAll(() => i18n.changeLanguage('en'));

  it.each(CASES)('%s', async (_case, run, german, english) => {
    const error = await failureOf(run);
    expect(describeError(error)).toBe(german);
    expect((error as Error).message).toMatch(english);
  });

  it('asks for the serial number in German and shows the failed step in German', async () => {
    const prompts: UserPrompt[] = [];
    const ctx = cmpaContext(' 70000 ', prompts);
    const run = await runUnit([writeCmpaStep], {
      getController: ctx.getController,
      io: ctx.io,
      signal: ctx.signal,
      ask: ctx.requestUserInput,
      onChange: () => undefined,
    });
    expect(prompts.map((p) => runLineText(p.label))).toEqual(['Seriennummer scannen oder eingeben (0–65535)']);
    expect(runLineText(run.steps[0].error ?? '')).toBe(
      'Die Seriennummer muss eine ganze Zahl von 0 bis 65535 sein; eingegeben wurde „70000“, nichts wurde geschrieben',
    );
    expect(runLineText(run.steps[0].log[0])).toBe(
      'Aktueller Fertigungsdatensatz: deviceId=0x1234 hwRev=2 prod=26/12 serial=7',
    );
  });

  it('writes the protocol suite’s log and verdict in German, the node names included', async () => {
    const lines: RunLine[] = [];
    const failing = {
      id: 'probe',
      name: 'Probe',
      description: '',
      category: 'read' as const,
      addressesMaster: false,
      run: () => Promise.reject(new RcNorError('stayedBusy', {}, 'RC external NOR stayed busy after ABORT')),
    };
    const controller = {
      getA2BNodeCount: async () => 1,
      withNodeId: () => controller,
    } as unknown as QzEngineController;
    const outcome = await runProtocolSuite({
      controller,
      proto: {} as never,
      tests: [failing],
      log: (line) => lines.push(line),
      signal: new AbortController().signal,
      now: () => 0,
    });
    const text = lines.map((line) => runLineText(line));
    expect(text).toContain('A2B-Bestand: 1 Slave an der Kette');
    expect(text).toContain('✗ Probe — Der Flash-Speicher der Fernbedienung blieb nach dem Abbruch belegt');
    expect(text).toContain('── A2B-Slave 0: 0/1 bestanden, 1 FEHLGESCHLAGEN');
    expect(runLineText(outcome.failure ?? '')).toBe('2/2 Tests auf 2 Knoten fehlgeschlagen');
  });

  it('closes a failed start-up logo upload with the panel’s flash status in German', async () => {
    const busy = new RcNorError('norStatus', { step: 'DATA 3', status: { key: 'app.qzService.rc.status.busy' } }, 'x');
    const controller = { rc: { isDisposed: false, uploadNorSection: () => Promise.reject(busy) } };
    const engine = {
      queue: { runExclusiveBulkTransfer: <T>(_label: string, work: () => Promise<T>) => work() },
      getController: () => controller,
      getState: () => ({ rc: { connected: true } }),
    };
    const outcome = await runLogoUpload(engine, new Uint8Array(8), { restoresDefault: false });
    if (outcome.ok) throw new Error('the upload did not fail');
    const [why] = logoStopTexts(outcome.stop);
    expect(i18n.t(why.key, why.params)).toBe(
      'Hochladen des Startlogos fehlgeschlagen: Flash-Schritt DATA 3 der Fernbedienung fehlgeschlagen: belegt.',
    );
    expect(describeError(new NoPanelError())).toBe('Keine Fernbedienung verbunden');
  });

  it('names every flash status the panel can send in German', () => {
    const statuses = Object.values(NorStatus).filter((v): v is number => typeof v === 'number');
    expect(statuses.length).toBeGreaterThan(5);
    const texts = [...statuses, 200].map((status) =>
      describeError(new RcNorError('norStatus', { step: 'COMMIT', status: norStatusValue(status) }, 'x')),
    );
    for (const text of texts) expect(text).toMatch(/^Flash-Schritt COMMIT der Fernbedienung fehlgeschlagen: \S/);
    expect(texts.join(' ')).not.toMatch(/app\.qzService|busy|failed|unknown/);
    expect(texts.at(-1)).toBe('Flash-Schritt COMMIT der Fernbedienung fehlgeschlagen: unbekannter Status 200');
  });

  it('names every protocol test, and what each destructive one changes, in German', () => {
    const names = QZ_PROTOCOL_TESTS.map((test) => runLineText(testNameLine(test)));
    const english = QZ_PROTOCOL_TESTS.map((test) => runLineText(testNameLine(test), i18n.cloneInstance({ lng: 'en' })));
    expect(names).toContain('Master-Lautstärke lesen');
    expect(new Set(names).size).toBe(QZ_PROTOCOL_TESTS.length);
    expect(english).toEqual(QZ_PROTOCOL_TESTS.map((test) => test.name));
    for (const test of QZ_PROTOCOL_TESTS.filter((x) => x.destructive))
      expect(runLineText(destructiveLine(test))).not.toBe(test.destructive);
  });
});
