/** The simulated QZ amplifiers the demo page offers. */
import { DeviceFamily, DeviceModel, getFamilyDescriptor } from '@/catalog';
import { cardDrawing } from '@/drawings';
import { qzDrawingId } from './drawings';
import type { DemoCard } from '@/desktop';

export type DemoDeviceCard = DemoCard;

const color = getFamilyDescriptor(DeviceFamily.QZ).color;
const grand = cardDrawing(qzDrawingId(DeviceModel.QZ_GRAND));
const compact = cardDrawing(qzDrawingId(DeviceModel.QZ_COMPACT));

export const QZ_DEMO_CARDS: readonly DemoDeviceCard[] = Object.freeze([
  {
    id: 'qz-grand',
    family: DeviceFamily.QZ,
    label: 'QZ Grand',
    inputs: 10,
    outputs: 12,
    badge: 'USB · BT',
    badgeColor: color,
    drawing: grand,
    connect: { qzModel: 'qz_grand' },
  },
  {
    id: 'qz-compact',
    family: DeviceFamily.QZ,
    label: 'QZ Compact',
    inputs: 6,
    outputs: 8,
    badge: 'USB · BT',
    badgeColor: color,
    drawing: compact,
    connect: { qzModel: 'qz_compact' },
  },
  {
    id: 'qz-a2b-grand-compact',
    family: DeviceFamily.QZ,
    label: 'QZ Grand + QZ Compact',
    inputs: 16,
    outputs: 20,
    chain: { slaves: 1 },
    badge: 'A2B · USB',
    badgeColor: color,
    drawing: grand,
    connect: { qzModel: 'qz_grand', qzSlaves: ['qz_compact'] },
  },
  {
    id: 'qz-a2b-grand-compact-compact',
    family: DeviceFamily.QZ,
    label: 'QZ Grand + 2× QZ Compact',
    inputs: 22,
    outputs: 28,
    chain: { slaves: 2 },
    badge: 'A2B · USB',
    badgeColor: color,
    drawing: grand,
    connect: { qzModel: 'qz_grand', qzSlaves: ['qz_compact', 'qz_compact'] },
  },
]);
