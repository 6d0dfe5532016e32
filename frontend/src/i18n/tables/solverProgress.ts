/**
 * Texts of the progress of the complete crossover solve (the solver worker
 * reports these keys; "crossoverDone" is shared with the guided flow's table).
 */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    'rtaSuite.guided.solve.computingCrossover': 'Computing the crossover…',
    'rtaSuite.guided.solve.firstCandidates': 'First crossover candidates…',
    'rtaSuite.guided.solve.firstCandidatesFit': 'First candidates fit',
    'rtaSuite.guided.solve.checkingMorePlans': 'Checking further filter plans…',
    'rtaSuite.guided.solve.filterPlan': 'Filter plan {{planIndex}}/{{planTotal}}…',
    'rtaSuite.guided.solve.planFound': 'Matching filter plan found',
    'rtaSuite.guided.solve.bestPlanFound': 'Best filter plan found',
    'rtaSuite.guided.solve.stereoSumCheck': 'Stereo and sum check…',
    'rtaSuite.guided.solve.enforcingSymmetry': 'Enforcing stereo symmetry…',
    'rtaSuite.guided.solve.noSolutionFound': 'No solution found',
    'rtaSuite.guided.solve.symmetryCheckAborted': 'Symmetry check aborted',
    'rtaSuite.guided.solve.symmetricFound': 'Symmetric crossover found',
    'rtaSuite.guided.solve.noSymmetricFound': 'No symmetric crossover found',
  },
  de: {
    'rtaSuite.guided.solve.computingCrossover': 'Frequenzweiche wird berechnet…',
    'rtaSuite.guided.solve.firstCandidates': 'Erste Weichen-Kandidaten…',
    'rtaSuite.guided.solve.firstCandidatesFit': 'Erste Kandidaten passen',
    'rtaSuite.guided.solve.checkingMorePlans': 'Weitere Filterpläne werden geprüft…',
    'rtaSuite.guided.solve.filterPlan': 'Filterplan {{planIndex}}/{{planTotal}}…',
    'rtaSuite.guided.solve.planFound': 'Passender Filterplan gefunden',
    'rtaSuite.guided.solve.bestPlanFound': 'Bester Filterplan gefunden',
    'rtaSuite.guided.solve.stereoSumCheck': 'Stereo- und Summenprüfung…',
    'rtaSuite.guided.solve.enforcingSymmetry': 'Stereo-Symmetrie wird hergestellt…',
    'rtaSuite.guided.solve.noSolutionFound': 'Keine Lösung gefunden',
    'rtaSuite.guided.solve.symmetryCheckAborted': 'Symmetrieprüfung abgebrochen',
    'rtaSuite.guided.solve.symmetricFound': 'Symmetrische Frequenzweiche gefunden',
    'rtaSuite.guided.solve.noSymmetricFound': 'Keine symmetrische Frequenzweiche gefunden',
  },
});
