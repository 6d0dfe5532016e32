/** Registers the CONFIG, ROUTING (menu entry `signal`) and DEVICES (menu entry `routing`) pages with the QZ app page. */
import { registerQzAppPage } from '../pageRegistry';
import { ConfigPage } from './ConfigPage';
import { DevicesPage } from './DevicesPage';
import { RoutingPage } from './RoutingPage';

registerQzAppPage('settings', ConfigPage);
registerQzAppPage('signal', RoutingPage);
registerQzAppPage('routing', DevicesPage);
