/**
 * The lines of a service tool's run record (step logs, details, progress,
 * failures, prompts): a text key with values, rendered in the user's
 * language when the page shows it, or a finished text from outside (a
 * device's or the host's message that carries no key).
 */
import { causeText, qzMessage } from '@/devices/zuno/qz/protocol/errors';
import { i18n, type Translator } from '@/i18n';
import { describeError, makeError, type KeyedError, type TextValues } from '@/i18n/errors';

export interface RunText {
  key: string;
  values?: TextValues;
}

export type RunLine = string | RunText;

/** Where a run's lines go. */
export type RunLog = (line: RunLine) => void;

/** The line of the service tools' text `name` (under `app.qzService.run.`). */
export const runText = (name: string, values?: TextValues): RunText =>
  values ? { key: `app.qzService.run.${name}`, values } : { key: `app.qzService.run.${name}` };

/**
 * A failure of the service tools: the text `name` (under `app.qzService.run.`)
 * with its values for the page, the English message for the log and for the
 * checks that read a message (a cancel reads "aborted").
 */
export const runError = (name: string, values: TextValues, message: string): KeyedError =>
  makeError(`app.qzService.run.${name}`, values, { message });

/** The cancel of a run (its message "aborted" is what the runners recognise). */
export const abortedError = (): KeyedError => runError('aborted', {}, 'aborted');

/** An error as a line or a value of a line: its key and values where it has them, else its message. */
export const errorLine = (error: unknown): RunLine => causeText(error);

/** The text of a line in the translator's language. */
export function runLineText(line: RunLine, translator: Translator = i18n): string {
  return typeof line === 'string' ? line : describeError({ i18nKey: line.key, i18nParams: line.values }, translator);
}

/** The English text of a line (for the log and for the checks that read a message). */
export const englishLine = (line: RunLine): string =>
  typeof line === 'string' ? line : qzMessage(line.key, line.values);

/** A failure whose text is the line (its message the line's English text). */
export const lineError = (line: RunLine): Error =>
  typeof line === 'string' ? new Error(line) : makeError(line.key, line.values, { message: englishLine(line) });

/** A transfer's step as a line: its key and values where it has them, else its English label. */
export const transferStepLine = (p: { label: string; key?: string; params?: TextValues }): RunLine =>
  p.key ? { key: p.key, values: p.params ?? {} } : p.label;

/** A protocol test's name as a line: its text under its id, else the name it was given (tests made elsewhere). */
export function testNameLine(test: { id: string; name: string }): RunLine {
  const key = `app.qzService.protocolTest.${test.id}.name`;
  return i18n.exists(key) ? { key } : test.name;
}

/** What a destructive protocol test changes, in the user's language where the text exists. */
export function destructiveLine(test: { id: string; destructive?: string }): RunLine {
  const key = `app.qzService.protocolTest.${test.id}.destructive`;
  return i18n.exists(key) ? { key } : (test.destructive ?? '');
}
