/** Registers the developer debug panel with the QZ app page (opened with Ctrl+D in developer mode). */
import { setQzDebugPanel } from '../pageRegistry';
import { QzDebugPanel } from './DebugPanel';

setQzDebugPanel(QzDebugPanel);
