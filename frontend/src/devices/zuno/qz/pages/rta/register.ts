/** Registers the RTA view with the QZ menu's RTA entry. */
import { registerQzAppPage } from '../pageRegistry';
import QzRtaPage from './QzRtaPage';

registerQzAppPage('rta', QzRtaPage);
