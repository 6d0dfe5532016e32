/** The DEVICES page: the primary amplifier and its slave, and the car layout of the outputs. */
import './qzPages.css';
import { Speaker } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { DeviceInfoValue } from '@/models';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { useDeviceInfo, useEngineEvents } from '@/sessions';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { carLayout, type CarZone, type LayoutTag } from './carLayout';
import { QzDeviceDrawing } from './DeviceDrawing';

function Zone({ name, tags }: { name: string; tags: LayoutTag[] }) {
  const { t } = useTranslation();
  return (
    <div className="qz-car__zone">
      {tags.length === 0 && <span className="qz-car__empty">{name}</span>}
      {tags.map((tag) => (
        <span key={tag.channel} className="qz-car__tag" data-kind={tag.kind}>
          <Speaker aria-hidden="true" size={14} /> {tag.label}
          {tag.bridged && <b> {t('app.qzPages.car.bridged')}</b>}{' '}
          <small>{t('app.qzPages.car.channel', { n: tag.channel + 1 })}</small>
        </span>
      ))}
    </div>
  );
}

/** A read-only car outline with the enabled outputs in their zones. */
export function CarLayoutView({ engine }: { engine: DSP }) {
  const { t } = useTranslation();
  useEngineEvents(engine, ['stateLoaded', 'outputOutputSpeakerType', 'outputBridged']);
  const zones = carLayout(engine.getState().outputChannels, (k) => t(k));
  const z = (zone: CarZone, key: string) => <Zone name={t(key)} tags={zones[zone]} />;
  return (
    <div className="qz-car" aria-label={t('app.qzPages.car.title')}>
      <div className="qz-car__row">
        {z('FL', 'carLayout.frontLeft')}
        {z('FR', 'carLayout.frontRight')}
      </div>
      <div className="qz-car__row">
        <div className="qz-car__label">{t('carLayout.frontZone')}</div>
        {z('centre', 'carLayout.frontZone')}
      </div>
      <div className="qz-car__row">
        {z('RL', 'carLayout.rearLeft')}
        {z('RR', 'carLayout.rearRight')}
      </div>
      <div className="qz-car__row">
        <div className="qz-car__label">{t('carLayout.subZone')}</div>
        {z('sub', 'carLayout.subHint')}
      </div>
    </div>
  );
}

export function DevicesPage() {
  const { t } = useTranslation();
  const engine = useQzEngine() as DSP;
  const info = useDeviceInfo() as DeviceInfoValue | null;
  return (
    <section className="qz-page" data-qz-view="devices">
      <div className="qz-cards">
        <article className="qz-card" data-card="primary">
          <QzDeviceDrawing
            model={info?.connected ? engine.getState().model : null}
            name={info?.connected ? info.name : ''}
            emptyLabel={t('app.qzPages.devices.notConnected')}
          />
          {info?.connected ? (
            <>
              <h3>
                {info.brand} · {info.name}
              </h3>
              <p>{t('routing.deviceCard.firmwareVersion', { version: info.firmware })}</p>
              <p>{t('routing.deviceCard.serialNumber', { serial: info.serial })}</p>
              <p>{t('app.qzPages.devices.inputs', { analog: info.analogInputs, digital: info.digitalInputs })}</p>
              <p>{t('app.qzPages.devices.outputs', { count: info.outputs })}</p>
            </>
          ) : (
            <>
              <h3>{t('routing.deviceCard.primaryDevice')}</h3>
              <p>{t('app.qzPages.devices.notConnected')}</p>
            </>
          )}
        </article>
        <article className="qz-card" data-card="slave">
          <QzDeviceDrawing
            model={null}
            name=""
            emptyLabel={
              info && info.slaves.length > 0
                ? t('app.qzPages.devices.slaveCount', { count: info.slaves.length })
                : t('routing.deviceCard.noSlave')
            }
            secondary
          />
          <h3>{t('routing.deviceCard.slaveDevice')}</h3>
          <p>
            {info && info.slaves.length > 0
              ? t('app.qzPages.devices.slaveCount', { count: info.slaves.length })
              : t('routing.deviceCard.noSlave')}
          </p>
        </article>
      </div>
      <h3 className="qz-page__title">{t('app.qzPages.car.title')}</h3>
      <CarLayoutView engine={engine} />
    </section>
  );
}
