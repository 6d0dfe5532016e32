/**
 * Where the launcher asks for a network amplifier's access point: the
 * family's own endpoint, unless the setting `zuno-mobile-access-point`
 * ("host:port") names another (a workshop network, a test simulator).
 */
export const ACCESS_POINT_KEY = 'zuno-mobile-access-point';

export function accessPointOf(
  storage: Pick<Storage, 'getItem'> | null,
  fallback: { host: string; port: number },
): { host: string; port: number } {
  let text: string | null = null;
  try {
    text = storage?.getItem(ACCESS_POINT_KEY) ?? null;
  } catch {
    text = null;
  }
  const match = text ? /^([\w.-]+):(\d{1,5})$/.exec(text.trim()) : null;
  if (!match) return fallback;
  const port = Number(match[2]);
  return port > 0 && port < 65536 ? { host: match[1], port } : fallback;
}
