/**
 * The Morvik preferences ("Config"): external remote and MAX levels, S/PDIF
 * output and its source, DAC filter, LED colours, language, the firmware
 * update, DISCONNECT, and the factory-state reset.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import {
  BackButton,
  Button,
  ConfirmDialog,
  LanguageButtons,
  NavBar,
  PageFrame,
  PillGroup,
  Section,
  WriteFailure,
  compactTransport,
} from '@/compact';
import { describeError } from '@/i18n/errors';
import type { MorvikController } from '../engine/controller';
import type { MorvikControllerState, Rgb } from '../engine/state';
import { useMorvikCompact } from './useMorvikCompact';

const LEVELS = ['0 dB', '+6 dB', '+9 dB'];

export const LED_COLOURS: ReadonlyArray<readonly [string, Rgb]> = [
  ['green', [0, 255, 0]],
  ['red', [255, 0, 0]],
  ['blue', [0, 0, 255]],
  ['orange', [255, 50, 0]],
  ['white', [255, 255, 255]],
  ['off', [0, 0, 0]],
];

type Led1 = keyof MorvikControllerState['led1'];
type Led2 = keyof MorvikControllerState['led2'];
const LED1: Record<Led1, (c: MorvikController, rgb: Rgb) => Promise<void>> = {
  mainLevel: (c, [r, g, b]) => c.cmds.setMainLevelLed(r, g, b),
  subLevel: (c, [r, g, b]) => c.cmds.setSubLevelLed(r, g, b),
  memoryA: (c, [r, g, b]) => c.cmds.setMemoryALed(r, g, b),
  memoryB: (c, [r, g, b]) => c.cmds.setMemoryBLed(r, g, b),
};
const LED2: Record<Led2, (c: MorvikController, rgb: Rgb) => Promise<void>> = {
  powerOn: (c, [r, g, b]) => c.cmds.setLed2PowerOn(r, g, b),
  wifi: (c, [r, g, b]) => c.cmds.setLed2Wifi(r, g, b),
  warning: (c, [r, g, b]) => c.cmds.setLed2Warning(r, g, b),
};

const sameRgb = (a: Rgb | null, b: Rgb) => !!a && a[0] === b[0] && a[1] === b[1] && a[2] === b[2];

/** The S/PDIF source shown: the first analog pair with weight, else "digital" when a digital weight is positive. */

/** The names of the four DAC filters, by filter number 1–4. */
const DAC_FILTER_KEYS = [
  'mobile.morvik.pref.dacFilterName1',
  'mobile.morvik.pref.dacFilterName2',
  'mobile.morvik.pref.dacFilterName3',
  'mobile.morvik.pref.dacFilterName4',
] as const;
export function spdifSourceOf(mix: MorvikControllerState['spdifMix'], pairs: number): number | 'digital' | null {
  for (let p = 0; p < pairs; p++) if ((mix.analog[2 * p] ?? 0) > 0 || (mix.analog[2 * p + 1] ?? 0) > 0) return p;
  return mix.digitalL > 0 || mix.digitalR > 0 ? 'digital' : null;
}

export default function PreferencesPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { controller, variant } = useMorvikCompact();
  const [failure, setFailure] = useState<string | null>(null);
  const [askReset, setAskReset] = useState(false);
  const [keepBridges, setKeepBridges] = useState(true);
  const [progress, setProgress] = useState<string | null>(null);
  const [result, setResult] = useState<string | null>(null);
  const s = controller?.state;
  const act = (write: (c: MorvikController) => Promise<unknown>) => {
    setFailure(null);
    if (controller) void write(controller).catch((error: unknown) => setFailure(describeError(error)));
  };
  const pairs = Math.floor(Math.min(6, variant.analogInputs) / 2);
  const spdifSource = s ? spdifSourceOf(s.spdifMix, pairs) : null;
  const chooseSpdif = (choice: number | 'digital') =>
    act((c) => {
      const analog = new Array<number>(6).fill(0);
      if (choice === 'digital') return c.cmds.setSpdifChannelMix(analog, 100, 100);
      analog[2 * choice] = 100;
      analog[2 * choice + 1] = 100;
      return c.cmds.setSpdifChannelMix(analog, 0, 0);
    });
  const dac = s && s.dacFilter >= 1 && s.dacFilter <= 4 ? s.dacFilter : 1;
  const bridgedPairs = s
    ? [0, 2, 4, 6].filter((first) => s.bridged[first] && s.bridged[first + 1]).map((f) => `CH ${f + 1}+CH ${f + 2}`)
    : [];

  const factoryReset = async () => {
    setAskReset(false);
    setResult(null);
    setFailure(null);
    if (!controller) return;
    try {
      const done = await controller.resetToFactoryBaseline({
        keepBridges,
        onProgress: (d, total) => setProgress(t('app.mobile.morvik.pref.resetting', { done: d, total })),
      });
      const notes = done.skipped.length
        ? `\n\n${t('app.mobile.morvik.pref.notReset', { notes: done.skipped.join('; ') })}`
        : '';
      setResult(`${t('mobile.morvik.pref.factoryDone', { sent: done.sent })}${notes}`);
    } catch (error) {
      setFailure(t('mobile.morvik.pref.factoryFailed', { err: describeError(error) }));
    } finally {
      setProgress(null);
    }
  };
  const disconnect = async () => {
    await compactTransport()
      .disconnect()
      .catch(() => undefined);
    navigate('/launcher', { replace: true });
  };
  const ledRow = (label: string, value: Rgb | null, write: (c: MorvikController, rgb: Rgb) => Promise<void>) => (
    <div className="morvik-select-row" key={label}>
      <strong>{label}</strong>
      <div className="pills" role="group" aria-label={label}>
        {LED_COLOURS.map(([name, rgb]) => (
          <Button
            key={name}
            size="small"
            selected={sameRgb(value, rgb)}
            disabled={!controller}
            onClick={() => act((c) => write(c, rgb))}
          >
            {t(`mobile.morvik.led.${name}`)}
          </Button>
        ))}
      </div>
    </div>
  );

  return (
    <PageFrame nav={<NavBar title={t('app.mobile.morvik.pref.title')} left={<BackButton to="/home" />} />}>
      <WriteFailure text={failure} onDismiss={() => setFailure(null)} />
      <Section title={t('mobile.morvik.pref.device')}>
        <div className="morvik-select-row">
          <strong>{t('mobile.morvik.pref.externalRemote')}</strong>
          <PillGroup<number>
            label={t('mobile.morvik.pref.externalRemote')}
            value={s?.extControl ? 1 : 0}
            onChange={(v) => act((c) => c.cmds.setExtControl(v === 1))}
            options={[
              { value: 1, label: t('app.mobile.morvik.pref.on'), disabled: !controller },
              { value: 0, label: t('app.mobile.morvik.pref.off'), disabled: !controller },
            ]}
          />
        </div>
        {(
          [
            [
              'mobile.morvik.pref.maxInput',
              s?.maxInputLevel ?? 0,
              (c: MorvikController, v: number) => c.cmds.setMaxInputLevel(v),
            ],
            [
              'mobile.morvik.pref.maxOutput',
              s?.maxOutputLevel ?? 0,
              (c: MorvikController, v: number) => c.cmds.setMaxOutputLevel(v),
            ],
          ] as const
        ).map(([key, value, write]) => (
          <div key={key} className="morvik-select-row">
            <strong>{t(key)}</strong>
            <PillGroup<number>
              label={t(key)}
              value={value}
              onChange={(v) => act((c) => write(c, v))}
              options={LEVELS.map((l, i) => ({ value: i, label: l, disabled: !controller }))}
            />
          </div>
        ))}
      </Section>
      <Section title={t('mobile.morvik.pref.digital')}>
        <div className="morvik-select-row">
          <strong>{t('mobile.morvik.pref.spdifOut')}</strong>
          <PillGroup<number>
            label={t('mobile.morvik.pref.spdifOut')}
            value={s?.spdifEnabled ? 1 : 0}
            onChange={(v) => act((c) => c.cmds.setSpdifEnable(v === 1))}
            options={[
              { value: 1, label: t('app.mobile.morvik.pref.on'), disabled: !controller },
              { value: 0, label: t('app.mobile.morvik.pref.off'), disabled: !controller },
            ]}
          />
        </div>
        {s?.spdifEnabled && variant.spdifOutput && (
          <div className="morvik-select-row">
            <strong>{t('mobile.morvik.pref.spdifSource')}</strong>
            <div className="pills" role="group" aria-label={t('mobile.morvik.pref.spdifSource')}>
              {Array.from({ length: pairs }, (_, p) => (
                <Button key={p} size="small" selected={spdifSource === p} onClick={() => chooseSpdif(p)}>
                  {`CH${2 * p + 1}/${2 * p + 2}`}
                </Button>
              ))}
              <Button size="small" selected={spdifSource === 'digital'} onClick={() => chooseSpdif('digital')}>
                {t('mobile.morvik.pref.spdifDigital')}
              </Button>
            </div>
          </div>
        )}
        <div className="morvik-select-row">
          <strong>{t('mobile.morvik.pref.dacFilter')}</strong>
          <div className="pills" role="group" aria-label={t('mobile.morvik.pref.dacFilter')}>
            {[1, 2, 3, 4].map((n) => (
              <Button
                key={n}
                size="small"
                selected={dac === n}
                disabled={!controller}
                onClick={() => act((c) => c.cmds.setDacFilter(n))}
              >
                {t(DAC_FILTER_KEYS[n - 1])}
              </Button>
            ))}
          </div>
          <p className="note">{t(`mobile.morvik.pref.dacFilterNote${dac}`)}</p>
        </div>
      </Section>
      <Section title={t('mobile.morvik.led.levelMemory')}>
        {(Object.keys(LED1) as Led1[]).map((zone) =>
          ledRow(t(`mobile.morvik.led.${zone}`), s?.led1[zone] ?? null, LED1[zone]),
        )}
      </Section>
      <Section title={t('mobile.morvik.led.status')}>
        {(Object.keys(LED2) as Led2[]).map((zone) =>
          ledRow(t(`mobile.morvik.led.${zone}`), s?.led2[zone] ?? null, LED2[zone]),
        )}
      </Section>
      <Section title={t('mobile.morvik.pref.app')}>
        <LanguageButtons />
        <Button fullWidth onClick={() => navigate('/mcu-update')}>
          {t('mobile.morvik.pref.firmware', { version: s?.mcuVersion != null ? `MCU ${s.mcuVersion}` : '—' })}
        </Button>
        <Button variant="ghost" fullWidth onClick={() => void disconnect()}>
          {t('mobile.connect.disconnect')}
        </Button>
      </Section>
      <Section title={t('mobile.morvik.pref.factory')}>
        <p className="note">{t('mobile.morvik.pref.factoryHint')}</p>
        {bridgedPairs.length > 0 && (
          <div className="morvik-select-row">
            <strong>{t('mobile.morvik.pref.factoryBridge', { pairs: bridgedPairs.join(', ') })}</strong>
            <PillGroup<number>
              value={keepBridges ? 1 : 0}
              onChange={(v) => setKeepBridges(v === 1)}
              options={[
                { value: 1, label: t('app.mobile.morvik.pref.on') },
                { value: 0, label: t('app.mobile.morvik.pref.off') },
              ]}
            />
          </div>
        )}
        <Button
          variant="danger"
          fullWidth
          disabled={!controller || progress !== null}
          onClick={() => setAskReset(true)}
        >
          {progress ?? t('mobile.morvik.pref.factoryReset')}
        </Button>
        {result && (
          <p className="note" role="status" style={{ whiteSpace: 'pre-line' }}>
            {result}
          </p>
        )}
      </Section>
      {askReset && (
        <ConfirmDialog
          danger
          title={t('mobile.morvik.pref.factoryReset')}
          message={t('mobile.morvik.pref.factoryMessage')}
          confirmLabel={t('mobile.morvik.pref.factoryReset')}
          onConfirm={() => void factoryReset()}
          onCancel={() => setAskReset(false)}
        />
      )}
    </PageFrame>
  );
}
