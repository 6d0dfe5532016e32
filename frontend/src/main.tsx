import './styles/index.css';
import { boot } from './app/boot';

const rootElement = document.getElementById('root');
if (rootElement) boot(rootElement);
