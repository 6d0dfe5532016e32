/**
 * Preset and backup transactions of the QZ engine against the simulated
 * amplifier: round trips device → file → device, saves, refusals that write
 * nothing, and restores interrupted by the simulator's fault hooks or a cancel.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CMD_LOAD_SLOT, CMD_SAVE_SLOT, CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { parseBackupFile, serializeBackup } from '@/devices/zuno/qz/files/backupFile';
import { FileCheckError } from '@/models';
import type { SlotState } from '@/devices/zuno/qz/sim/simState';
import { i18n } from '@/i18n';
import {
  BackupOverUnsavedEditsError,
  PeerHostError,
  PresetImportError,
  PresetSaveError,
  RestoreIncompleteError,
  TransferCancelledError,
} from './errors';
import { fileActionErrorText } from './notices';

let rig: EngineRig;

const failure = async (promise: Promise<unknown>): Promise<unknown> =>
  settle(promise).then(
    () => new Error('expected a failure'),
    (e: unknown) => e,
  );
const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;
const writes = () =>
  rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_SET || (e.cmdHi === 0 && [3, 4, 5].includes(e.cmdLo)));

/** Gives slots 1 and 3 contents of their own (slot 0 is the active one). */
function tuneSlots(): void {
  const sim = rig.sim;
  sim.global.usedSlots = [true, true, false, true];
  sim.slots[1] = { ...copy(sim.slots[0]), name: [0x43, 0x41, 0x52, 0, 0, 0, 0, 0] };
  sim.slots[1].outputAttenuation[0] = 100;
  sim.slots[1].routing[2][5] = 60;
  sim.slots[1].outputEq[3][4] = [0xe8, 0x03, 0xce, 0xff, 20, 0];
  sim.slots[3] = { ...copy(sim.slots[0]), name: [0x4a, 0x41, 0x5a, 0x5a, 0, 0, 0, 0] };
  sim.slots[3].outputPhase[4] = 1;
  sim.slots[3].inputDelay[1] = 33;
}

/** What a slot stores that a restore must bring back. */
const slotContents = (s: SlotState) => {
  const { vrEntries: _v, vrCurves: _c, ...rest } = s;
  return copy(rest);
};

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('backup and restore', () => {
  beforeEach(async () => {
    tuneSlots();
    await attachAndSettle(rig, true);
  });

  it('restores every slot of a backup onto a changed amplifier and verifies it', async () => {
    const json = await settle(rig.engine.createBackup());
    const doc = parseBackupFile(json);
    expect(doc.presets.map((p) => [p.occupied, p.name])).toEqual([
      [true, 'Preset 1'],
      [true, 'CAR'],
      [false, 'Preset 3'],
      [true, 'JAZZ'],
    ]);
    const before = rig.sim.slots.map(slotContents);

    // The amplifier changes: another tune in slot 1, slot 2 used, slot 3 wiped.
    rig.sim.slots[1].outputAttenuation[0] = 80;
    rig.sim.slots[1].routing[2][5] = 0;
    rig.sim.slots[2].outputDelay[0] = 99;
    rig.sim.global.usedSlots[2] = true;
    rig.sim.slots[3].outputPhase[4] = 0;

    await settle(rig.engine.importBackup(doc));
    expect(rig.sim.global.usedSlots).toEqual([true, true, false, true]);
    for (const k of [0, 1, 3]) expect(slotContents(rig.sim.slots[k])).toEqual(before[k]);
    const { report } = await settle(rig.engine.verifyRestoredBackup(doc));
    expect(report.ok).toBe(true);
    expect(report.summary).toMatchObject({ presetsChecked: 3, presetsMatched: 3, globalsMatched: true });
    // The backup's and the restore's own slot loads are never taken for another device's.
    await advance(3000);
    expect(rig.logs.filter((l) => /External preset load/.test(l.text))).toEqual([]);
  }, 60_000);

  it('a restore from an empty running slot is verified against the whole restored amplifier', async () => {
    // The user saved to slot 2, chose the empty slot 3, backed up and restored at once.
    rig.sim.global.usedSlots = [true, false, false, false];
    await attachAndSettle(rig, true);
    void rig.engine.setOutputLevel(1, -4);
    await settle(rig.engine.savePreset(1));
    rig.engine.selectPreset(2);
    await advance(2000);
    const doc = parseBackupFile(await settle(rig.engine.createBackup()));
    // The page compares as soon as the restore reports back, as the RESTORE button does.
    const { report } = await settle(rig.engine.importBackup(doc).then(() => rig.engine.verifyRestoredBackup(doc)));
    expect(report.mismatches).toEqual([]);
    expect(report.ok).toBe(true);
  }, 60_000);

  it('a restore whose slot save fails finishes the other slots, unmutes and says what happened', async () => {
    const doc = parseBackupFile(await settle(rig.engine.createBackup()));
    // Saves: slot 0, then slot 1 (refused), then slot 3, then the active slot again.
    rig.sim.failCommand(CMD_SAVE_SLOT.hi, CMD_SAVE_SLOT.lo, ResponseStatus.InvalidParameter, 0);
    let saves = 0;
    const handle = rig.sim.handle.bind(rig.sim);
    vi.spyOn(rig.sim, 'handle').mockImplementation((req) => {
      if (req.cmdHi === CMD_SAVE_SLOT.hi && req.cmdLo === CMD_SAVE_SLOT.lo && ++saves === 2)
        rig.sim.failCommand(CMD_SAVE_SLOT.hi, CMD_SAVE_SLOT.lo, ResponseStatus.InvalidParameter, 1);
      return handle(req);
    });
    const error = await failure(rig.engine.importBackup(doc));
    expect(error).toBeInstanceOf(RestoreIncompleteError);
    const { outcome, issues } = error as RestoreIncompleteError;
    expect(outcome).toMatchObject({
      failedStep: 'Restoring preset 2',
      restoredSlots: [0, 3],
      untouchedSlots: [1],
      unmuted: true,
      cancelled: false,
    });
    expect(issues).toEqual([expect.stringMatching(/^preset slot 2: saveSlot: /)]);
    const text = fileActionErrorText('restore', error, (k, p) => `${k} ${JSON.stringify(p ?? {})}`);
    expect(text).toContain('app.qzFiles.restoreStopped.text');
    expect(text).toContain('"restored":"1, 4"');
    expect(text).toContain('"untouched":"2"');
  }, 60_000);

  it('a cancelled restore stops before the next slot, releases the mute and names the step', async () => {
    const doc = parseBackupFile(await settle(rig.engine.createBackup()));
    const cancel = new AbortController();
    const steps: string[] = [];
    const restore = rig.engine.importBackup(doc, {
      signal: cancel.signal,
      onProgress: (p) => {
        steps.push(p.label);
        if (p.label === 'Restoring preset 2...') cancel.abort();
      },
    });
    const error = (await failure(restore)) as RestoreIncompleteError;
    expect(error).toBeInstanceOf(RestoreIncompleteError);
    expect(error.outcome).toMatchObject({
      cancelled: true,
      failedStep: 'Restoring preset 2',
      restoredSlots: [0],
      untouchedSlots: [1, 3],
      unmuted: true,
    });
    const mutes = rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_SET && e.cmdLo === SetCmd.SystemMute);
    expect(mutes.map((e) => e.payload[0])).toEqual([1, 0]);
    expect(steps.at(-1)).toBe('Releasing mute...');
  }, 60_000);

  it.each([
    // Slot 2 is on the amplifier when the cancel comes, before slot 4 is read: slot 1 is loaded again.
    ['after another slot was loaded', 'Reading preset 2...', [1, 0]],
    // Nothing else was loaded: nothing is loaded again.
    ['before any slot was read', null, []],
  ] as const)(
    'a backup cancelled %s leaves the active slot playing',
    async (_when, cancelAt, expectedLoads) => {
      const cancel = new AbortController();
      if (cancelAt === null) cancel.abort();
      const backup = rig.engine.createBackup({
        signal: cancel.signal,
        onProgress: (p) => {
          if (p.label === cancelAt) cancel.abort();
        },
      });
      const error = await failure(backup);
      expect(error).toBeInstanceOf(TransferCancelledError);
      const loads = rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_LOAD_SLOT.hi && e.cmdLo === CMD_LOAD_SLOT.lo);
      expect(loads.map((e) => e.payload[0])).toEqual(expectedLoads);
      expect(rig.sim.global.activeSlot).toBe(0);
      expect(fileActionErrorText('backup', error, (k) => k)).toBe('app.qzFiles.backupCancelled');
    },
    60_000,
  );

  it('refuses a backup of another model, or one with future version, before writing anything', async () => {
    const doc = parseBackupFile(await settle(rig.engine.createBackup()));
    rig.sim.clearRequestLog();
    const error = await failure(rig.engine.importBackup({ ...doc, deviceModel: 1 }));
    expect(error).toBeInstanceOf(FileCheckError);
    expect((error as FileCheckError).reason).toBe('wrongModel');
    expect((error as Error).message).toMatch(
      /^Backup device model ".*" does not match connected device ".*"\. Restoring a backup/,
    );
    const future = serializeBackup({ ...doc, version: 2 });
    expect(() => parseBackupFile(future)).toThrow(/newer than supported/);
    expect(writes()).toEqual([]);
  }, 60_000);

  it('refuses a backup with a slot that does not fit before writing anything, in the user’s language', async () => {
    const doc = parseBackupFile(await settle(rig.engine.createBackup()));
    const slot3 = doc.presets[3].preset!;
    const german = i18n.getFixedT('de');
    for (const [change, english, words] of [
      [{ inputs: Array.from({ length: 2000 }, () => slot3.inputs[0]) }, '2000 inputs', '2000 Eingänge'],
      [{ speakerGroupColor: Array.from({ length: 64 }, () => [1, 2, 3]) }, '64 entries', '64 Einträge'],
      [{ routing: [[...slot3.routing[0], ...new Array(13).fill(0)]] }, 'routing row 1 has more', 'Routing-Zeile 1'],
      [{ outputs: undefined }, 'missing channel data', 'die Kanaldaten fehlen'],
    ] as const) {
      const bad = copy(doc);
      bad.presets[3].preset = { ...copy(slot3), ...change } as typeof slot3;
      rig.sim.clearRequestLog();
      const error = await failure(rig.engine.importBackup(bad));
      expect(error).toBeInstanceOf(FileCheckError);
      expect((error as Error).message).toBe(`backup slot 4: ${(error as Error).message.slice(15)}`);
      expect((error as Error).message).toContain(english);
      expect(writes()).toEqual([]);
      const text = fileActionErrorText('restore', error, german);
      expect(text).toContain(`Preset 4 der Sicherung: ${words}`);
      expect(text).toMatch(/^Die Datei wurde abgelehnt/);
      expect(text).not.toMatch(/\b(inputs|entries|routing row|missing|backup slot)\b/);
    }
  }, 60_000);

  it('a backup that cannot read a slot fails as a whole and names the slot', async () => {
    rig.sim.failCommand(CMD_LOAD_SLOT.hi, CMD_LOAD_SLOT.lo, ResponseStatus.InvalidParameter, 1);
    const error = await failure(rig.engine.createBackup());
    expect((error as Error).message).toMatch(
      /^Backup incomplete — 1 slot\(s\) could not be captured: preset slot 2: loadSlot failed/,
    );
  }, 60_000);

  it('refuses a backup over unsaved edits unless they are discarded', async () => {
    rig.engine.markPresetEdited();
    expect(await failure(rig.engine.createBackup())).toBeInstanceOf(BackupOverUnsavedEditsError);
    await expect(settle(rig.engine.createBackup({ unsavedEdits: 'discard' }))).resolves.toContain('"vuvuzo"');
  }, 60_000);
});

describe('preset files and saves', () => {
  beforeEach(async () => attachAndSettle(rig, true));

  it('exports the live preset and imports it back to the same read-back', async () => {
    void rig.engine.setOutputLevel(2, -7.5);
    void rig.engine.setOutputEQBand(1, 5, { gain: 3, q: 2 });
    void rig.engine.setRoutingWeight(3, 4, 40);
    await settle(rig.engine.hwFlush());
    await settle(rig.engine.savePreset(0));
    const file = await settle(rig.engine.exportPreset());
    expect(Array.from(file.slice(0, 4))).toEqual([0x5a, 0x4e, 0x4f, 0x58]);
    const stored = slotContents(rig.sim.slots[0]);

    void rig.engine.setOutputLevel(2, 0);
    void rig.engine.setRoutingWeight(3, 4, 0);
    await settle(rig.engine.savePreset(0));
    expect(slotContents(rig.sim.slots[0])).not.toEqual(stored);

    const doc = await settle(rig.engine.validatePresetFile(file));
    await settle(rig.engine.importPreset(doc));
    expect(slotContents(rig.sim.slots[0])).toEqual(stored);
    expect(rig.engine.getState().outputChannels[2].outputLevel).toBe(-7.5);
    expect(rig.engine.isPresetDirty()).toBe(false);
  }, 60_000);

  it('refuses a preset file of another model and writes nothing', async () => {
    const file = await settle(rig.engine.exportPreset());
    const text = JSON.stringify({
      ...JSON.parse(await (await import('@/devices/zuno/qz/files/envelope')).decryptPreset(file)),
      deviceModel: 1,
    });
    rig.sim.clearRequestLog();
    const error = await failure(rig.engine.validatePresetFile(text));
    expect((error as FileCheckError).reason).toBe('wrongModel');
    expect(writes()).toEqual([]);
  }, 60_000);

  it('refuses a preset that does not fit the amplifier before anything is merged or written', async () => {
    const file = await settle(rig.engine.exportPreset());
    const doc = JSON.parse(await (await import('@/devices/zuno/qz/files/envelope')).decryptPreset(file));
    const before = JSON.stringify(rig.engine.getState());
    for (const [change, reason] of [
      [{ inputs: Array.from({ length: 2000 }, () => doc.inputs[0]) }, '2000 inputs, the amplifier has'],
      [{ speakerGroupColor: Array.from({ length: 64 }, () => [1, 2, 3]) }, '64 entries in speakerGroupColor'],
      [
        { routing: [[...doc.routing[0], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0].slice(0, 64)] },
        'routing row 1 has more',
      ],
    ] as const) {
      rig.sim.clearRequestLog();
      const error = await failure(rig.engine.validatePresetFile(JSON.stringify({ ...doc, ...change })));
      expect((error as FileCheckError).reason).toBe('corrupted');
      expect((error as Error).message).toContain(reason);
      expect(writes()).toEqual([]);
      expect(JSON.stringify(rig.engine.getState())).toBe(before);
    }
  }, 60_000);

  it.each([
    ['puts the slot back when a write is refused part-way', true],
    ['marks the preset unsaved and says what was written when the slot cannot be put back', false],
  ])(
    '%s',
    async (_name, canPutBack) => {
      const before = rig.engine.getState().outputChannels[2].outputLevel;
      void rig.engine.setOutputLevel(2, -7.5);
      await settle(rig.engine.hwFlush());
      const doc = await settle(rig.engine.validatePresetFile(await settle(rig.engine.exportPreset())));
      void rig.engine.setOutputLevel(2, before);
      await settle(rig.engine.savePreset(0));
      const stored = slotContents(rig.sim.slots[0]);
      rig.sim.failCommand(CMD_SET, SetCmd.OutputDelay, ResponseStatus.InvalidParameter, 1);
      let loads = 0;
      const handle = rig.sim.handle.bind(rig.sim);
      vi.spyOn(rig.sim, 'handle').mockImplementation((req) => {
        if (req.cmdHi === CMD_LOAD_SLOT.hi && req.cmdLo === CMD_LOAD_SLOT.lo && ++loads === 2) {
          // A load brings the stored copy back on the amplifier, as its flash does.
          if (canPutBack) rig.sim.slots[0] = { ...rig.sim.slots[0], ...copy(stored) };
          else rig.sim.failCommand(CMD_LOAD_SLOT.hi, CMD_LOAD_SLOT.lo, ResponseStatus.InvalidParameter);
        }
        return handle(req);
      });
      const error = await failure(rig.engine.importPreset(doc));
      expect(error).toBeInstanceOf(PresetImportError);
      const { outcome } = error as PresetImportError;
      expect(outcome.rolledBack).toBe(canPutBack);
      expect(outcome.written).toBeGreaterThan(0);
      expect(outcome.written).toBeLessThan(outcome.total);
      await advance(500);
      const level = rig.engine.getState().outputChannels[2].outputLevel;
      // The engine's own loads are never taken for another device's.
      expect(rig.logs.filter((l) => /External preset load/.test(l.text))).toEqual([]);
      const text = fileActionErrorText('import', error, i18n.getFixedT('de'));
      if (canPutBack) {
        expect(slotContents(rig.sim.slots[0])).toEqual(stored);
        expect(level).toBe(before);
        expect(rig.engine.isPresetDirty()).toBe(false);
        expect(text).toMatch(/^Der Import in Preset 1 brach nach \d+ von \d+ Werten ab .*wurde wiederhergestellt/);
      } else {
        expect(level).toBe(-7.5);
        expect(rig.engine.isPresetDirty()).toBe(true);
        expect(text).toContain(`Der Verstärker hält diese ${outcome.written} Werte der Datei`);
      }
    },
    60_000,
  );

  it('saves into another slot, which then is the selected one', async () => {
    void rig.engine.setOutputLevel(1, -4);
    await settle(rig.engine.savePreset(2));
    expect(rig.sim.slots[2].outputAttenuation[1]).toBe(112);
    expect(rig.sim.global.usedSlots[2]).toBe(true);
    expect(rig.engine.selectedPreset).toBe(2);
    expect(rig.engine.isPresetDirty()).toBe(false);
  }, 60_000);

  it.each([
    [
      'the amplifier refuses the save',
      () => rig.sim.failCommand(CMD_SAVE_SLOT.hi, CMD_SAVE_SLOT.lo, ResponseStatus.InvalidParameter, 1),
      'device',
    ],
  ])(
    'fails with a reason when %s, and unmutes the speakers',
    async (_name, arrange, reason) => {
      arrange();
      const failed: unknown[] = [];
      rig.engine.on('presetSaveFailed', (p) => failed.push(p));
      const error = await failure(rig.engine.savePreset(1));
      expect(error).toBeInstanceOf(PresetSaveError);
      expect((error as PresetSaveError).reason).toBe(reason);
      expect(failed).toEqual([{ preset: 1, reason }]);
      await advance(500);
      const spk = rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_SET && e.cmdLo === SetCmd.MuteSPK);
      expect(spk.at(-1)?.payload.at(-1)).toBe(0);
    },
    60_000,
  );

  it('saving while another tuner is connected fails and sends nothing', async () => {
    rig.sim.setHostClients(0b011);
    await advance(200);
    rig.sim.clearRequestLog();
    expect(await failure(rig.engine.savePreset(0))).toBeInstanceOf(PeerHostError);
    expect(writes()).toEqual([]);
  }, 60_000);
});
