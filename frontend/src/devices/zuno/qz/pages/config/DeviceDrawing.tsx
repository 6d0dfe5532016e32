/** The drawing of a QZ amplifier on its device card, or a framed placeholder. */
import { useTranslation } from 'react-i18next';
import type { DeviceModel } from '@/catalog';
import { DEVICE_DRAWINGS, drawingMaskStyle } from '@/drawings';
import { qzDrawingId } from '@/devices/zuno/qz/plugin/drawings';

export interface QzDeviceDrawingProps {
  model: DeviceModel | null;
  /** The device's name ("" or "Unknown" while it is not known). */
  name: string;
  /** The page's label for a card without a device. */
  emptyLabel?: string;
  secondary?: boolean;
}

const nameKnown = (name: string) => name !== '' && name !== 'Unknown';

export function QzDeviceDrawing({ model, name, emptyLabel, secondary = false }: QzDeviceDrawingProps) {
  const { t } = useTranslation();
  const id = nameKnown(name) ? qzDrawingId(model) : null;
  if (id) {
    return (
      <div
        className="qz-device-drawing"
        role="img"
        aria-label={name}
        data-testid="qz-device-drawing"
        data-qz-model={id}
        style={drawingMaskStyle(DEVICE_DRAWINGS[id].src, 'var(--zuno-text)')}
      />
    );
  }
  const label = nameKnown(name) ? name : emptyLabel || t('routing.deviceCard.noDevice');
  return (
    <svg
      className="qz-device-placeholder"
      viewBox="0 0 200 120"
      role="img"
      aria-label={label}
      data-testid="qz-device-placeholder"
    >
      <rect
        x={5}
        y={5}
        width={190}
        height={110}
        rx={8}
        fill="none"
        stroke="currentColor"
        strokeWidth={1}
        strokeDasharray={secondary ? '5 5' : undefined}
        opacity={secondary ? 0.2 : 0.35}
      />
      <text
        x={100}
        y={65}
        textAnchor="middle"
        fontSize="14px"
        fontFamily="sans-serif"
        fill="currentColor"
        opacity={secondary ? 0.25 : 0.45}
      >
        {label}
      </text>
    </svg>
  );
}
