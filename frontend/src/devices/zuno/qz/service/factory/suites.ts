/** The suites the factory fixture offers. */
import {
  protocolTestsA2bStep,
  protocolTestsNonDestructiveStep,
  protocolTestsStep,
} from '@/devices/zuno/qz/service/protocol/step';
import { bleScanConnectStep, bleTeardownStep } from './bleSteps';
import { awaitA2bChainStep, configureA2bMasterStep, configureA2bSlavesStep } from './chainSteps';
import { factoryResetStep, scanConnectStep, writeCmpaStep, type FactorySuite } from './fixture';

export const STANDALONE_SUITE: FactorySuite = {
  id: 'standalone',
  labelKey: 'app.serviceConsole.factory.standalone',
  descriptionKey: 'factoryTest.suite.standalone',
  steps: [scanConnectStep, protocolTestsStep, writeCmpaStep, factoryResetStep],
};

export const A2B_SUITE: FactorySuite = {
  id: 'a2b',
  labelKey: 'app.serviceConsole.factory.a2b',
  descriptionKey: 'factoryTest.suite.a2b',
  steps: [configureA2bSlavesStep, configureA2bMasterStep, awaitA2bChainStep, protocolTestsA2bStep, writeCmpaStep],
};

export const BT_DIAG_SUITE: FactorySuite = {
  id: 'bt-diag',
  labelKey: 'app.serviceConsole.factory.btDiag',
  descriptionKey: 'factoryTest.suite.btDiag',
  steps: [bleScanConnectStep, protocolTestsNonDestructiveStep, bleTeardownStep],
};

export const FACTORY_SUITES: readonly FactorySuite[] = [STANDALONE_SUITE, A2B_SUITE, BT_DIAG_SUITE];
