import './styles/index.css';
import { boot } from './app/boot';
import { composeWindow } from './app/composition';

// Inside the desktop application the shell's bridge is present before any
// page script runs; the composition installs it first.
const composition = composeWindow();
const rootElement = document.getElementById('root');
if (rootElement) boot(rootElement, composition);
