/** The suites the factory fixture offers. */
import { protocolTestsStep } from '@/devices/zuno/qz/service/protocol/step';
import { factoryResetStep, scanConnectStep, writeCmpaStep, type FactorySuite } from './fixture';

export const STANDALONE_SUITE: FactorySuite = {
  id: 'standalone',
  label: 'STANDALONE',
  descriptionKey: 'factoryTest.suite.standalone',
  steps: [scanConnectStep, protocolTestsStep, writeCmpaStep, factoryResetStep],
};

export const FACTORY_SUITES: readonly FactorySuite[] = [STANDALONE_SUITE];
