/** Puts the setup wizard into the QZ app page, with the measurement steps the input tools provide. */
import { setQzSetupWizard } from '@/devices/zuno/qz/pages/pageRegistry';
import { InputDelayWizardStep } from './ui/InputDelayWizardStep';
import { InputEqWizardStep } from './ui/InputEqWizardStep';
import { SensitivityWizardStep } from './ui/SensitivityWizardStep';
import { registerWizardMeasurementStep } from './ui/stepContext';
import { WizardPage } from './ui/WizardPage';

setQzSetupWizard(WizardPage);
registerWizardMeasurementStep('sensitivity', SensitivityWizardStep);
registerWizardMeasurementStep('linearization', InputEqWizardStep);
registerWizardMeasurementStep('delay', InputDelayWizardStep);
