import './styles/index.css';
import { boot } from './app/boot';
import { installDesktopBridge } from './platform/host/desktopBridge';

// Inside the desktop application the shell's bridge is present before any
// page script runs; install it first so that every service finds it.
installDesktopBridge();

const rootElement = document.getElementById('root');
if (rootElement) boot(rootElement);
