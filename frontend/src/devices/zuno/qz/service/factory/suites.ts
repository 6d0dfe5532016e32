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
  label: 'STANDALONE',
  descriptionKey: 'factoryTest.suite.standalone',
  steps: [scanConnectStep, protocolTestsStep, writeCmpaStep, factoryResetStep],
};

export const A2B_SUITE: FactorySuite = {
  id: 'a2b',
  label: 'A2B CHAIN',
  descriptionKey: 'factoryTest.suite.a2b',
  steps: [configureA2bSlavesStep, configureA2bMasterStep, awaitA2bChainStep, protocolTestsA2bStep, writeCmpaStep],
};

export const BT_DIAG_SUITE: FactorySuite = {
  id: 'bt-diag',
  label: 'PROTOCOL DIAGNOSIS (BT)',
  descriptionKey: 'factoryTest.suite.btDiag',
  steps: [bleScanConnectStep, protocolTestsNonDestructiveStep, bleTeardownStep],
};

export const FACTORY_SUITES: readonly FactorySuite[] = [STANDALONE_SUITE, A2B_SUITE, BT_DIAG_SUITE];
