/** The demo page's cards: which show, how they are filtered, searched and grouped. */
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { getFamilyLights, type DemoDeviceCard } from '@/sessions';

/** A simulated device as the demo page shows and starts it (each family's plugin lists its own). */
export type DemoCard = DemoDeviceCard;

/** The cards of every family plugin in registry order; developer cards only in developer mode. */
export function collectDemoCards(
  devMode: boolean,
  plugins: readonly { demo?: { devices: readonly DemoDeviceCard[] } }[] = getFamilyLights(),
): DemoCard[] {
  return plugins.flatMap((p) => (p.demo?.devices ?? []).filter((c) => devMode || !c.devOnly));
}

export const familyLabel = (family: DeviceFamily): string =>
  family === DeviceFamily.Unknown ? 'Weitere' : getFamilyDescriptor(family).name;

/** Families in order of first appearance with their card counts. */
export function familyCounts(
  cards: readonly DemoCard[],
): Array<{ family: DeviceFamily; label: string; count: number }> {
  const out: Array<{ family: DeviceFamily; label: string; count: number }> = [];
  for (const card of cards) {
    const entry = out.find((e) => e.family === card.family);
    if (entry) entry.count++;
    else out.push({ family: card.family, label: familyLabel(card.family), count: 1 });
  }
  return out;
}

export const showsFamilyFilter = (cards: readonly DemoCard[]): boolean =>
  familyCounts(cards).length > 1 && cards.length >= 8;
export const showsSearch = (cards: readonly DemoCard[]): boolean => cards.length >= 12;

/** Lower-case letters and digits only. */
export const searchKey = (text: string): string => text.toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');

export function filterDemoCards(cards: readonly DemoCard[], family: DeviceFamily | null, query: string): DemoCard[] {
  const q = searchKey(query);
  return cards.filter(
    (c) =>
      (family === null || c.family === family) && (!q || searchKey(`${c.label}${familyLabel(c.family)}`).includes(q)),
  );
}

export function groupDemoCards(
  cards: readonly DemoCard[],
): Array<{ family: DeviceFamily; label: string; cards: DemoCard[] }> {
  return familyCounts(cards).map(({ family, label }) => ({
    family,
    label,
    cards: cards.filter((c) => c.family === family),
  }));
}

/** Cards enter one after another, at most eight steps of 55 ms apart. */
export const entryDelayMs = (index: number): number => Math.min(index, 8) * 55;
