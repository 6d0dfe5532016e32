/** Amplifier settings: source, remote, level ceilings, DAC filter, S/PDIF output, LED colours, factory reset. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MorvikDSP } from '../engine/morvikDsp';
import type { MorvikController } from '../engine/controller';
import type { Rgb } from '../engine/state';
import { variantInfo } from '../engine/state';
import { morvikErrorText } from './errorText';
import { ProgressOverlay } from './ProgressOverlay';
import { useMorvikController } from './useMorvik';

export const LED_COLOURS: ReadonlyArray<[string, Rgb]> = [
  ['green', [0, 255, 0]],
  ['red', [255, 0, 0]],
  ['blue', [0, 0, 255]],
  ['orange', [255, 50, 0]],
  ['white', [255, 255, 255]],
  ['off', [0, 0, 0]],
];

/** The list colour a reported colour is shown as: exact match, else null (shown as a swatch). */
export function ledColourName(rgb: Rgb | null): string | null {
  if (!rgb) return null;
  return LED_COLOURS.find(([, c]) => c.every((v, i) => v === rgb[i]))?.[0] ?? null;
}

type LedZone = 'mainLevel' | 'subLevel' | 'memoryA' | 'memoryB' | 'powerOn' | 'wifi' | 'warning';
const LED_WRITERS: Record<LedZone, (c: MorvikController, rgb: Rgb) => Promise<void>> = {
  mainLevel: (c, [r, g, b]) => c.cmds.setMainLevelLed(r, g, b),
  subLevel: (c, [r, g, b]) => c.cmds.setSubLevelLed(r, g, b),
  memoryA: (c, [r, g, b]) => c.cmds.setMemoryALed(r, g, b),
  memoryB: (c, [r, g, b]) => c.cmds.setMemoryBLed(r, g, b),
  powerOn: (c, [r, g, b]) => c.cmds.setLed2PowerOn(r, g, b),
  wifi: (c, [r, g, b]) => c.cmds.setLed2Wifi(r, g, b),
  warning: (c, [r, g, b]) => c.cmds.setLed2Warning(r, g, b),
};

/** The S/PDIF output's mix of the analog inputs and the digital input, 0..100 % each. */
export function SpdifMixEditor({
  controller,
  analogInputs,
  onWrite,
}: {
  controller: MorvikController;
  analogInputs: number;
  onWrite(work: Promise<unknown>): void;
}) {
  const { t } = useTranslation();
  const mix = controller.state.spdifMix;
  const write = (analog: number[], left: number, right: number): void =>
    onWrite(controller.cmds.setSpdifChannelMix(analog, left, right));
  const clamp = (v: number): number => Math.max(0, Math.min(100, Math.round(Number.isFinite(v) ? v : 0)));
  const cell = (label: string, value: number, set: (v: number) => void) => (
    <label key={label}>
      {label}
      <input
        type="number"
        min={0}
        max={100}
        value={value}
        aria-label={`S/PDIF ${label}`}
        onChange={(e) => set(clamp(Number(e.target.value)))}
      />
      %
    </label>
  );
  return (
    <fieldset className="zuno-morvik-spdifmix">
      <legend>{t('app.morvik.settings.spdifMix')}</legend>
      {Array.from({ length: analogInputs }, (_, i) =>
        cell(`IN ${i + 1}`, mix.analog[i] ?? 0, (v) => {
          const analog = [...mix.analog];
          analog[i] = v;
          write(analog, mix.digitalL, mix.digitalR);
        }),
      )}
      {cell('S/PDIF L', mix.digitalL, (v) => write([...mix.analog], v, mix.digitalR))}
      {cell('S/PDIF R', mix.digitalR, (v) => write([...mix.analog], mix.digitalL, v))}
    </fieldset>
  );
}

export function SettingsPage({ engine }: { engine: MorvikDSP }) {
  const { t } = useTranslation();
  const controller = useMorvikController(engine);
  const [message, setMessage] = useState<string | null>(null);
  const [armed, setArmed] = useState(false);
  const [keepBridges, setKeepBridges] = useState(true);
  const [progress, setProgress] = useState<{ current: number; total: number; label: string } | null>(null);
  const [skipped, setSkipped] = useState<string[]>([]);
  if (!controller) return <p>{t('app.morvik.notConnected')}</p>;
  const s = controller.state;
  const info = variantInfo(s.spdifVariant);
  const act = (work: Promise<unknown>): void => {
    setMessage(null);
    work.catch((error) => {
      console.warn('[Morvik settings]', error);
      setMessage(morvikErrorText(error, t));
    });
  };
  const bridgedPairs = [0, 1, 2, 3]
    .filter((p) => s.bridged[2 * p] && s.bridged[2 * p + 1])
    .map((p) => `CH${2 * p + 1}+CH${2 * p + 2}`);
  const levelChoice = (label: string, value: number, set: (v: number) => Promise<void>) => (
    <label>
      {label}
      <select value={value} onChange={(e) => act(set(Number(e.target.value)))}>
        {['0 dB', '+6 dB', '+9 dB'].map((text, i) => (
          <option key={text} value={i}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
  const led = (zone: LedZone, rgb: Rgb | null) => {
    const name = ledColourName(rgb);
    return (
      <label key={zone}>
        {t(`app.morvik.settings.led.${zone}`)}
        <select
          value={name ?? 'custom'}
          onChange={(e) => act(LED_WRITERS[zone](controller, LED_COLOURS.find(([n]) => n === e.target.value)![1]))}
        >
          {name === null && <option value="custom">{t('app.morvik.color.custom')}</option>}
          {LED_COLOURS.map(([n]) => (
            <option key={n} value={n}>
              {t(`app.morvik.color.${n}`)}
            </option>
          ))}
        </select>
        {name === null && rgb && (
          <span className="zuno-morvik-swatch" style={{ background: `rgb(${rgb.join(',')})` }} />
        )}
      </label>
    );
  };
  const reset = async (): Promise<void> => {
    setArmed(false);
    const result = await controller
      .resetToFactoryBaseline({
        keepBridges,
        onProgress: (current, total, label) => setProgress({ current, total, label }),
      })
      .finally(() => setProgress(null));
    setSkipped(result.skipped);
    setMessage(t('app.morvik.settings.resetDone', { sent: result.sent }));
  };
  return (
    <div className="zuno-morvik-settings">
      <label>
        {t('morvikSettings.source')}
        <select value={s.inputSource} onChange={(e) => act(controller.cmds.setInputSource(Number(e.target.value)))}>
          <option value={0}>{t('app.morvik.settings.source.analog')}</option>
          <option value={1}>{t('app.morvik.settings.source.streaming')}</option>
          <option value={2}>{t('app.morvik.settings.source.spdif')}</option>
        </select>
      </label>
      <label>
        <input
          type="checkbox"
          checked={s.extControl}
          onChange={(e) => act(controller.cmds.setExtControl(e.target.checked))}
        />
        {t('morvikSettings.remoteCard')}
      </label>
      {levelChoice(t('app.morvik.settings.maxIn'), s.maxInputLevel, (v) => controller.cmds.setMaxInputLevel(v))}
      {levelChoice(t('app.morvik.settings.maxOut'), s.maxOutputLevel, (v) => controller.cmds.setMaxOutputLevel(v))}
      <label title={t('app.morvik.settings.dacFilter.note')}>
        {t('morvikSettings.dacCard')}
        <select value={s.dacFilter} onChange={(e) => act(controller.cmds.setDacFilter(Number(e.target.value)))}>
          {[1, 2, 3, 4].map((n) => (
            <option key={n} value={n}>
              {`${t('app.morvik.settings.dacFilter.n', { n })} — ${t(`app.morvik.settings.dacFilter.name${n}`)}`}
            </option>
          ))}
        </select>
      </label>
      <p className="zuno-hint">{t('app.morvik.settings.dacFilter.note')}</p>
      {info.spdifOutput && (
        <>
          <label>
            <input
              type="checkbox"
              checked={s.spdifEnabled}
              onChange={(e) => act(controller.cmds.setSpdifEnable(e.target.checked))}
            />
            {t('app.morvik.settings.spdifOut')}
          </label>
          <SpdifMixEditor controller={controller} analogInputs={info.analogInputs} onWrite={act} />
        </>
      )}
      <fieldset>
        <legend>{t('morvikSettings.ledCard')}</legend>
        {(['mainLevel', 'subLevel', 'memoryA', 'memoryB'] as const).map((z) => led(z, s.led1[z]))}
        {(['powerOn', 'wifi', 'warning'] as const).map((z) => led(z, s.led2[z]))}
      </fieldset>
      <fieldset>
        <legend>{t('morvikSettings.factoryButton')}</legend>
        {bridgedPairs.length > 0 && (
          <label>
            <input type="checkbox" checked={keepBridges} onChange={(e) => setKeepBridges(e.target.checked)} />
            {t('app.morvik.settings.keepBridges', { pairs: bridgedPairs.join(', ') })}
          </label>
        )}
        <button type="button" onClick={() => (armed ? act(reset()) : setArmed(true))}>
          {armed ? t('morvikSettings.factoryConfirm') : t('morvikSettings.factoryButton')}
        </button>
      </fieldset>
      {message && <p role="status">{message}</p>}
      {skipped.length > 0 && (
        <div>
          <p>{t('app.morvik.settings.resetSkipped')}</p>
          <ul>
            {skipped.map((note) => (
              <li key={note}>{note}</li>
            ))}
          </ul>
        </div>
      )}
      {progress && <ProgressOverlay progress={progress} />}
    </div>
  );
}
