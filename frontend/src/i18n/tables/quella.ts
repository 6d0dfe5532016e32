/** Texts of the Quella family: connect password, reading progress, password tool, levels and session errors. */
import { defineTexts } from '@/i18n/table';

const texts = defineTexts({
  en: {
    'jwxQuella.password.title': 'Device password',
    'jwxQuella.password.message': 'This processor is protected by a password. Enter it to connect.',
    'jwxQuella.password.rejected': 'The processor did not accept this password. Please try again.',
    'jwxQuella.password.length': 'The password has exactly 8 characters.',
    'jwxQuella.password.label': 'Password',
    'jwxQuella.hydration.progress': 'Reading the processor… {{done}} of {{total}}',
    'jwxQuella.hydration.connecting': 'Connecting to the processor…',
    'jwxQuella.tools.passwordTitle': 'Device password',
    'jwxQuella.tools.passwordHint': 'Leave the field empty to remove the password, or enter exactly 8 characters. The processor asks for it on the next connect.',
    'jwxQuella.tools.passwordApply': 'Apply password',
    'jwxQuella.tools.passwordCleared': 'The password was removed.',
    'jwxQuella.tools.passwordSet': 'The password was set. Keep it: you will need it to connect.',
    'jwxQuella.tools.failed': 'The processor refused the change: {{message}}',
    'jwxQuella.meters.title': 'Levels',
    'jwxQuella.meters.input': 'Inputs',
    'jwxQuella.meters.output': 'Outputs',
    'jwxQuella.error.passwordRequired': 'The processor needs a password.',
    'jwxQuella.error.passwordBroken': 'The password store of the processor is damaged. A factory reset may be needed.',
    'jwxQuella.error.notAQuella': 'The connected device is not a Quella processor.',
    'jwxQuella.error.unknownModel': 'This Quella model is not known to this version of the application.',
  },
  de: {
    'jwxQuella.password.title': 'Gerätepasswort',
    'jwxQuella.password.message': 'Dieser Prozessor ist mit einem Passwort geschützt. Geben Sie es ein, um zu verbinden.',
    'jwxQuella.password.rejected': 'Der Prozessor hat dieses Passwort nicht angenommen. Bitte erneut versuchen.',
    'jwxQuella.password.length': 'Das Passwort hat genau 8 Zeichen.',
    'jwxQuella.password.label': 'Passwort',
    'jwxQuella.hydration.progress': 'Prozessor wird gelesen… {{done}} von {{total}}',
    'jwxQuella.hydration.connecting': 'Verbindung zum Prozessor wird aufgebaut…',
    'jwxQuella.tools.passwordTitle': 'Gerätepasswort',
    'jwxQuella.tools.passwordHint': 'Feld leer lassen, um das Passwort zu entfernen, oder genau 8 Zeichen eingeben. Der Prozessor fragt beim nächsten Verbinden danach.',
    'jwxQuella.tools.passwordApply': 'Passwort übernehmen',
    'jwxQuella.tools.passwordCleared': 'Das Passwort wurde entfernt.',
    'jwxQuella.tools.passwordSet': 'Das Passwort wurde gesetzt. Bewahren Sie es auf: Sie brauchen es zum Verbinden.',
    'jwxQuella.tools.failed': 'Der Prozessor hat die Änderung abgelehnt: {{message}}',
    'jwxQuella.meters.title': 'Pegel',
    'jwxQuella.meters.input': 'Eingänge',
    'jwxQuella.meters.output': 'Ausgänge',
    'jwxQuella.error.passwordRequired': 'Der Prozessor verlangt ein Passwort.',
    'jwxQuella.error.passwordBroken': 'Der Passwortspeicher des Prozessors ist beschädigt. Eventuell ist ein Werksreset nötig.',
    'jwxQuella.error.notAQuella': 'Das verbundene Gerät ist kein Quella-Prozessor.',
    'jwxQuella.error.unknownModel': 'Dieses Quella-Modell kennt diese Version der Anwendung nicht.',
  },
});

/** The key groups of this table, for the text manifest. */
export const QUELLA_TEXT_KEY_GROUPS: Readonly<Record<string, readonly string[]>> = Object.freeze(
  Object.keys(texts.en).reduce<Record<string, string[]>>((groups, key) => {
    const at = key.lastIndexOf('.');
    (groups[key.slice(0, at)] ??= []).push(key.slice(at + 1));
    return groups;
  }, {}),
);

export default texts;
