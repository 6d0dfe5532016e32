import { describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import type { XoverFilter } from '@/models';
import { formatFixed } from '@/ui/numberFormat';
import { rememberedValues } from './XoverTab';

const leg = (over: Partial<XoverFilter>): XoverFilter =>
  ({ bypass: true, freq: 2500, slope: 24, filterType: 'LR', q: 0.7, ...over }) as XoverFilter;

describe("an off crossover leg's remembered values", () => {
  it.each([
    ['en', 'with its type (QZ)', leg({}), true, '2.5 kHz · LR · 24 dB/oct'],
    ['de', 'with its type (QZ)', leg({}), true, '2,5 kHz · LR · 24 dB/Okt.'],
    ['en', 'without a type (Morvik)', leg({ freq: 80 }), false, '80 Hz · 24 dB/oct'],
    ['en', 'a slope of 0 left out', leg({ slope: 0 }), true, '2.5 kHz · LR'],
  ])('%s: %s', (language, _, value, withType, text) => {
    const i18n = createUiTranslator(language);
    const fmt = (v: number, d: number) => formatFixed(v, d, language);
    expect(rememberedValues(value, withType, fmt, i18n.t)).toBe(text);
  });
});
