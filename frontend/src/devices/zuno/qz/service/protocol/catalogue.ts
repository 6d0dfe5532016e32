/**
 * The QZ protocol regression catalogue: 56 fixed tests (reads, round trips
 * with set-back, error paths, notifications, stress) and 12 event
 * injections, in the order every run uses.
 */
import { DebugModeBit, GetCmd, QZ_FW_FEATURE_OUTPUT_PARALLEL_MAP, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { sleep } from '@/devices/zuno/qz/service/liveLink';
import {
  activeSlotNumber,
  buildRawFrame,
  checkAborted,
  expect,
  expectInRange,
  hex2,
  maskText,
  messageOf,
  muteWord,
  phaseWord,
  restoreWithRetry,
  routeText,
  rtaRouteRestore,
  runWithCleanup,
  sameList,
  slotOneSave,
  switchWord,
  volumeRestore,
  waitForNotification,
  type ProtocolTest,
  type ProtocolTestCategory,
  type ProtocolTestContext,
  type RestoreStep,
} from './helpers';
import { runError } from '@/devices/zuno/qz/service/runText';

const BROADCAST = 255;
const MAX_STEP = 144;
const CMD_SYS = 0x02;
const GET_EVENT_SYNC = 0x0d;
const ACK_LO = 0xfe;
const NTF_PARAM_CHANGED = 0xd3;

type Body = (ctx: ProtocolTestContext) => Promise<void>;

interface Def {
  id: string;
  name: string;
  category: ProtocolTestCategory;
  description?: string;
  master?: boolean;
  run: Body;
}

const wait = (ctx: ProtocolTestContext, ms: number) => (ctx.wait ?? sleep)(ms, ctx.signal);
const restore = (ctx: ProtocolTestContext, step: RestoreStep) => restoreWithRetry(step, ctx.log, (ms) => wait(ctx, ms));
const withRestore = (ctx: ProtocolTestContext, body: () => Promise<void>, step: () => RestoreStep) =>
  runWithCleanup(body, () => restore(ctx, step()));
const c = (ctx: ProtocolTestContext): QzEngineController => ctx.controller;
const node = (ctx: ProtocolTestContext) => ctx.controller.nodeId;
const json = (v: unknown) => JSON.stringify(v);

function nonEmpty(message: string, get: (ctx: ProtocolTestContext, slot: number) => Promise<unknown[]>): Body {
  return async (ctx) => {
    const list = await get(ctx, await activeSlotNumber(c(ctx)));
    expect(list.length > 0, message);
  };
}

function atLeast12(get: (ctx: ProtocolTestContext, slot: number) => Promise<unknown[]>, what = 'entries'): Body {
  return async (ctx) => {
    const list = await get(ctx, await activeSlotNumber(c(ctx)));
    expect(list.length >= 12, `expected ≥12 ${what}, got ${list.length}`);
  };
}

async function volumeSweep(ctx: ProtocolTestContext, value: number, failure: string, current: string) {
  const old = await c(ctx).getMasterVolume();
  await withRestore(
    ctx,
    async () => {
      await c(ctx).setMasterVolume(value);
      const r = await c(ctx).getMasterVolume();
      expect(r === value, failure.replace('<r>', String(r)));
    },
    () => volumeRestore(c(ctx), old, current),
  );
}

// ── Read tests ─────────────────────────────────────────────────────────────

const READS_A: Def[] = [
  {
    id: 'keepAlive',
    name: 'Keep Alive',
    category: 'read',
    master: true,
    run: async (ctx) => {
      const k = await ctx.proto.keepAlive(node(ctx));
      expectInRange(k.vendorId, 0, 255, 'vendorId');
      expectInRange(k.deviceId, 0, 255, 'deviceId');
      ctx.log(`vendor 0x${hex2(k.vendorId)}, device 0x${hex2(k.deviceId)}, boot 0x${k.bootId.toString(16)}`);
    },
  },
  {
    id: 'handshake',
    name: 'Handshake',
    category: 'read',
    master: true,
    run: async (ctx) => {
      const h = await ctx.proto.handshake(node(ctx));
      expect(h.firmwareVersion !== '', 'firmware version string empty');
      expect(h.identity.deviceId !== undefined && h.identity.deviceId !== null, 'deviceId missing');
      const f = h.handshake.firmwareFeatures;
      if (f === undefined) {
        ctx.log('fw_features absent (handshake of 18 bytes or fewer): no parallel output map');
        return;
      }
      expectInRange(f, 0, 255, 'fw_features');
      const unknown = f & ~QZ_FW_FEATURE_OUTPUT_PARALLEL_MAP & 0xff;
      expect(
        unknown === 0,
        `fw_features reports bit(s) 0x${hex2(unknown)} the GUI does not know (firmwareFeatures.ts)`,
      );
      ctx.log(`fw ${h.firmwareVersion}, fw_features 0x${hex2(f)}`);
    },
  },
  {
    id: 'eventSync',
    name: 'Event Sync Dump',
    category: 'read',
    master: true,
    run: async (ctx) => {
      const r = await ctx.proto.sendCommand(CMD_SYS, GET_EVENT_SYNC, [], BROADCAST, 3000);
      expect(r.payload.length >= 20, `event-sync payload too small: ${r.payload.length}B`);
    },
  },
  {
    id: 'getMasterVolume',
    name: 'Get Master Volume',
    category: 'read',
    run: async (ctx) => expectInRange(await c(ctx).getMasterVolume(), 0, MAX_STEP, 'volume'),
  },
  {
    id: 'getMuteAll',
    name: 'Get Mute All',
    category: 'read',
    run: async (ctx) => expect((await c(ctx).getMuteAll()).speakerGroupMute.length > 0, 'speakerGroupMute array empty'),
  },
  {
    id: 'getSlotName1',
    name: 'Get Slot Name (slot 1)',
    category: 'read',
    run: async (ctx) => ctx.log(`slot 1 name ${json(await c(ctx).getSlotName(1))}`),
  },
  {
    id: 'getRoutingMatrix',
    name: 'Get Full Routing Matrix',
    category: 'read',
    run: async (ctx) => {
      await ctx.proto.sendCommand(CMD_SYS, GET_EVENT_SYNC, [], BROADCAST, 3000);
      const rows = await c(ctx).getFullRoutingMatrix(1);
      expect(rows.length > 0 && rows[0].length > 0, 'routing matrix empty');
    },
  },
];

// ── Round trips (first group) ────────────────────────────────────────────

const ROUNDTRIPS_A: Def[] = [
  {
    id: 'volumeRoundtrip',
    name: 'Volume Roundtrip',
    category: 'roundtrip',
    run: async (ctx) => {
      const old = await c(ctx).getMasterVolume();
      const target = old > 72 ? old - 20 : old + 20;
      await withRestore(
        ctx,
        async () => {
          await c(ctx).setMasterVolume(target);
          const r = await c(ctx).getMasterVolume();
          expect(r === target, `readback ${r} != target ${target}`);
        },
        () => volumeRestore(c(ctx), old, `step ${target}`),
      );
    },
  },
  {
    id: 'muteRoundtrip',
    name: 'Mute Roundtrip',
    category: 'roundtrip',
    run: async (ctx) => {
      const old = await c(ctx).getMuteAll();
      const flipped = !old.mute;
      await withRestore(
        ctx,
        async () => {
          await c(ctx).setMuteAll(flipped, old.speakerGroupMute);
          const r = (await c(ctx).getMuteAll()).mute;
          expect(r === flipped, `mute readback ${r} != ${flipped}`);
        },
        () => ({
          what: `master mute (back to ${muteWord(old.mute)})`,
          left: `Amp left ${muteWord(flipped)} (it was ${muteWord(old.mute)} before the test)`,
          apply: () => c(ctx).setMuteAll(old.mute, old.speakerGroupMute),
          verify: async () => {
            const r = await c(ctx).getMuteAll();
            return r.mute === old.mute && sameList(r.speakerGroupMute, old.speakerGroupMute);
          },
        }),
      );
    },
  },
  {
    id: 'inputMuteRoundtrip',
    name: 'True Input Mute Roundtrip',
    category: 'roundtrip',
    run: async (ctx) => {
      const slot = await activeSlotNumber(c(ctx));
      const old = await c(ctx).getInputMuting(slot);
      const next = [...old];
      next[0] = !next[0];
      next[10] = !next[10];
      await withRestore(
        ctx,
        async () => {
          await c(ctx).setInputMuting(slot, next);
          const r = await c(ctx).getInputMuting(slot);
          expect(r.length === 12, `input mute length ${r.length}`);
          expect(sameList(r, next), 'input mute readback mismatch');
        },
        () => ({
          what: `input mute of analog input 1 and digital input L (back to ${muteWord(old[0])} / ${muteWord(old[10])})`,
          left: `Analog input 1 left ${muteWord(next[0])} and digital input L left ${muteWord(next[10])}`,
          apply: () => c(ctx).setInputMuting(slot, old),
          verify: async () => sameList(await c(ctx).getInputMuting(slot), old),
        }),
      );
    },
  },
];

// ── Error paths, microphone and slot name ────────────────────────────────

const rtaRejects: Def = {
  id: 'rtaRejectsUnsupportedDigitalInputs',
  name: 'RTA Rejects Unsupported Digital Inputs',
  category: 'error',
  run: async (ctx) => {
    const old = await c(ctx).getRTARouting();
    try {
      await c(ctx).setRTARouting(0, 10, 11);
    } catch (error) {
      ctx.log(`unsupported digital RTA route rejected: ${messageOf(error)}`);
      const now = await c(ctx).getRTARouting();
      expect(routeText(now) === routeText(old), `rejected route changed persisted RTA state to ${routeText(now)}`);
      return;
    }
    await restore(ctx, rtaRouteRestore(c(ctx), old, '0:10/11'));
    throw runError(
      'protocol.routeAccepted',
      { route: '0:10/11' },
      'firmware accepted unsupported digital RTA route 0:10/11',
    );
  },
};

const microphoneLifecycle: Def = {
  id: 'microphoneLifecycle',
  name: 'Microphone Lifecycle',
  category: 'roundtrip',
  run: async (ctx) => {
    const old = await c(ctx).getRTARouting();
    await withRestore(
      ctx,
      async () => {
        await c(ctx).setMicrophone(0, true);
        const now = await c(ctx).getRTARouting();
        expect(routeText(now) === routeText(old), `MIC changed persisted RTA route to ${routeText(now)}`);
        await c(ctx).setMicrophone(1, true);
        await c(ctx).setMicrophone(0, true);
        ctx.log('MIC feedback retarget 0→1→0 acknowledged');
        await c(ctx).setMicMute(true);
        await c(ctx).setMicrophone(0, false);
      },
      () => ({
        what: `microphone release and RTA route (back to ${routeText(old)})`,
        left: `Microphone may still be on and the RTA route may not be back at ${routeText(old)}`,
        apply: async () => {
          await c(ctx)
            .setMicrophone(0, false)
            .catch((e: unknown) => ctx.log(`microphone OFF refused: ${messageOf(e)}`));
          await c(ctx)
            .setMicMute(false)
            .catch((e: unknown) => ctx.log(`MicMute(false) refused (expected without a MIC owner): ${messageOf(e)}`));
          await c(ctx).setRTARouting(old.source, old.leftCh, old.rightCh);
        },
        verify: async () => routeText(await c(ctx).getRTARouting()) === routeText(old),
      }),
    );
  },
};

const TEST_NAME = 'TSTSUITE';

const slotNameRoundtrip: Def = {
  id: 'slotNameRoundtrip',
  name: 'Slot Name Roundtrip',
  category: 'roundtrip',
  run: async (ctx) => {
    const old = await c(ctx).getSlotName(1);
    await withRestore(
      ctx,
      async () => {
        await c(ctx).setSlotName(1, TEST_NAME);
        const r = await c(ctx).getSlotName(1);
        expect(r === TEST_NAME, `readback ${json(r)} != ${json(TEST_NAME)}`);
      },
      () => ({
        what: `slot 1 name (back to ${json(old)})`,
        left: `Slot 1 name left as ${json(TEST_NAME)} instead of ${json(old)}`,
        apply: () => c(ctx).setSlotName(1, old),
        verify: async () => (await c(ctx).getSlotName(1)) === old,
      }),
    );
  },
};

const unknownCommand: Def = {
  id: 'unknownCommand',
  name: 'Unknown Command → Error',
  category: 'error',
  master: true,
  run: async (ctx) => {
    let reply;
    try {
      reply = await ctx.proto.sendCommand(0x99, 0xab, [], BROADCAST, 1500, 0);
    } catch (error) {
      ctx.log(`rejected as expected: ${messageOf(error)}`);
      return;
    }
    // An acknowledge carrying an error status is a refusal too.
    if (reply.cmdHi === 0 && reply.cmdLo === ACK_LO && (reply.payload[0] ?? 0) !== 0) {
      ctx.log(`rejected as expected: ACK status 0x${hex2(reply.payload[0])}`);
      return;
    }
    throw runError('protocol.expectedRefusal', {}, 'expected error reply but got OK');
  },
};

const invalidPhysicalMuteValues: Def = {
  id: 'invalidPhysicalMuteValues',
  name: 'Invalid physical mute values are rejected',
  category: 'error',
  master: true,
  run: async (ctx) => {
    const probes: Array<[string, number, number[]]> = [
      ['SystemMute', SetCmd.SystemMute, [2]],
      ['MuteSPK', SetCmd.MuteSPK, [0, 2]],
    ];
    for (const [name, code, payload] of probes) {
      let refused = false;
      try {
        const r = await ctx.proto.sendCommand(0x01, code, payload, BROADCAST, 1500, 0);
        const status = r.payload[0] ?? 0;
        if (r.cmdHi === 0 && r.cmdLo === ACK_LO && status !== 0) {
          ctx.log(`${name} rejected with ACK status 0x${hex2(status)}`);
          refused = true;
        }
      } catch (error) {
        ctx.log(`${name} rejected: ${messageOf(error)}`);
        refused = true;
      }
      expect(refused, `${name} accepted a non-boolean mute value`);
    }
    try {
      await ctx.proto.keepAlive(node(ctx));
    } catch {
      throw runError('protocol.linkDeadAfterProbes', {}, 'link dead after invalid mute probes');
    }
  },
};

const badCRC: Def = {
  id: 'badCRC',
  name: 'Bad CRC → drop (timeout)',
  category: 'error',
  master: true,
  run: async (ctx) => {
    const frame = buildRawFrame(0x00, 0xff, [], 0xabcd, BROADCAST);
    frame[frame.length - 1] ^= 0xff;
    await ctx.proto.sendRaw(frame);
    ctx.log('sent bad-CRC frame; waiting 1.5s for silence');
    await wait(ctx, 1500);
    await ctx.proto.keepAlive(node(ctx));
    ctx.log('link still alive');
  },
};

const seqEcho: Def = {
  id: 'seqEcho',
  name: 'Seq ID Echo',
  category: 'error',
  master: true,
  run: async (ctx) => {
    const r = await ctx.proto.sendCommand(0x00, 0xff, [], BROADCAST, 1500);
    expect(r.seqId !== 0, 'reply seqId is 0 — firmware not echoing');
    ctx.log(`reply seqId 0x${r.seqId.toString(16).padStart(4, '0')}`);
  },
};

const paramChanged: Def = {
  id: 'paramChangedNotification',
  name: 'ParamChanged Notification',
  category: 'notification',
  run: async (ctx) => {
    const old = await c(ctx).getMasterVolume();
    const target = old > 72 ? old - 5 : old + 5;
    await withRestore(
      ctx,
      async () => {
        const arrived = waitForNotification(ctx.proto, NTF_PARAM_CHANGED, 3000);
        arrived.catch(() => undefined);
        await c(ctx).setMasterVolume(target);
        const p = await arrived;
        expect(p.length >= 2, `payload too short: ${p.length}B`);
        expect(p[0] === 0x01 && p[1] === 0x23, `expected cmd 0x0123 (Set_Volume), got 0x${hex2(p[0])}${hex2(p[1])}`);
        ctx.log(`ParamChanged ${Array.from(p, hex2).join(' ')}`);
      },
      () => volumeRestore(c(ctx), old, `step ${target}`),
    );
  },
};

// ── Per-slot reads and global reads ──────────────────────────────────────

const READS_B: Def[] = [
  {
    id: 'getOutputAttenuation',
    name: 'Get Output Attenuation',
    category: 'read',
    run: nonEmpty('empty attenuation array', (ctx, n) => c(ctx).getOutputAttenuation(n)),
  },
  {
    id: 'getOutputMuting',
    name: 'Get Output Muting',
    category: 'read',
    run: nonEmpty('empty muting array', (ctx, n) => c(ctx).getOutputMuting(n)),
  },
  {
    id: 'getOutputPhase',
    name: 'Get Output Phase',
    category: 'read',
    run: nonEmpty('empty phase array', (ctx, n) => c(ctx).getOutputPhase(n)),
  },
  {
    id: 'getOutputDelay',
    name: 'Get Output Delay',
    category: 'read',
    run: async (ctx) => {
      const d = await c(ctx).getOutputDelay(await activeSlotNumber(c(ctx)));
      ctx.log(`largest delay ${Math.max(0, ...d)}`);
    },
  },
  {
    id: 'getOutputSpeakerGroupLevel',
    name: 'Get SpeakerGroup Level',
    category: 'read',
    run: async (ctx) => void (await c(ctx).getOutputSpeakerGroupLevel(await activeSlotNumber(c(ctx)))),
  },
  {
    id: 'getInputAttenuation',
    name: 'Get PCM1865 Input Sensitivity (legacy 0x11)',
    category: 'read',
    run: async (ctx) => {
      const v = await c(ctx).getInputAttenuation(await activeSlotNumber(c(ctx)));
      expect(v.length === 12, `sensitivity/digital length ${v.length}`);
    },
  },
  {
    id: 'getInputRouterLevel',
    name: 'Get Input Router Level',
    category: 'read',
    run: nonEmpty('empty array', (ctx, n) => c(ctx).getInputRouterLevel(n)),
  },
  {
    id: 'getInputMuting',
    name: 'Get Input Muting',
    category: 'read',
    run: async (ctx) => {
      const v = await c(ctx).getInputMuting(await activeSlotNumber(c(ctx)));
      expect(v.length === 12, `input mute length ${v.length}`);
    },
  },
  {
    id: 'getInputConfig',
    name: 'Get Input Config',
    category: 'read',
    run: async (ctx) => void (await c(ctx).getInputConfig(await activeSlotNumber(c(ctx)))),
  },
  {
    id: 'getDebugMode',
    name: 'Get Debug Mode',
    category: 'read',
    run: async (ctx) => void (await c(ctx).getDebugMode()),
  },
  {
    id: 'getAutoRemote',
    name: 'Get Auto Remote',
    category: 'read',
    run: async (ctx) => void (await c(ctx).getAutoRemote()),
  },
  { id: 'getOffDelay', name: 'Get Off Delay', category: 'read', run: async (ctx) => void (await c(ctx).getOffDelay()) },
  {
    id: 'getBattAndTemp',
    name: 'Battery + Board Temp',
    category: 'read',
    run: async (ctx) => {
      await c(ctx).getBattVoltage();
      await c(ctx).getBoardTemp();
    },
  },
  {
    id: 'getMfgData',
    name: 'Get Mfg Data (CMPA)',
    category: 'read',
    run: async (ctx) => {
      const m = await c(ctx).getMfgData();
      expect(m.deviceId !== undefined && m.deviceId !== null, 'deviceId missing');
    },
  },
];

// ── Round trips of global settings and the volume limits ─────────────────

const ROUNDTRIPS_B: Def[] = [
  {
    id: 'debugModeRoundtrip',
    name: 'Debug Mode Roundtrip',
    category: 'roundtrip',
    run: async (ctx) => {
      const old = (await c(ctx).getDebugModeMask()) & DebugModeBit.All;
      const target = old ^ DebugModeBit.General;
      await withRestore(
        ctx,
        async () => {
          await c(ctx).setDebugModeMask(target);
          const r = (await c(ctx).getDebugModeMask()) & DebugModeBit.All;
          expect(r === target, `readback ${r} != ${target}`);
        },
        () => ({
          what: `debug-log mask (back to ${maskText(old)})`,
          left: `Debug-log mask left at ${maskText(target)} instead of ${maskText(old)} (stored in flash)`,
          apply: () => c(ctx).setDebugModeMask(old),
          verify: async () => ((await c(ctx).getDebugModeMask()) & DebugModeBit.All) === old,
        }),
      );
    },
  },
  {
    id: 'autoRemoteRoundtrip',
    name: 'Auto Remote Roundtrip',
    category: 'roundtrip',
    run: async (ctx) => {
      const old = await c(ctx).getAutoRemote();
      await withRestore(
        ctx,
        async () => {
          await c(ctx).setAutoRemote(!old);
          expect((await c(ctx).getAutoRemote()) === !old, 'readback mismatch');
        },
        () => ({
          what: `auto remote (back to ${switchWord(old)})`,
          left: `Auto remote left ${switchWord(!old)} (it was ${switchWord(old)} before the test)`,
          apply: () => c(ctx).setAutoRemote(old),
          verify: async () => (await c(ctx).getAutoRemote()) === old,
        }),
      );
    },
  },
  {
    id: 'offDelayRoundtrip',
    name: 'Off Delay Roundtrip',
    category: 'roundtrip',
    run: async (ctx) => {
      const old = await c(ctx).getPowerDelays();
      const target = old.offDelay === 5 ? 10 : 5;
      await withRestore(
        ctx,
        async () => {
          await c(ctx).setOffDelay(target, old.onDelay);
          const r = await c(ctx).getOffDelay();
          expect(r === target, `readback ${r} != ${target}`);
        },
        () => ({
          what: `power delays (back to off ${old.offDelay} s, on ${old.onDelay} s)`,
          left: `Off delay left at ${target} s instead of ${old.offDelay} s (on delay ${old.onDelay} s)`,
          apply: () => c(ctx).setOffDelay(old.offDelay, old.onDelay),
          verify: async () => {
            const r = await c(ctx).getPowerDelays();
            return r.offDelay === old.offDelay && r.onDelay === old.onDelay;
          },
        }),
      );
    },
  },
  {
    id: 'volumeBoundaryMin',
    name: 'Volume Boundary: 0',
    category: 'roundtrip',
    run: (ctx) => volumeSweep(ctx, 0, 'volume 0 readback got <r>', 'step 0, silent'),
  },
  {
    id: 'volumeBoundaryMax',
    name: 'Volume Boundary: 144',
    category: 'roundtrip',
    run: (ctx) => volumeSweep(ctx, MAX_STEP, 'volume max readback got <r>', 'step 144, +12 dB'),
  },
  {
    id: 'getA2BNodeCount',
    name: 'Get A2B Node Count',
    category: 'read',
    run: async (ctx) => void (await c(ctx).getA2BNodeCount()),
  },
  { id: 'getA2BRole', name: 'Get A2B Role', category: 'read', run: async (ctx) => void (await c(ctx).getA2BRole()) },
];

// ── Stress ───────────────────────────────────────────────────────────────

const STRESS_A: Def[] = [
  {
    id: 'fatigueKeepAlive',
    name: 'Fatigue: 100× Keep-Alive',
    category: 'stress',
    master: true,
    run: async (ctx) => {
      const t0 = performance.now();
      for (let i = 0; i < 100; i++) {
        checkAborted(ctx.signal);
        await ctx.proto.keepAlive(node(ctx));
      }
      const ms = Math.max(performance.now() - t0, 0.001);
      // eslint-disable-next-line no-restricted-syntax -- protocol test log in the protocol notation
      ctx.log(`100 round-trips in ${Math.round(ms)}ms  → ${(100000 / ms).toFixed(1)}/s`);
    },
  },
  {
    id: 'fatigueMixed',
    name: 'Fatigue: 50× mixed read/write',
    category: 'stress',
    run: async (ctx) => {
      const old = await c(ctx).getMasterVolume();
      await withRestore(
        ctx,
        async () => {
          const t0 = performance.now();
          for (let i = 0; i < 50; i++) {
            checkAborted(ctx.signal);
            const v = 80 + (i % 20);
            await c(ctx).setMasterVolume(v);
            const r = await c(ctx).getMasterVolume();
            expect(r === v, `iter ${i}: got ${r}, want ${v}`);
          }
          ctx.log(`50 read+write pairs in ${Math.round(performance.now() - t0)}ms`);
        },
        () => volumeRestore(c(ctx), old, 'steps 80-99'),
      );
    },
  },
  {
    id: 'rapidGetVersion',
    name: 'Rapid: 20× version stable',
    category: 'stress',
    master: true,
    run: async (ctx) => {
      let first = '';
      for (let i = 0; i < 20; i++) {
        checkAborted(ctx.signal);
        const v = (await ctx.proto.handshake(node(ctx))).firmwareVersion;
        if (i === 0) first = v;
        expect(v === first, `iter ${i}: ${v} != ${first}`);
      }
      ctx.log(`v${first} stable across 20 reads`);
    },
  },
  {
    id: 'interleavedCommands',
    name: 'Interleaved version/volume',
    category: 'stress',
    run: async (ctx) => {
      for (let i = 0; i < 10; i++) {
        checkAborted(ctx.signal);
        const v = (await ctx.proto.handshake(node(ctx))).firmwareVersion;
        expect(v !== '', `iter ${i}: empty version`);
        expectInRange(await c(ctx).getMasterVolume(), 0, MAX_STEP, `iter ${i} volume`);
      }
    },
  },
  {
    id: 'globalReadsStable',
    name: 'Global reads stable',
    category: 'stress',
    master: true,
    run: async (ctx) => {
      for (const [name, code] of [
        ['OffDelay', GetCmd.OffDelay],
        ['AutoRemote', GetCmd.AutoRemote],
      ] as const) {
        const a = await ctx.proto.sendGet(code, [], node(ctx));
        const b = await ctx.proto.sendGet(code, [], node(ctx));
        expect(a.length === b.length, `${name}: length ${a.length} vs ${b.length}`);
        a.forEach((x, i) => expect(x === b[i], `${name} byte[${i}] changed: 0x${hex2(x)} → 0x${hex2(b[i])}`));
      }
    },
  },
];

// ── Masks, bulk links, presets, DSP reset ────────────────────────────────

const eqMaskMatchesData: Def = {
  id: 'eqMaskMatchesData',
  name: 'EQ mask matches active bands (ch0)',
  category: 'read',
  run: async (ctx) => {
    const slot = await activeSlotNumber(c(ctx));
    const masks = await c(ctx).getOutputEQMask(slot);
    expect(masks.length > 0, 'empty mask array');
    const bands = [...(await c(ctx).getOutputEQ(slot, 0, 0)), ...(await c(ctx).getOutputEQ(slot, 0, 1))];
    const mask = masks[0];
    bands.forEach((band, b) => {
      const f = band.freq;
      expect(
        !(f > 0) || (mask & (2 ** b)) !== 0,
        `ch0 band ${b} freq=${f} but mask bit clear (mask=0x${mask.toString(16)})`,
      );
    });
  },
};

const routingMaskComputed: Def = {
  id: 'routingMaskComputed',
  name: 'Routing Mask vs per-channel routing',
  category: 'read',
  run: async (ctx) => {
    const slot = await activeSlotNumber(c(ctx));
    const mask = await c(ctx).getRoutingMask(slot);
    let computed = 0;
    for (let o = 0; o < 12; o++) {
      const row = await c(ctx).getRouting(slot, o);
      if (row.some((v) => v !== 0)) computed |= 1 << o;
    }
    expect(mask === computed, `mask 0x${mask.toString(16)} != computed 0x${computed.toString(16)}`);
  },
};

const inputPhaseRoundtrip: Def = {
  id: 'inputPhaseRoundtrip',
  name: 'Analog Input Phase Roundtrip',
  category: 'roundtrip',
  run: async (ctx) => {
    const slot = await activeSlotNumber(c(ctx));
    const old = await c(ctx).getInputPhase(slot);
    expect(old.length === 10, `expected 10 analog channels, got ${old.length}`);
    const next = [...old];
    next[0] = old[0] ? 0 : 1;
    await withRestore(
      ctx,
      async () => {
        await c(ctx).setInputPhase(slot, next);
        const r = await c(ctx).getInputPhase(slot);
        expect(r[0] === next[0], `ch0 readback ${r[0]} != ${next[0]}`);
        for (let i = 1; i < old.length; i++) expect(r[i] === old[i], `ch${i} changed: ${old[i]} -> ${r[i]}`);
      },
      () => ({
        what: `analog input polarity (back to ${json(old)})`,
        left: `Analog input 1 polarity left ${phaseWord(next[0])} (it was ${phaseWord(old[0])} before the test)`,
        apply: () => c(ctx).setInputPhase(slot, old),
        verify: async () => sameList(await c(ctx).getInputPhase(slot), old),
      }),
    );
  },
};

/** Groups indices by value, in order of first appearance: value → bit mask. */
function groupsByValue(values: readonly string[]): Array<[string, number]> {
  const groups = new Map<string, number>();
  values.forEach((v, i) => groups.set(v, (groups.get(v) ?? 0) | (1 << i)));
  return [...groups];
}

const outputLinkBulkRoundtrip: Def = {
  id: 'outputLinkBulkRoundtrip',
  name: 'Output Link Bulk Roundtrip',
  category: 'roundtrip',
  run: async (ctx) => {
    const slot = await activeSlotNumber(c(ctx));
    const old = await c(ctx).getOutputLinks(slot);
    expect(old.length === 12, `expected 12 links, got ${old.length}`);
    await withRestore(
      ctx,
      async () => {
        await c(ctx).setOutputLink(slot, 0x0fff, 3);
        const r = await c(ctx).getOutputLinks(slot);
        r.forEach((v, i) => expect(v === 3, `ch${i}: expected link=3, got ${v}`));
      },
      () => ({
        what: `output links (back to ${json(old)})`,
        left: 'Output link groups left regrouped (all 12 outputs may still share link 3)',
        apply: async () => {
          for (const [v, mask] of groupsByValue(old.map(String))) await c(ctx).setOutputLink(slot, mask, Number(v));
        },
        verify: async () => sameList(await c(ctx).getOutputLinks(slot), old),
      }),
    );
  },
};

const inputLinkBulkRoundtrip: Def = {
  id: 'inputLinkBulkRoundtrip',
  name: 'Input Link Bulk Roundtrip',
  category: 'roundtrip',
  run: async (ctx) => {
    const old = await c(ctx).getInputLinkGroups();
    expect(old.length === 12, `expected 12 links, got ${old.length}`);
    const keys = old.map((t) => t.join(','));
    await withRestore(
      ctx,
      async () => {
        await c(ctx).setInputLink(0x0fff, [2, 0, 0]);
        const r = await c(ctx).getInputLinkGroups();
        r.forEach((t, i) => expect(t[0] === 2, `ch${i}: expected link[0]=2, got ${t[0]}`));
      },
      () => ({
        what: `input links (back to ${json(old)})`,
        left: 'Input link groups left regrouped (all 12 inputs may still share link 2)',
        apply: async () => {
          for (const [t, mask] of groupsByValue(keys)) await c(ctx).setInputLink(mask, t.split(',').map(Number));
        },
        verify: async () =>
          sameList(
            (await c(ctx).getInputLinkGroups()).map((t) => t.join(',')),
            keys,
          ),
      }),
    );
  },
};

const slotSaveLoad: Def = {
  id: 'slotSaveLoad',
  name: 'Slot Save/Load roundtrip',
  category: 'roundtrip',
  run: async (ctx) => {
    const index = (await activeSlotNumber(c(ctx))) - 1;
    await c(ctx).saveSlot(index);
    await c(ctx).loadSlot(index);
    const k = await ctx.proto.keepAlive(node(ctx)).catch(() => null);
    expect(k && typeof k.vendorId === 'number', 'keepAlive after load returned nothing');
  },
};

const presetPersistVolume: Def = {
  id: 'presetPersistVolume',
  name: 'Preset Persist: Volume',
  category: 'roundtrip',
  run: async (ctx) => {
    const old = await c(ctx).getMasterVolume();
    await runWithCleanup(
      async () => {
        for (let s = 0; s < 4; s++) {
          checkAborted(ctx.signal);
          const v = 71 + s;
          await c(ctx).resetPreset();
          await c(ctx).setMasterVolume(v);
          await c(ctx).saveSlot(s);
          await c(ctx).resetPreset();
          await c(ctx).loadSlot(s);
          const r = await c(ctx).getMasterVolume();
          expect(r === v, `slot ${s}: set ${v}, loaded ${r}`);
        }
      },
      async () => {
        await restore(ctx, volumeRestore(c(ctx), old, 'a test step (71-74)'));
        await restore(ctx, slotOneSave(c(ctx), 'the test volume, step 71'));
      },
    );
  },
};

const presetPersistAttenuation: Def = {
  id: 'presetPersistAttenuation',
  name: 'Preset Persist: Attenuation',
  category: 'roundtrip',
  run: async (ctx) => {
    const old = await c(ctx).getOutputAttenuation(0);
    const n = old.length;
    await runWithCleanup(
      async () => {
        for (let o = 0; o < 4; o++) {
          checkAborted(ctx.signal);
          const v = 51 + o;
          await c(ctx).resetPreset();
          await c(ctx).setOutputAttenuation(0, new Array<number>(n).fill(v));
          await c(ctx).saveSlot(o);
          await c(ctx).resetPreset();
          await c(ctx).loadSlot(o);
          const r = await c(ctx).getOutputAttenuation(0);
          for (let d = 0; d < n; d++) expect(r[d] === v, `slot ${o} ch${d}: set ${v}, got ${r[d]}`);
        }
      },
      async () => {
        await restore(ctx, {
          what: `output attenuation (back to ${json(old)})`,
          left: 'Output attenuation left at a test value (51-54) on every output',
          apply: () => c(ctx).setOutputAttenuation(0, old),
          verify: async () => sameList((await c(ctx).getOutputAttenuation(0)).slice(0, n), old),
        });
        await restore(ctx, slotOneSave(c(ctx), 'the test attenuation 51 on every output'));
      },
    );
  },
};

const dspResetRecovery: Def = {
  id: 'dspResetRecovery',
  name: 'DSP Reset Recovery',
  category: 'stress',
  run: async (ctx) => {
    ctx.log(`fw ${(await ctx.proto.handshake(node(ctx))).firmwareVersion} before reset`);
    await c(ctx).dspReset();
    await wait(ctx, 1500);
    const v = (await ctx.proto.handshake(node(ctx))).firmwareVersion;
    expect(v !== '', 'post-reset handshake returned empty fw');
  },
};

// ── Event injection ──────────────────────────────────────────────────────

const INJECTIONS: Array<[string, string, number, number, number]> = [
  ['evtVolume', 'Volume', 1, 0x23, 1],
  ['evtInput', 'Input', 2, 0x10, 3],
  ['evtPreset', 'Preset', 3, 0x03, 2],
  ['evtSpeakerLvl', 'SpeakerLevel', 4, 0x25, 9],
  ['evtMute', 'MuteAll', 5, 0x2f, 1],
  ['evtAmpFault', 'AmpFault', 6, 0x89, 1],
  ['evtAmpClip', 'AmpClip', 7, 0x8c, 1],
  ['evtDigitalInput', 'DigitalInput', 8, 0x06, 1],
  ['evtBatt', 'BattVoltage', 9, 0x8a, 2],
  ['evtTemp', 'BoardTemp', 10, 0x8b, 2],
  ['evtInputRMS', 'InputRMS', 11, 0x0a, 48],
  ['evtOutputRMS', 'OutputRMS', 12, 0x1a, 48],
];

const injection = ([id, event, type, code, min]: (typeof INJECTIONS)[number]): ProtocolTest => ({
  id,
  name: `Inject: ${event}`,
  description: `Set_TestEvent(${type}) → wait Ntf 0xF0${hex2(code)} (≥${min}B)`,
  category: 'notification',
  addressesMaster: true,
  run: async (ctx) => {
    const arrived = waitForNotification(ctx.proto, code, 3000);
    arrived.catch(() => undefined);
    await ctx.proto.sendSet(SetCmd.TestEvent, [type], node(ctx)).catch(() => undefined);
    const p = await arrived;
    expect(p.length >= min, `payload ${p.length}B < min ${min}B`);
    ctx.log(`Ntf 0xF0${hex2(code)}, ${p.length}B`);
  },
});

// ── The catalogue ────────────────────────────────────────────────────────

/** Reason texts of the tests that may leave something changed on the unit. */
export const QZ_DESTRUCTIVE_TEST_REASONS: Readonly<Record<string, string>> = {
  invalidPhysicalMuteValues:
    'broadcasts mute value 2, which firmware before the I-538 check (July 2026) takes as mute and never undoes',
  debugModeRoundtrip: 'rewrites the flash-stored debug-log mask; the whole-mask restore is not yet proven on hardware',
  volumeBoundaryMax:
    'drives the master volume to step 144, +12 dB, above the 0 dB cap (step 120) every user path keeps',
  outputLinkBulkRoundtrip:
    'regroups all 12 output links for a moment; the per-channel restore is not yet proven on hardware',
  inputLinkBulkRoundtrip:
    'regroups all 12 input links for a moment; the per-input restore is not yet proven on hardware',
  slotSaveLoad: 'saves the active slot to flash (would commit unsaved edits)',
  presetPersistVolume: 'resets and overwrites preset slots 1-4',
  presetPersistAttenuation: 'resets and overwrites preset slots 1-4',
  dspResetRecovery: 're-initialises the DSP (audio drops out)',
};

const FIXED: Def[] = [
  ...READS_A,
  ...ROUNDTRIPS_A,
  rtaRejects,
  microphoneLifecycle,
  slotNameRoundtrip,
  unknownCommand,
  invalidPhysicalMuteValues,
  badCRC,
  seqEcho,
  paramChanged,
  ...READS_B,
  ...ROUNDTRIPS_B,
  ...STRESS_A,
  eqMaskMatchesData,
  {
    id: 'getInputEQMaskCheck',
    name: 'Get Input EQ Mask',
    category: 'read',
    run: atLeast12((ctx, n) => c(ctx).getInputEQMask(n)),
  },
  inputPhaseRoundtrip,
  {
    id: 'getInputEQBypassCheck',
    name: 'Get Input EQ Bypass',
    category: 'read',
    run: atLeast12((ctx, n) => c(ctx).getInputEQBypass(n), 'flags'),
  },
  {
    id: 'getXoverMaskCheck',
    name: 'Get Xover Mask',
    category: 'read',
    run: atLeast12((ctx, n) => c(ctx).getOutputXoverMask(n)),
  },
  routingMaskComputed,
  outputLinkBulkRoundtrip,
  inputLinkBulkRoundtrip,
  slotSaveLoad,
  presetPersistVolume,
  presetPersistAttenuation,
  dspResetRecovery,
];

const fromDef = (d: Def): ProtocolTest => ({
  id: d.id,
  name: d.name,
  description: d.description ?? d.name,
  category: d.category,
  addressesMaster: d.master ?? false,
  ...(QZ_DESTRUCTIVE_TEST_REASONS[d.id] ? { destructive: QZ_DESTRUCTIVE_TEST_REASONS[d.id] } : {}),
  run: d.run,
});

export const QZ_PROTOCOL_TESTS: readonly ProtocolTest[] = [...FIXED.map(fromDef), ...INJECTIONS.map(injection)];

export const QZ_NON_DESTRUCTIVE_TESTS: readonly ProtocolTest[] = QZ_PROTOCOL_TESTS.filter((t) => !t.destructive);
