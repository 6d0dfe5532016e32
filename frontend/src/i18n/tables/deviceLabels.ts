/** Short labels of output roles and input positions. */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    'outputLabel.tweeter': 'TW',
    'outputLabel.mid': 'MID',
    'outputLabel.woofer': 'WO',
    'outputLabel.coaxial': 'COAX',
    'outputLabel.component': 'COMP',
    'outputLabel.fullrange': 'FULL',
    'outputLabel.subFront': 'SUB FRONT',
    'outputLabel.subRear': 'SUB REAR',
    'outputLabel.subMono': 'SUB MONO',
    'inputLabel.frontL': 'FRONT L',
    'inputLabel.frontR': 'FRONT R',
    'inputLabel.rearL': 'REAR L',
    'inputLabel.rearR': 'REAR R',
    'inputLabel.center': 'CENTER',
  },
  de: {
    'outputLabel.tweeter': 'HT',
    'outputLabel.mid': 'MT',
    'outputLabel.woofer': 'TT',
    'outputLabel.coaxial': 'KOAX',
    'outputLabel.component': 'KOMP',
    'outputLabel.fullrange': 'BB',
    'outputLabel.subFront': 'SUB VORNE',
    'outputLabel.subRear': 'SUB HINTEN',
    'outputLabel.subMono': 'SUB MONO',
    'inputLabel.frontL': 'VORNE L',
    'inputLabel.frontR': 'VORNE R',
    'inputLabel.rearL': 'HINTEN L',
    'inputLabel.rearR': 'HINTEN R',
    'inputLabel.center': 'MITTE',
  },
});
