import { MobileApp } from '@/compact';
import { AllFamiliesLoaded } from '@/sessions';
import { composeFamilies } from './families';
import './shells.css';

composeFamilies();

/** The compact shell: the touch UI for phones and tablets over the same device models. */
export default function CompactShell() {
  // The compact launcher reads the families' whole plugins: it waits for them.
  return (
    <AllFamiliesLoaded>
      <MobileApp />
    </AllFamiliesLoaded>
  );
}
