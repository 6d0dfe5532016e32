/**
 * The preset guard of the protocol suite: before the tests every node's
 * presets are read into a backup through an engine of its own; afterwards the
 * backup is written back, the node read back and compared with it, so that a
 * chain leaves the bench with the presets it came with or the operator is
 * told which node differs.
 */
import { DeviceModel, getModelSpec } from '@/catalog';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { computeBackupIntegrity, parseBackupFile, type BackupFile } from '@/devices/zuno/qz/files/backupFile';
import { compareBackupAgainstDevice, type BackupVerifyReport } from '@/devices/zuno/qz/files/verify';
import type { TransferProgress } from '@/devices/zuno/qz/presets/progress';
import { NodeID } from '@/devices/zuno/qz/protocol/constants';
import type { SetupStatusRecord } from '@/devices/zuno/qz/protocol/sessionRecords';
import type { PresetGuard, SuiteNode } from './suite';
import { sessionOf } from './sweep';
import { abortedError, runText, transferStepLine, type RunLog } from '@/devices/zuno/qz/service/runText';
import { nodeText } from './suite';

type StatusSession = { getSetupStatus(node?: number): Promise<SetupStatusRecord>; getNodeId?(): number };

/** The node id the guard addresses: a slave's own, or the master's (broadcast read as the master). */
export function guardNodeId(controller: QzEngineController, node: SuiteNode): number {
  if (node.id !== null) return node.id;
  const own = (sessionOf(controller) as Partial<StatusSession>).getNodeId?.() ?? NodeID.Master;
  return own === NodeID.Broadcast ? NodeID.Master : own;
}

/** The controller's view addressed to one node; a view never ends the link it shares. */
const viewOf = (controller: QzEngineController, nodeId: number): QzEngineController =>
  controller.withNodeId ? controller.withNodeId(nodeId) : controller;

/** Passes each progress text on once per change. */
function progressLog(log: RunLog, phase: 'backup' | 'restore' | 'readBack') {
  let last = '';
  return (p: TransferProgress) => {
    if (p.label && p.label !== last) log(runText(`protocol.guard.${phase}`, { step: transferStepLine(p) }));
    last = p.label || last;
  };
}

/** Slots the backup holds but the amplifier does not mark in use count as empty (name kept). */
export function normaliseAgainstSetup(doc: BackupFile, status: SetupStatusRecord): BackupFile {
  const presets = doc.presets.map((slot, i) =>
    slot.occupied && status.slotsUsed[i] === false ? { occupied: false, name: slot.name, preset: null } : slot,
  );
  const { integrity, ...rest } = { ...doc, presets };
  return integrity ? { ...rest, integrity: computeBackupIntegrity(rest) } : rest;
}

/** Routing columns an A2B slave keeps at 0 whatever is written (its fixed bus forwarding). */
const SLAVE_FIXED_COLUMNS = [9, 10];

/**
 * The backup as a slave can hold it: its fixed routing columns take the
 * values the slave reads back, so that only what a restore can write is
 * compared.
 */
export function withSlaveFixedColumns(expected: BackupFile, device: BackupFile): BackupFile {
  const presets = expected.presets.map((slot, n) => {
    const read = device.presets[n]?.preset?.routing;
    if (!slot.preset || !read) return slot;
    const routing = slot.preset.routing.map((row, o) =>
      row.map((w, i) => (SLAVE_FIXED_COLUMNS.includes(i) && read[o]?.[i] !== undefined ? read[o][i] : w)),
    );
    return { ...slot, preset: { ...slot.preset, routing } };
  });
  return { ...expected, presets };
}

const MAX_SHOWN = 5;
const shown = (value: unknown): string => {
  if (value === undefined) return '—';
  const text = JSON.stringify(value) ?? '—';
  return text.length > 40 ? `${text.slice(0, 37)}…` : text;
};

/** The failure text of a read-back that differs from the backup, or null when it matches. */
export function readBackFailure(report: Pick<BackupVerifyReport, 'mismatchCount' | 'mismatches'>): string | null {
  if (report.mismatchCount === 0) return null;
  const entries = report.mismatches
    .slice(0, MAX_SHOWN)
    .map((m) => `${m.path}: expected ${shown(m.expected)}, read ${shown(m.actual)}`);
  const more = report.mismatchCount > MAX_SHOWN ? `; and ${report.mismatchCount - MAX_SHOWN} more` : '';
  return `read-back differs from the backup in ${report.mismatchCount} setting(s): ${entries.join('; ')}${more}`;
}

export const protocolPresetGuard: PresetGuard = {
  async backup(controller, node, log, signal) {
    const nodeId = guardNodeId(controller, node);
    const session = sessionOf(controller) as unknown as StatusSession;
    const engine = new DSP(nodeId);
    try {
      await engine.attachController(viewOf(controller, nodeId));
      if (signal.aborted) throw abortedError();
      const onProgress = progressLog(log, 'backup');
      let json: string;
      try {
        json = await engine.createBackup({
          unsavedEdits: 'discard',
          signal,
          onProgress: (p) => {
            if (signal.aborted) throw abortedError();
            onProgress(p);
          },
        });
      } catch (error) {
        if (signal.aborted) throw abortedError();
        throw error;
      }
      const status = await session.getSetupStatus(nodeId);
      const doc = normaliseAgainstSetup(parseBackupFile(json), status);
      const used = doc.presets.filter((p) => p.occupied).length;
      log(runText('protocol.guard.slotsInUse', { used, total: doc.presets.length }));
      return JSON.stringify(doc, null, 2);
    } finally {
      engine.detachControllerSilent();
    }
  },

  async restore(controller, node, json, log) {
    const doc = parseBackupFile(json);
    const nodeId = guardNodeId(controller, node);
    const session = sessionOf(controller) as unknown as StatusSession;
    const view = viewOf(controller, nodeId);
    const hs = await view.handshake();
    const restoring = DSP.forRestore(
      view,
      {
        model: doc.deviceModel as DeviceModel,
        firmwareFeatures: hs.firmwareFeatures,
        serialNumber: hs.identity.serialNumber,
      },
      nodeId,
    );
    try {
      await restoring.importBackup(doc, {
        unsavedEdits: 'discard',
        reboot: false,
        onProgress: progressLog(log, 'restore'),
      });
    } finally {
      restoring.detachControllerSilent();
    }
    const reader = new DSP(nodeId);
    let device: BackupFile;
    try {
      await reader.attachController(viewOf(controller, nodeId));
      log(runText('protocol.guard.readingBack', { node: nodeText(node) }));
      device = parseBackupFile(
        await reader.createBackup({ unsavedEdits: 'discard', onProgress: progressLog(log, 'readBack') }),
      );
    } finally {
      reader.detachControllerSilent();
    }
    device = normaliseAgainstSetup(device, await session.getSetupStatus(nodeId));
    const spec = getModelSpec(device.deviceModel as DeviceModel).outputs;
    const expected = node.id === null ? doc : withSlaveFixedColumns(doc, device);
    const report = compareBackupAgainstDevice(expected, device, {
      bridgePairs: { bridgeable: spec.bridgeable, bridgePairs: spec.bridgePairs },
    });
    const failure = readBackFailure(report);
    if (failure) throw new Error(failure);
    log(runText('protocol.guard.readBackMatches', { count: report.summary.presetsChecked }));
  },
};
