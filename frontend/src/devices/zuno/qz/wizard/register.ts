/** Puts the setup wizard into the QZ app page. */
import { setQzSetupWizard } from '@/devices/zuno/qz/pages/pageRegistry';
import { WizardPage } from './ui/WizardPage';

setQzSetupWizard(WizardPage);
