import { describe, expect, it } from 'vitest';
import { colorText, matchingPreset, parseColor, shownGroups, toggledOnRc, type Rgb } from './groupColors';

describe('speaker-group colour rules', () => {
  it.each([
    { rgb: [255, 68, 68] as Rgb, preset: 'red' },
    { rgb: [255, 68, 69] as Rgb, preset: null },
    { rgb: [255, 255, 255] as Rgb, preset: 'white' },
    { rgb: null, preset: null },
  ])('$rgb matches $preset', ({ rgb, preset }) => expect(matchingPreset(rgb)).toBe(preset));

  it.each([
    { text: '#FF4444', rgb: [255, 68, 68] },
    { text: 'ff4444', rgb: [255, 68, 68] },
    { text: ' #00dcff ', rgb: [0, 220, 255] },
    { text: '#ff44', rgb: [0, 0, 0] },
    { text: 'red', rgb: [0, 0, 0] },
    { text: '#gg0000', rgb: [0, 0, 0] },
  ])('reads "$text" as $rgb', ({ text, rgb }) => expect(parseColor(text)).toEqual(rgb));

  it('writes the colour as # and lower-case hex', () => {
    expect(colorText([255, 68, 0])).toBe('#ff4400');
    expect(colorText([1, 2, 3])).toBe('#010203');
  });

  it.each([
    { flags: 0x03, next: 0x01 },
    { flags: 0x01, next: 0x03 },
    { flags: 0x00, next: 0x02 },
  ])('ON RC of $flags flips to $next', ({ flags, next }) => expect(toggledOnRc(flags)).toBe(next));

  it('shows active groups and groups with flags, in the offered order', () => {
    // FL and FR present make FRONT active beside them (the family reports it); a rear group with flags stays.
    const keys = shownGroups([8, 0, 1], [0, 0, 0, 2]).map((g) => g.key);
    expect(keys).toEqual(['FL', 'FR', 'RR', 'FRONT']);
    expect(shownGroups([], null)).toEqual([]);
  });
});
