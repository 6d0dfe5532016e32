/**
 * Registers the RTA view with the QZ menu's RTA entry. The view, with the
 * measurement suite it brings and its texts, loads when it is first opened.
 */
import { lazy } from 'react';
import { withTexts } from '@/i18n';
import { registerQzAppPage } from '../pageRegistry';

registerQzAppPage('rta', lazy(withTexts(['rta'], () => import('./QzRtaPage'))));
