import { composeFamilies } from './families';
import { DesktopRouter } from '@/desktop/DesktopRouter';
import './shells.css';

composeFamilies();

/** The desktop shell: the router of every desktop window. */
export default function DesktopShell() {
  return (
    <main className="zuno-desktop-shell" data-shell="desktop">
      <DesktopRouter />
    </main>
  );
}
