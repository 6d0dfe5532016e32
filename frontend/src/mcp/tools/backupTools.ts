/**
 * Backup and snapshot tools: the amplifier's whole stored tuning as a base64
 * backup file, in-memory snapshots of this window, and restoring either.
 */
import { DeviceFamily } from '@/catalog';
import type { DeviceBackupModel } from '@/models';
import { modelFor } from '@/sessions';
import { throwIfAborted, untilAborted } from '@/mcp/callControl';
import type { McpToolArgs, McpToolDefinition } from '@/mcp/types';
import { choiceWithDefault } from '@/mcp/validators';
import { choice, confirmedWrite, deviceTool, objectSchema, text } from './common';
import type { ToolDsp } from './qzEngine';

// ── Base64 in bounded pieces ──────────────────────────────────────────────────

/** Bytes turned into text per step, so large backups never exceed argument limits. */
export const BASE64_PIECE_BYTES = 32768;

export function bytesToBase64(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (let at = 0; at < bytes.length; at += BASE64_PIECE_BYTES) {
    pieces.push(String.fromCharCode(...bytes.subarray(at, at + BASE64_PIECE_BYTES)));
  }
  return btoa(pieces.join(''));
}

/** Null when the text is not standard base64 with padding. */
export function base64ToBytes(encoded: string): Uint8Array | null {
  const clean = encoded.trim();
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(clean) || clean.length % 4 !== 0) return null;
  let binary: string;
  try {
    binary = atob(clean);
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// ── Secrets ──────────────────────────────────────────────────────────────────

const SECRET_GLOBAL_KEYS = ['blePin', 'blePinEnabled'] as const;

/**
 * The backup as the assistant gets it: without the Bluetooth PIN. The PIN
 * settings are left out together (a restore of such a file leaves the
 * amplifier's PIN as it is), and with them the checksum over the whole file,
 * which no longer matches. Bytes that are not a JSON backup stay as they are.
 */
export function withoutSecrets(bytes: Uint8Array): Uint8Array {
  let doc: unknown;
  try {
    doc = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    return bytes;
  }
  const global = (doc as { global?: unknown } | null)?.global;
  if (!global || typeof global !== 'object') return bytes;
  const record = global as Record<string, unknown>;
  if (!SECRET_GLOBAL_KEYS.some((key) => key in record)) return bytes;
  for (const key of SECRET_GLOBAL_KEYS) delete record[key];
  delete (doc as Record<string, unknown>).integrity;
  return new TextEncoder().encode(JSON.stringify(doc, null, 2));
}

// ── Unsaved edits ────────────────────────────────────────────────────────────

export type UnsavedAction = 'backup' | 'restore';

export class UnsavedBackupRefusedError extends Error {
  constructor(
    readonly slot: number,
    readonly action: UnsavedAction,
  ) {
    super(unsavedRefusalText(slot, action));
    this.name = 'UnsavedBackupRefusedError';
  }
}

export function unsavedRefusalText(slot: number, action: UnsavedAction): string {
  const head = `Preset ${slot + 1} (slot ${slot}) has unsaved edits.`;
  if (action === 'backup') {
    return `${head} A backup loads every preset from the amplifier and then reloads the active one from flash, which discards them. Store them first (zuno_save_preset slot=${slot}), or call again with unsaved_edits="save" (store them, then back up) or unsaved_edits="discard" (back up; the edits are lost).`;
  }
  return `${head} A restore writes every preset slot and the device settings from the backup and reboots the amplifier, which overwrites them. Ask the user. To keep them, store them first (zuno_save_preset slot=${slot}) or keep a saving snapshot of them (zuno_snapshot with unsaved_edits="save"); then call again. Or call again with unsaved_edits="discard" (restore; the edits are lost).`;
}

interface DirtyCandidate {
  getController(): unknown;
  isPresetDirty(): boolean;
  getState(): { selectedPreset: number };
}

/** The first engine with a controller and a dirty working preset gives its slot. */
export function findDirtyPreset(engines: readonly DirtyCandidate[]): { slot: number } | null {
  for (const engine of engines) {
    if (engine.getController() && engine.isPresetDirty()) return { slot: engine.getState().selectedPreset };
  }
  return null;
}

const READ_POLICIES = ['refuse', 'save', 'discard'] as const;
const WRITE_POLICIES = ['refuse', 'discard'] as const;
type Outcome = 'none' | 'saved' | 'discarded';

/** Applies the unsaved-edits policy; returns the outcome and the codec's own choice. */
async function unsavedEditsPolicy(
  dsp: ToolDsp,
  args: McpToolArgs,
  action: UnsavedAction,
  signal: AbortSignal,
): Promise<{ outcome: Outcome; codecChoice: string }> {
  const policy =
    action === 'backup'
      ? choiceWithDefault(args, 'unsaved_edits', READ_POLICIES, 'refuse')
      : choiceWithDefault(args, 'unsaved_edits', WRITE_POLICIES, 'refuse');
  const codecChoice =
    action === 'backup' ? (policy === 'refuse' ? 'refuse' : 'discard') : policy === 'discard' ? 'discard' : 'refuse';
  const dirty = findDirtyPreset([dsp]);
  if (!dirty) return { outcome: 'none', codecChoice };
  if (policy === 'discard') return { outcome: 'discarded', codecChoice };
  if (policy === 'save') {
    await confirmedWrite(dsp, signal, () => dsp.savePreset(dirty.slot));
    return { outcome: 'saved', codecChoice };
  }
  throw new UnsavedBackupRefusedError(dirty.slot, action);
}

function backupModel(dsp: ToolDsp): DeviceBackupModel {
  const model = modelFor(DeviceFamily.QZ, dsp, 'createDeviceBackup') as DeviceBackupModel | null;
  if (!model || !model.capabilities.export) throw new Error('this amplifier offers no backup');
  return model;
}

interface Backup {
  bytes: Uint8Array;
  suggestedName: string;
  mimeType: string;
}

async function readBackup(dsp: ToolDsp, codecChoice: string, signal: AbortSignal): Promise<Backup> {
  throwIfAborted(signal);
  const file = await untilAborted(backupModel(dsp).exportBackup(undefined, { unsavedEdits: codecChoice }), signal);
  if (!file) throw new Error('no device connected');
  return { bytes: file.data, suggestedName: file.suggestedName, mimeType: file.mimeType };
}

/**
 * Model check, unsaved-edits policy and the restore (every slot, the global
 * settings, a reboot). Once the writes started, a cancel no longer stops
 * them: a half-written amplifier would be worse than a finished restore.
 */
async function writeBackup(dsp: ToolDsp, bytes: Uint8Array, args: McpToolArgs, signal: AbortSignal, label: string) {
  const model = backupModel(dsp);
  const foreign = model.foreignModel(bytes);
  if (foreign) {
    throw new Error(
      `Backup device model "${foreign.file}" does not match connected device "${foreign.device}". Restoring a backup from a different model may corrupt settings.`,
    );
  }
  const { outcome, codecChoice } = await unsavedEditsPolicy(dsp, args, 'restore', signal);
  throwIfAborted(signal);
  await model.importBackup(bytes, undefined, label, { unsavedEdits: codecChoice });
  return outcome;
}

// ── Snapshots of this window ─────────────────────────────────────────────────

export interface ToolSnapshot {
  id: string;
  label: string;
  bytes: Uint8Array;
  createdAt: string;
  sizeBytes: number;
}

const snapshots = new Map<string, ToolSnapshot>();
let snapshotCounter = 0;

/** Forgets every snapshot, as a window reload does; for tests. */
export function resetSnapshotsForTests(): void {
  snapshots.clear();
  snapshotCounter = 0;
}

// ── Descriptions ─────────────────────────────────────────────────────────────

const READ_POLICY_TEXT =
  "What to do when the active preset has unsaved edits (the backup reloads every preset from the amplifier and would discard them): 'refuse' (default — the call fails and nothing is read), 'save' (store the active slot first, then back up; fails without backing up when the save fails), 'discard' (back up; the edits are lost).";
const WRITE_POLICY_TEXT =
  "What to do when the active preset has unsaved edits (the restore writes every preset slot from the backup and would overwrite them): 'refuse' (default — the call fails and nothing is written), 'discard' (restore; the edits are lost). To keep the edits, take zuno_snapshot with unsaved_edits='save' first.";

const readPolicy = choice(READ_POLICIES, READ_POLICY_TEXT, { default: 'refuse' });
const writePolicy = choice(WRITE_POLICIES, WRITE_POLICY_TEXT, { default: 'refuse' });

export const NOT_A_BACKUP = 'not a recognized ZUNO backup file (wrong format or corrupted base64)';

/** Registry group: the backup and snapshot tools; in listing order. */
export const mcpBackupTools: readonly McpToolDefinition[] = [
  deviceTool({
    name: 'zuno_export_tuning',
    description:
      "Serialize the device tuning as stored in the amplifier (all preset slots + global settings) to a backup file, returned as base64 plus a suggested filename. Save it to disk (or hand it to the user) and re-load it later — on this or another unit — with zuno_import_tuning. Writes nothing, but it loads every preset and reloads the active one from flash: unsaved edits of the active preset are not in the file and are lost, so it refuses while there are any unless unsaved_edits is 'save' or 'discard'. For an in-session undo point use zuno_snapshot instead.",
    inputSchema: objectSchema({ unsaved_edits: readPolicy }),
    async run(args, dsp, { signal }) {
      const { outcome, codecChoice } = await unsavedEditsPolicy(dsp, args, 'backup', signal);
      const backup = await readBackup(dsp, codecChoice, signal);
      const bytes = withoutSecrets(backup.bytes);
      return {
        suggestedName: backup.suggestedName,
        mimeType: backup.mimeType,
        sizeBytes: bytes.length,
        base64: bytesToBase64(bytes),
        unsavedEdits: outcome,
      };
    },
  }),
  deviceTool({
    name: 'zuno_import_tuning',
    description:
      "Load a tuning backup onto the device from base64 (the bytes returned by zuno_export_tuning). Writes all slots + global settings and reboots. OVERWRITES the current tuning — take zuno_snapshot first if you might want to undo. Unsaved edits of the active preset are overwritten too, so it refuses while there are any unless unsaved_edits is 'discard' (to keep them, take zuno_snapshot with unsaved_edits='save' first). A backup of another device model is refused first.",
    destructive: true,
    inputSchema: objectSchema(
      { base64: text('The backup file as base64 (from zuno_export_tuning).'), unsaved_edits: writePolicy },
      ['base64'],
    ),
    async run(args, dsp, { signal }) {
      const encoded = typeof args.base64 === 'string' ? args.base64.trim() : '';
      if (!encoded) throw new Error('provide base64 (from zuno_export_tuning)');
      const bytes = base64ToBytes(encoded);
      const model = backupModel(dsp);
      if (!bytes || (!model.canImport(bytes) && !model.foreignModel(bytes))) {
        throw new Error(NOT_A_BACKUP);
      }
      const outcome = await writeBackup(dsp, bytes, args, signal, 'MCP import');
      return { imported: true, sizeBytes: bytes.length, unsavedEdits: outcome };
    },
  }),
  deviceTool({
    name: 'zuno_snapshot',
    description:
      "Capture the tuning as stored in the amplifier into an IN-MEMORY snapshot (this session only, not a file) so you can auto-tune freely and roll back with zuno_restore if the result is worse. Returns a snapshot id. Take one before any big change (auto-EQ pass, reset, crossover rework). It loads every preset and reloads the active one from flash: unsaved edits of the active preset are not captured and are lost, so it refuses while there are any unless unsaved_edits is 'save' or 'discard'. For a persistent file use zuno_export_tuning.",
    inputSchema: objectSchema({
      label: text('A name for the snapshot (default: its id).'),
      unsaved_edits: readPolicy,
    }),
    async run(args, dsp, { signal }) {
      const { outcome, codecChoice } = await unsavedEditsPolicy(dsp, args, 'backup', signal);
      const backup = await readBackup(dsp, codecChoice, signal);
      const id = `snap-${++snapshotCounter}`;
      const label = typeof args.label === 'string' && args.label.trim() ? args.label.trim() : id;
      const snapshot: ToolSnapshot = {
        id,
        label,
        bytes: backup.bytes,
        createdAt: new Date().toISOString(),
        sizeBytes: backup.bytes.length,
      };
      snapshots.set(id, snapshot);
      return { id, label, sizeBytes: snapshot.sizeBytes, unsavedEdits: outcome };
    },
  }),
  deviceTool({
    name: 'zuno_restore',
    description:
      "Restore a snapshot taken with zuno_snapshot (by id) — re-applies that tuning to the device (every slot + global settings, then a reboot). The undo for an auto-tune that didn't help. List ids with zuno_list_snapshots. Unsaved edits of the active preset are overwritten, so it refuses while there are any unless unsaved_edits is 'discard' (to keep them, take zuno_snapshot with unsaved_edits='save' first). A snapshot of another device model is refused first.",
    destructive: true,
    inputSchema: objectSchema(
      { id: text('Snapshot id from zuno_snapshot / zuno_list_snapshots.'), unsaved_edits: writePolicy },
      ['id'],
    ),
    async run(args, dsp, { signal }) {
      const id = typeof args.id === 'string' ? args.id : String(args.id ?? '');
      choiceWithDefault(args, 'unsaved_edits', WRITE_POLICIES, 'refuse');
      const snapshot = snapshots.get(id);
      if (!snapshot) throw new Error(`no snapshot '${id}' — list them with zuno_list_snapshots`);
      const outcome = await writeBackup(dsp, snapshot.bytes, args, signal, `MCP snapshot ${snapshot.label}`);
      return { restored: snapshot.id, label: snapshot.label, unsavedEdits: outcome };
    },
  }),
  deviceTool({
    name: 'zuno_list_snapshots',
    description:
      'List the in-memory tuning snapshots taken this session (id, label, size, timestamp) — the undo points available to zuno_restore.',
    requiresConnection: false,
    inputSchema: objectSchema({}),
    run() {
      return {
        snapshots: [...snapshots.values()].map(({ id, label, sizeBytes, createdAt }) => ({
          id,
          label,
          sizeBytes,
          createdAt,
        })),
      };
    },
  }),
];
