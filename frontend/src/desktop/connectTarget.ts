/**
 * What a session window connects to, and its encoding in the window's route
 * query so the new window's page knows its device.
 */
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { getFamilyLights, type DemoLinkOptions } from '@/sessions';

/** Options of a simulated device: the keys the registered families' demo links understand. */
export type DemoOptions = DemoLinkOptions;

export type ConnectTarget =
  | { kind: 'serial'; port: string; family?: DeviceFamily; name?: string }
  | { kind: 'manual'; port: string; family: DeviceFamily }
  | { kind: 'bluetooth'; deviceId: string; name?: string }
  | { kind: 'wifi'; host: string; port: number }
  | { kind: 'hid'; path: string; family?: DeviceFamily; name?: string }
  | { kind: 'familyBle'; deviceId: string; family?: DeviceFamily; name?: string }
  | { kind: 'demo'; family: DeviceFamily; options?: DemoOptions }
  | { kind: 'linked'; owner: string; endpointId?: string; view: 'chain' | 'dsp'; name?: string };

const FAMILIES = Object.values(DeviceFamily).filter((v): v is DeviceFamily => typeof v === 'number');

/** The family's member name in lower case, as it travels in a query. */
export function familyQueryValue(family: DeviceFamily): string {
  return (DeviceFamily[family] ?? 'Unknown').toLowerCase();
}

/** Reads a family name in any case; undefined for an unknown name. */
export function parseFamily(value: string | null): DeviceFamily | undefined {
  if (value === null) return undefined;
  const name = value.toLowerCase();
  return FAMILIES.find((family) => familyQueryValue(family) === name);
}

/**
 * Keeps only the demo options a registered family's demo link understands,
 * and only non-null values; a list is kept only when it holds texts.
 */
export function cleanDemoOptions(options: unknown): DemoOptions {
  const out: Record<string, string | number | readonly string[]> = {};
  if (!options || typeof options !== 'object') return out;
  const o = options as Record<string, unknown>;
  for (const key of getFamilyLights().flatMap((p) => p.demo?.optionKeys ?? [])) {
    const v = o[key];
    if (typeof v === 'string' || typeof v === 'number') out[key] = v;
    else if (Array.isArray(v) && v.every((s) => typeof s === 'string')) out[key] = [...v];
  }
  return out;
}

export function encodeConnectTarget(target: ConnectTarget): URLSearchParams {
  const q = new URLSearchParams();
  q.set('kind', target.kind);
  switch (target.kind) {
    case 'serial':
      q.set('port', target.port);
      if (target.family !== undefined) q.set('family', familyQueryValue(target.family));
      if (target.name) q.set('name', target.name);
      break;
    case 'manual':
      q.set('port', target.port);
      q.set('family', familyQueryValue(target.family));
      break;
    case 'bluetooth':
      q.set('device', target.deviceId);
      if (target.name) q.set('name', target.name);
      break;
    case 'familyBle':
      q.set('device', target.deviceId);
      if (target.family !== undefined) q.set('family', familyQueryValue(target.family));
      if (target.name) q.set('name', target.name);
      break;
    case 'wifi':
      q.set('host', target.host);
      q.set('port', String(target.port));
      break;
    case 'hid':
      q.set('path', target.path);
      if (target.family !== undefined) q.set('family', familyQueryValue(target.family));
      if (target.name) q.set('name', target.name);
      break;
    case 'demo':
      q.set('family', familyQueryValue(target.family));
      q.set('demo', JSON.stringify(cleanDemoOptions(target.options ?? {})));
      break;
    case 'linked':
      q.set('owner', target.owner);
      if (target.endpointId) q.set('endpoint', target.endpointId);
      q.set('view', target.view);
      if (target.name) q.set('name', target.name);
      break;
  }
  return q;
}

/** The target a session window's query names, or null when it names none validly. */
export function decodeConnectTarget(query: URLSearchParams | string): ConnectTarget | null {
  const q = typeof query === 'string' ? new URLSearchParams(query) : query;
  const name = q.get('name') || undefined;
  switch (q.get('kind')) {
    case 'serial': {
      const port = q.get('port');
      if (!port) return null;
      const family = parseFamily(q.get('family'));
      return { kind: 'serial', port, ...(family !== undefined ? { family } : {}), ...(name ? { name } : {}) };
    }
    case 'manual': {
      const port = q.get('port');
      const family = parseFamily(q.get('family'));
      if (!port || family === undefined) return null;
      return { kind: 'manual', port, family };
    }
    case 'bluetooth': {
      const deviceId = q.get('device');
      if (!deviceId) return null;
      return { kind: 'bluetooth', deviceId, ...(name ? { name } : {}) };
    }
    case 'familyBle': {
      const deviceId = q.get('device');
      if (!deviceId) return null;
      const family = parseFamily(q.get('family'));
      return { kind: 'familyBle', deviceId, ...(family !== undefined ? { family } : {}), ...(name ? { name } : {}) };
    }
    case 'wifi': {
      const host = q.get('host');
      const portText = q.get('port') ?? '';
      if (!host || !/^\d+$/.test(portText)) return null;
      const port = Number(portText);
      if (port < 1 || port > 65535) return null;
      return { kind: 'wifi', host, port };
    }
    case 'hid': {
      const family = parseFamily(q.get('family'));
      return {
        kind: 'hid',
        path: q.get('path') ?? '',
        ...(family !== undefined ? { family } : {}),
        ...(name ? { name } : {}),
      };
    }
    case 'demo': {
      const family = parseFamily(q.get('family'));
      if (family === undefined) return null;
      let options: unknown = {};
      try {
        options = JSON.parse(q.get('demo') ?? '{}');
      } catch {
        options = {};
      }
      return { kind: 'demo', family, options: cleanDemoOptions(options) };
    }
    case 'linked': {
      const owner = q.get('owner');
      if (!owner) return null;
      const endpointId = q.get('endpoint') || undefined;
      return {
        kind: 'linked',
        owner,
        ...(endpointId ? { endpointId } : {}),
        view: q.get('view') === 'chain' ? 'chain' : 'dsp',
        ...(name ? { name } : {}),
      };
    }
    default:
      return null;
  }
}

/** The identity of a target: two windows with the same key hold the same device. */
export function connectTargetKey(target: ConnectTarget): string {
  switch (target.kind) {
    case 'serial':
    case 'manual':
      return target.port;
    case 'bluetooth':
    case 'familyBle':
      return target.deviceId;
    case 'wifi':
      return `${target.host}:${target.port}`;
    case 'hid':
      return target.path;
    case 'demo':
      return `demo:${familyQueryValue(target.family)}`;
    case 'linked':
      return `linked:${target.owner}`;
  }
}

/** The name a target is shown under. */
export function connectTargetLabel(target: ConnectTarget): string {
  switch (target.kind) {
    case 'serial':
      return target.name || target.port;
    case 'manual':
      return `${getFamilyDescriptor(target.family).name} · ${target.port}`;
    case 'bluetooth':
    case 'familyBle':
      return target.name || target.deviceId;
    case 'wifi':
      return `${target.host}:${target.port}`;
    case 'hid':
      return target.name || target.path || 'USB-HID';
    case 'demo':
      return `Demo ${getFamilyDescriptor(target.family).name}`;
    case 'linked':
      return target.name || (target.view === 'chain' ? 'A2B chain' : `Linked · ${target.owner}`);
  }
}

const TRANSPORT_TAGS: Record<string, string> = { usb: 'USB', bt: 'BT', wifi: 'WIFI', hid: 'USB' };

/** A device's badge: family name in capitals with the transport's tag, in the family's colour. */
export function deviceBadge(
  family: DeviceFamily,
  transport: 'usb' | 'bt' | 'wifi' | 'hid',
): { label: string; color: string } {
  const d = getFamilyDescriptor(family);
  if (family === DeviceFamily.Unknown) return { label: '?', color: d.color };
  return { label: `${d.name.toUpperCase()} ${TRANSPORT_TAGS[transport]}`, color: d.color };
}
