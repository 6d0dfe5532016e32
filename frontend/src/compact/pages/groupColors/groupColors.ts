/** Rules of the speaker-group colour page: the groups offered, colour presets, colour text and the ON RC flag. */

export type Rgb = readonly [number, number, number];

/** Speaker groups in the order offered (FL … SUB), with the key of their label. */
export const OFFERED_GROUPS: ReadonlyArray<{ group: number; key: string }> = [
  { group: 0, key: 'FL' },
  { group: 1, key: 'FR' },
  { group: 2, key: 'RL' },
  { group: 3, key: 'RR' },
  { group: 4, key: 'RURERI' },
  { group: 5, key: 'SUB_FRONT' },
  { group: 6, key: 'SUB_REAR' },
  { group: 7, key: 'SUB_MONO' },
  { group: 8, key: 'FRONT' },
  { group: 9, key: 'REAR' },
  { group: 10, key: 'SUB' },
];

export const COLOR_PRESETS: ReadonlyArray<{ id: string; nameKey: string; rgb: Rgb }> = [
  { id: 'red', nameKey: 'mobile.led.colorRed', rgb: [255, 68, 68] },
  { id: 'orange', nameKey: 'mobile.led.colorOrange', rgb: [255, 153, 51] },
  { id: 'yellow', nameKey: 'mobile.led.colorYellow', rgb: [255, 224, 0] },
  { id: 'green', nameKey: 'mobile.led.colorGreen', rgb: [0, 255, 64] },
  { id: 'cyan', nameKey: 'mobile.led.colorCyan', rgb: [0, 220, 255] },
  { id: 'blue', nameKey: 'mobile.led.colorBlue', rgb: [64, 128, 255] },
  { id: 'purple', nameKey: 'mobile.led.colorPurple', rgb: [180, 64, 255] },
  { id: 'pink', nameKey: 'mobile.led.colorPink', rgb: [255, 64, 180] },
  { id: 'white', nameKey: 'mobile.led.colorWhite', rgb: [255, 255, 255] },
];

/** The flag bit that shows a group on the remote-control panel. */
export const ON_RC = 2;

/** "#" and two lower-case hex digits per component. */
export const colorText = (rgb: Rgb): string =>
  `#${rgb
    .map((c) =>
      Math.min(255, Math.max(0, Math.round(c)))
        .toString(16)
        .padStart(2, '0'),
    )
    .join('')}`;

/** Six hex digits with or without "#", any case; anything else reads as black. */
export function parseColor(text: string): Rgb {
  const m = /^#?([0-9a-f]{6})$/i.exec(text.trim());
  if (!m) return [0, 0, 0];
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** The preset whose three components all equal the colour, or null. */
export const matchingPreset = (rgb: Rgb | null | undefined): string | null =>
  (rgb && COLOR_PRESETS.find((p) => p.rgb.every((c, i) => c === rgb[i]))?.id) ?? null;

/** The groups shown: in the offered order, those active or with flags set. */
export function shownGroups(active: readonly number[], flags: readonly number[] | null): typeof OFFERED_GROUPS {
  return OFFERED_GROUPS.filter((g) => active.includes(g.group) || (flags?.[g.group] ?? 0) !== 0);
}

/** The flag byte with ON RC flipped. */
export const toggledOnRc = (flags: number): number => (flags ^ ON_RC) & 0xff;
