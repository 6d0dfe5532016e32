/** Service tools: hardware check, error log, link echo test, potentiometer, infrared, automation and presets. */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DravoDSP } from '../engine/engine';
import type { DravoErrorEntry } from '../controller/registerMap';
import { DravoSaveError, type DravoPresetStore } from '../presets/presetStore';
import { defaultCopyTarget, formatIrCode, IR_SLOTS, isEmptyIrCode, LINK_ECHO_TEXT, presenceRows } from './logic';
import { errorText, useDravoState, usePolling } from './hooks';

/** The text key of each row of the hardware check. */
const HW_ROW_KEYS: Record<ReturnType<typeof presenceRows>[number]['key'], string> = {
  comms: 'dravo.systools.hw.comms',
  dsp: 'dravo.systools.hw.dsp',
  other: 'dravo.systools.hw.other',
};

type ToolTab = 'system' | 'ir' | 'modc' | 'presets';

export function ToolsPane({ engine, presetStore }: { engine: DravoDSP; presetStore: DravoPresetStore }) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<ToolTab>('system');
  return (
    <div className="zuno-dravo-page">
      <nav className="zuno-dravo-tabs">
        {(['system', 'ir', 'modc', 'presets'] as const).map((id) => (
          <button key={id} type="button" aria-pressed={tab === id} onClick={() => setTab(id)}>
            {t(`app.dravo.tools.tab.${id}`)}
          </button>
        ))}
      </nav>
      {tab === 'system' && <SystemTab engine={engine} />}
      {tab === 'ir' && <IrTab engine={engine} />}
      {tab === 'modc' && <ModcTab engine={engine} />}
      {tab === 'presets' && <PresetsTab engine={engine} presetStore={presetStore} />}
    </div>
  );
}

function useRun<T>() {
  const [value, setValue] = useState<T | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (fn: () => Promise<T>) => {
    setBusy(true);
    setError(null);
    try {
      setValue(await fn());
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return { value, busy, error, run };
}

function SystemTab({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const state = useDravoState(engine);
  const controller = state.connected ? engine.getController() : null;
  const hw = useRun<ReturnType<typeof presenceRows>>();
  const errs = useRun<DravoErrorEntry[]>();
  const [echo, setEcho] = useState({
    running: false,
    pass: 0,
    fail: 0,
    last: null as number | null,
    error: null as string | null,
  });
  const running = useRef(false);
  const [poti, setPoti] = useState<{ value: number; min: number; max: number } | null>(null);
  usePolling(
    async () => {
      try {
        const v = await controller!.getPoti(1);
        setPoti((p) =>
          p ? { value: v, min: Math.min(p.min, v), max: Math.max(p.max, v) } : { value: v, min: v, max: v },
        );
      } catch {
        // the last value stays
      }
    },
    1000,
    !!controller,
  );
  useEffect(() => () => void (running.current = false), []);
  if (!controller) return <p>{t('dravo.systools.disconnected')}</p>;
  const startEcho = async () => {
    running.current = true;
    setEcho({ running: true, pass: 0, fail: 0, last: null, error: null });
    while (running.current) {
      const c = engine.getController();
      if (!c) {
        running.current = false;
        setEcho((e) => ({ ...e, running: false, error: t('app.dravo.tools.echo.noController') }));
        return;
      }
      const started = performance.now();
      try {
        const answer = await c.runEcho(LINK_ECHO_TEXT);
        const ms = Math.round(performance.now() - started);
        setEcho((e) => ({
          ...e,
          pass: e.pass + (answer === LINK_ECHO_TEXT ? 1 : 0),
          fail: e.fail + (answer === LINK_ECHO_TEXT ? 0 : 1),
          last: ms,
        }));
      } catch (err) {
        setEcho((e) => ({ ...e, fail: e.fail + 1, error: errorText(err) }));
      }
    }
    setEcho((e) => ({ ...e, running: false }));
  };
  return (
    <div className="zuno-dravo-cards">
      <section>
        <h4>{t('dravo.systools.hw.title')}</h4>
        <button
          type="button"
          disabled={hw.busy}
          onClick={() => void hw.run(async () => presenceRows(await controller.getHardwarePresence()))}
        >
          {t('dravo.systools.hw.scan')}
        </button>
        {hw.busy && <p>{t('common.loading')}</p>}
        {hw.error && <p className="zuno-dravo-error">{hw.error}</p>}
        {!hw.value && !hw.busy && <p>{t('dravo.systools.hw.idle')}</p>}
        {hw.value?.map((r) => (
          <p key={r.key}>
            {t(HW_ROW_KEYS[r.key])} {r.text} {r.ok ? t('app.dravo.tools.hw.ok') : t('app.dravo.tools.hw.missing')}
          </p>
        ))}
      </section>
      <section>
        <h4>{t('dravo.systools.err.title')}</h4>
        <button type="button" disabled={errs.busy} onClick={() => void errs.run(() => controller.getSystemErrors())}>
          {t('dravo.systools.err.read')}
        </button>
        {errs.error && <p className="zuno-dravo-error">{errs.error}</p>}
        {!errs.value && !errs.busy && <p>{t('dravo.systools.err.idle')}</p>}
        {errs.value && errs.value.length === 0 && <p>{t('dravo.systools.err.none')}</p>}
        {errs.value?.map((e, i) => (
          <p key={i}>{t('dravo.systools.err.code', { code: e.code, count: e.count })}</p>
        ))}
      </section>
      <section>
        <h4>{t('dravo.systools.echo.title')}</h4>
        <button type="button" onClick={() => (echo.running ? (running.current = false) : void startEcho())}>
          {echo.running ? t('dravo.systools.echo.stop') : t('dravo.systools.echo.start')}
        </button>
        {echo.running && <span>{t('dravo.systools.echo.running')}</span>}
        <p>
          {[
            t('dravo.systools.echo.pass', { count: echo.pass }),
            t('dravo.systools.echo.fail', { count: echo.fail }),
            ...(echo.last === null ? [] : [t('dravo.systools.echo.latency', { ms: echo.last })]),
          ].join(' · ')}
        </p>
        {echo.error && <p className="zuno-dravo-error">{echo.error}</p>}
      </section>
      <section>
        <h4>{t('dravo.systools.poti.title')}</h4>
        <p className="zuno-dravo-big">{poti?.value ?? '—'}</p>
        {poti && <p>{t('dravo.systools.poti.range', { min: poti.min, max: poti.max })}</p>}
        <button type="button" onClick={() => setPoti((p) => (p ? { value: p.value, min: p.value, max: p.value } : p))}>
          {t('dravo.systools.poti.reset')}
        </button>
      </section>
    </div>
  );
}

function IrTab({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const state = useDravoState(engine);
  const controller = state.connected ? engine.getController() : null;
  const [irState, setIrState] = useState<number | null>(null);
  const [codes, setCodes] = useState<Array<number[] | null>>([]);
  const [error, setError] = useState<string | null>(null);
  const [learning, setLearning] = useState(false);
  const [last, setLast] = useState<number[] | null>(null);
  const stopCapture = useRef<(() => void) | null>(null);
  useEffect(() => {
    if (!controller) return;
    let alive = true;
    (async () => {
      try {
        const s = await controller.getIrState();
        if (alive) setIrState(s);
        const read: Array<number[] | null> = [];
        for (let n = 1; n <= IR_SLOTS && alive; n++) {
          read.push(await controller.getIrCustom(n));
          setCodes([...read]);
        }
      } catch (e) {
        if (alive) setError(errorText(e));
      }
    })();
    return () => {
      alive = false;
    };
  }, [controller]);
  const stopLearning = useCallback(() => {
    stopCapture.current?.();
    stopCapture.current = null;
    setLearning(false);
    engine
      .getController()
      ?.setIrAnalyzeEcho(false)
      .catch(() => undefined);
  }, [engine]);
  useEffect(() => () => (stopCapture.current ? stopLearning() : undefined), [stopLearning]);
  if (!controller) return <p>{t('dravo.ir.disconnected')}</p>;
  const write = (slot: number, code: number[]) =>
    controller.setIrCustom(slot + 1, code).then(
      () => setCodes((all) => all.map((c, i) => (i === slot ? code : c))),
      (e) => setError(errorText(e)),
    );
  return (
    <section>
      <h4>{t('dravo.ir.title')}</h4>
      <button
        type="button"
        title={t('dravo.ir.learnHint')}
        onClick={() => {
          if (learning) return stopLearning();
          setLearning(true);
          stopCapture.current = controller.onIrCapture(setLast);
          controller.setIrAnalyzeEcho(true).catch((e) => setError(errorText(e)));
        }}
      >
        {learning ? t('dravo.ir.learning') : t('dravo.ir.learn')}
      </button>
      <span className={irState ? 'zuno-dravo-pill zuno-dravo-on' : 'zuno-dravo-pill'}>IR {irState ?? '—'}</span>
      <p>
        {t('dravo.ir.lastCode')}: {formatIrCode(last)}
      </p>
      {error && <p className="zuno-dravo-error">{error}</p>}
      <table aria-label={t('dravo.ir.slots')}>
        <thead>
          <tr>
            <th>{t('dravo.ir.slot')}</th>
            <th>{t('dravo.ir.code')}</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {codes.map((code, i) => (
            <tr key={i} className={isEmptyIrCode(code) ? 'zuno-dravo-dim' : undefined}>
              <td>{i + 1}</td>
              <td>{formatIrCode(code)}</td>
              <td>
                <button
                  type="button"
                  title={t('dravo.ir.assignHint')}
                  disabled={isEmptyIrCode(last)}
                  onClick={() => void write(i, last!.slice(0, 3))}
                >
                  {t('dravo.ir.assign')}
                </button>
                <button
                  type="button"
                  title={t('dravo.ir.clearHint')}
                  disabled={isEmptyIrCode(code)}
                  onClick={() => void write(i, [65535, 65535, 65535])}
                >
                  {t('dravo.ir.clear')}
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

function ModcTab({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const state = useDravoState(engine);
  const controller = state.connected ? engine.getController() : null;
  const [types, setTypes] = useState<string[]>([]);
  const [enabled, setEnabled] = useState<boolean[]>([]);
  const [slot, setSlot] = useState(1);
  const [record, setRecord] = useState<number[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!controller) return;
    Promise.all([controller.getModcVersionAttributes(), controller.getModcEnable()]).then(
      ([ty, en]) => {
        setTypes(ty);
        setEnabled(en);
      },
      (e) => setError(errorText(e)),
    );
  }, [controller]);
  useEffect(() => {
    if (!controller) return;
    setRecord(null);
    controller.getModc(slot).then(setRecord, (e) => setError(errorText(e)));
  }, [controller, slot]);
  if (!controller) return <p>{t('dravo.modc.disconnected')}</p>;
  const reserved = slot === 32;
  const isOn = (record?.[0] ?? 0) !== 0 || enabled[slot - 1] === true;
  const act = (fn: () => Promise<void>, update: () => void) => fn().then(update, (e) => setError(errorText(e)));
  const setField = (base: number, k: number, v: number, fn: (n: number, k: number, v: number) => Promise<void>) =>
    act(
      () => fn(slot, k, v),
      () => setRecord((r) => (r ? r.map((x, i) => (i === base + k - 1 ? v : x)) : r)),
    );
  return (
    <section className="zuno-dravo-modc">
      <h4>{t('dravo.modc.title')}</h4>
      {error && (
        <p className="zuno-dravo-error" role="alert">
          {error}
        </p>
      )}
      <ul aria-label={t('dravo.modc.slots')}>
        {Array.from({ length: 32 }, (_, i) => (
          <li key={i}>
            {/* eslint-disable-next-line zuno/no-literal-text -- the processor's name of its modulation slots */}
            <button type="button" aria-pressed={slot === i + 1} onClick={() => setSlot(i + 1)}>
              MODC {i + 1} {enabled[i] ? '●' : '○'}
            </button>
          </li>
        ))}
      </ul>
      {!record ? (
        <p>{t('common.loading')}</p>
      ) : (
        <div>
          {/* eslint-disable-next-line zuno/no-literal-text -- the processor's name of its modulation slots */}
          <h5>
            MODC {slot} · {types[record[1]] || `#${record[1]}`}
          </h5>
          <button
            type="button"
            onClick={() =>
              act(
                () => controller.setModcEnable(slot, !isOn),
                () => {
                  setEnabled((en) => en.map((x, i) => (i === slot - 1 ? !isOn : x)));
                  setRecord((r) => (r ? [isOn ? 0 : 1, ...r.slice(1)] : r));
                },
              )
            }
          >
            {isOn ? t('dravo.modc.enabled') : t('dravo.modc.disabled')}
          </button>
          {reserved ? (
            <p>{t('dravo.modc.reservedType')}</p>
          ) : types.length === 0 ? (
            <p>{t('dravo.modc.noTypes')}</p>
          ) : (
            <div role="group" aria-label={t('dravo.modc.type')}>
              {types.map((name, i) => (
                <button
                  key={i}
                  type="button"
                  aria-pressed={record[1] === i}
                  onClick={() =>
                    act(
                      () => controller.setModcType(slot, i),
                      () => setRecord((r) => (r ? [r[0], i, ...r.slice(2)] : r)),
                    )
                  }
                >
                  {name || `#${i}`}
                </button>
              ))}
            </div>
          )}
          {(
            [
              ['dravo.modc.events', 6, controller.setModcEvent.bind(controller)],
              ['dravo.modc.sets', 10, controller.setModcSet.bind(controller)],
              ['dravo.modc.flags', 2, controller.setModcFlag.bind(controller)],
            ] as const
          ).map(([labelKey, base, fn]) => (
            <div key={labelKey}>
              <span>{t(labelKey)}</span>
              {[1, 2, 3, 4].map((k) => (
                <input
                  key={k}
                  type="number"
                  aria-label={`${t(labelKey)} ${k}`}
                  defaultValue={record[base + k - 1]}
                  onKeyDown={(e) => {
                    const v = Number((e.target as HTMLInputElement).value);
                    if (e.key === 'Enter' && Number.isInteger(v)) void setField(base, k, v, fn);
                    if (e.key === 'Escape') (e.target as HTMLInputElement).value = String(record[base + k - 1]);
                  }}
                />
              ))}
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

function PresetsTab({ engine, presetStore }: { engine: DravoDSP; presetStore: DravoPresetStore }) {
  const { t } = useTranslation();
  const state = useDravoState(engine);
  const count = state.capabilities.presetCount || 4;
  const [copyTarget, setCopyTarget] = useState(defaultCopyTarget(state.activePreset));
  const [eraseTarget, setEraseTarget] = useState(0);
  const [armed, setArmed] = useState<'copy' | 'erase' | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  useEffect(() => {
    if (!message || message.error) return;
    const timer = setTimeout(() => setMessage(null), 2600);
    return () => clearTimeout(timer);
  }, [message]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && !busy && setArmed(null);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [busy]);
  if (!state.connected) return <p>{t('dravo.preset.disconnected')}</p>;
  const run = async (fn: () => Promise<void>, ok: string, failed?: (e: unknown) => string | null) => {
    const controller = engine.getController();
    if (!controller) return setMessage({ text: t('dravo.preset.noController'), error: true });
    setBusy(true);
    setArmed(null);
    try {
      await fn();
      setMessage({ text: ok, error: false });
    } catch (e) {
      setMessage({ text: failed?.(e) ?? errorText(e), error: true });
    } finally {
      setBusy(false);
    }
  };
  const slots = Array.from({ length: count }, (_, i) => i);
  return (
    <section>
      <h4>{t('dravo.preset.title')}</h4>
      <div>
        <span>{t('dravo.preset.active')}</span>
        {slots.map((i) => (
          <button
            key={i}
            type="button"
            disabled={busy}
            aria-pressed={state.activePreset === i}
            onClick={() =>
              void run(() => engine.getController()!.setActivePreset(i), t('dravo.preset.switched', { n: i + 1 }))
            }
          >
            P{i + 1}
          </button>
        ))}
      </div>
      <div>
        <span>{t('dravo.preset.copyTo')}</span>
        {slots.map((i) => (
          <button
            key={i}
            type="button"
            disabled={busy}
            aria-pressed={copyTarget === i}
            onClick={() => (setCopyTarget(i), setArmed(null))}
          >
            P{i + 1}
          </button>
        ))}
        <button
          type="button"
          disabled={busy}
          onClick={() =>
            armed === 'copy'
              ? void run(
                  // A copy counts once the device announced it, as for any save.
                  () => presetStore.save(copyTarget),
                  t('dravo.preset.copied', { n: copyTarget + 1 }),
                  (e) =>
                    e instanceof DravoSaveError
                      ? t('app.dravo.tools.presets.copyUnconfirmed', { n: copyTarget + 1 })
                      : null,
                )
              : setArmed('copy')
          }
        >
          {armed === 'copy' ? t('dravo.preset.confirmCopy') : t('dravo.preset.copy')}
        </button>
      </div>
      <div>
        <span>{t('dravo.preset.erase')}</span>
        {slots.map((i) => (
          <button
            key={i}
            type="button"
            disabled={busy}
            aria-pressed={eraseTarget === i}
            onClick={() => (setEraseTarget(i), setArmed(null))}
          >
            P{i + 1}
          </button>
        ))}
        <button
          type="button"
          disabled={busy}
          onClick={() =>
            armed === 'erase'
              ? void run(
                  () => engine.getController()!.erasePreset(eraseTarget),
                  t('dravo.preset.erased', { n: eraseTarget + 1 }),
                )
              : setArmed('erase')
          }
        >
          {armed === 'erase' ? t('dravo.preset.confirmErase') : t('app.dravo.tools.presets.eraseButton')}
        </button>
      </div>
      {armed && (
        <button type="button" onClick={() => setArmed(null)}>
          {t('button.cancel')}
        </button>
      )}
      {busy && <p>{t('common.loading')}</p>}
      {message && <p className={message.error ? 'zuno-dravo-error' : undefined}>{message.text}</p>}
    </section>
  );
}
