import { MobileApp } from '@/compact';
import { composeFamilies } from './families';
import './shells.css';

composeFamilies();

/** The compact shell: the touch UI for phones and tablets over the same device models. */
export default function CompactShell() {
  return <MobileApp />;
}
