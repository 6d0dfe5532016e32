import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';

afterEach(() => i18n.changeLanguage('en'));

/** A sensitivity verdict's plural base; its bare name was once moved away, so it is joined here as the page joins it. */
const sensitivity = (verdict: string) => `wizard.sensitivity.${verdict}`;

describe('plural texts of the shared and device pages pick their form by count', () => {
  it.each([
    [
      sensitivity('tooHot'),
      { channels: 'IN 1', count: 1 },
      'IN 1 stays too hot at the lowest sensitivity. Lower the head-unit volume.',
      'IN 1 bleibt bei der geringsten Empfindlichkeit zu heiß. Senken Sie die Lautstärke des Radios.',
    ],
    [
      sensitivity('tooHot'),
      { channels: 'IN 1, IN 2', count: 2 },
      'IN 1, IN 2 stay too hot at the lowest sensitivity. Lower the head-unit volume.',
      'IN 1, IN 2 bleiben bei der geringsten Empfindlichkeit zu heiß. Senken Sie die Lautstärke des Radios.',
    ],
    [
      sensitivity('tooLow'),
      { channels: 'IN 3, IN 4', count: 2 },
      'IN 3, IN 4 stay too low at the highest sensitivity. Raise the head-unit volume.',
      'IN 3, IN 4 bleiben bei der höchsten Empfindlichkeit zu niedrig. Erhöhen Sie die Lautstärke des Radios.',
    ],
    ['routing.stagingMaxSources', { count: 1 }, 'At most 1 source per row.', 'Höchstens 1 Quelle je Zeile.'],
    ['routing.stagingMaxSources', { count: 2 }, 'At most 2 sources per row.', 'Höchstens 2 Quellen je Zeile.'],
    ['mixer.sceneCount', { count: 1 }, '1 scene', '1 Szene'],
    ['mixer.sceneCount', { count: 4 }, '4 scenes', '4 Szenen'],
    [
      'autoLinearize.status.found',
      { count: 1, low: 20, high: 500 },
      'Found 1 correction band inside 20–500 Hz.',
      '1 Korrekturband innerhalb von 20–500 Hz gefunden.',
    ],
    ['rew.bandsToImport', { count: 1 }, '1 band to import:', '1 Band zum Importieren:'],
    ['rew.bandsToImport', { count: 3 }, '3 bands to import:', '3 Bänder zum Importieren:'],
  ])('%s with %o', async (key, values, english, german) => {
    expect(i18n.t(key, values)).toBe(english);
    await i18n.changeLanguage('de');
    expect(i18n.t(key, values)).toBe(german);
  });
});
