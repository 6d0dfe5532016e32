/**
 * Whether the phone is still on the amplifier's Wi-Fi: "same" when one of
 * its IPv4 addresses is in the amplifier's 10.10.10. network, "wrong" when
 * none is, "unknown" when the amplifier is not in that network or the
 * addresses cannot be read (outside the Android shell they never can).
 */
import type { NativeRegistry } from '@/compact/native/plugins';

export type SubnetVerdict = 'same' | 'wrong' | 'unknown';

export const ACCESS_POINT_PREFIX = '10.10.10.';

export async function localAddresses(native: () => NativeRegistry): Promise<string[]> {
  const network = native().plugins.LinkNetwork;
  if (!network) {
    console.debug('[wrong-network] native plugin unavailable:', 'not a native shell');
    return [];
  }
  try {
    return (await network.localIpv4()).addresses ?? [];
  } catch (error) {
    console.warn('[wrong-network] reading the local address failed:', error);
    return [];
  }
}

export async function subnetVerdict(host: string | null, native: () => NativeRegistry): Promise<SubnetVerdict> {
  if (!host || !host.startsWith(ACCESS_POINT_PREFIX)) return 'unknown';
  const addresses = await localAddresses(native);
  if (addresses.length === 0) return 'unknown';
  return addresses.some((a) => a.startsWith(ACCESS_POINT_PREFIX)) ? 'same' : 'wrong';
}
