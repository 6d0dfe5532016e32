/** Speaker types chosen by hand per device and output, kept in local storage. */
export const MANUAL_SPEAKER_TYPES_KEY = 'zuno.measurement.manualSpeakerTypes';

type Store = Record<string, Record<string, string>>;
type KV = Pick<Storage, 'getItem' | 'setItem'>;

export function deviceKey(model: unknown, serial: unknown): string | null {
  const m = model === undefined || model === null ? '' : String(model);
  const s = serial === undefined || serial === null ? '' : String(serial);
  return m === '' && s === '' ? null : `${m}\u0000${s}`;
}

export class ManualSpeakerTypes {
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly storage: () => KV | null = () => (typeof localStorage === 'undefined' ? null : localStorage),
  ) {}

  private read(): Store {
    try {
      const raw = JSON.parse(this.storage()?.getItem(MANUAL_SPEAKER_TYPES_KEY) ?? '{}');
      const out: Store = {};
      if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return out;
      for (const [key, map] of Object.entries(raw)) {
        if (typeof map !== 'object' || map === null || Array.isArray(map)) continue;
        const clean: Record<string, string> = {};
        for (const [index, type] of Object.entries(map as Record<string, unknown>)) {
          if (/^\d+$/.test(index) && typeof type === 'string' && type !== '') clean[index] = type;
        }
        out[key] = clean;
      }
      return out;
    } catch {
      return {};
    }
  }

  getMap(key: string | null): Readonly<Record<string, string>> {
    return Object.freeze({ ...(key ? this.read()[key] : undefined) });
  }

  get(key: string | null, index: number): string | null {
    return this.getMap(key)[String(index)] ?? null;
  }

  set(key: string | null, index: number, type: string): void {
    if (!key || !Number.isInteger(index) || index < 0) return;
    const store = this.read();
    const map = { ...(store[key] ?? {}) };
    if (type) map[String(index)] = type;
    else delete map[String(index)];
    store[key] = map;
    try {
      this.storage()?.setItem(MANUAL_SPEAKER_TYPES_KEY, JSON.stringify(store));
    } catch {
      // storage full or unavailable: the choice lives until the page closes
    }
    for (const l of [...this.listeners]) l();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}

export const manualSpeakerTypes = new ManualSpeakerTypes();
