/**
 * Every block of UI texts, in table order. A feature adds its texts as a file
 * of its own here (or extends the file of its key group) and lists it below.
 */
import type { TextTable } from '@/i18n/table';
import ai from './ai';
import blockHelp from './blockHelp';
import compactShell from './compactShell';
import compactPages from './compactPages';
import compactPagesTwo from './compactPagesTwo';
import compactEq from './compactEq';
import compactWizard from './compactWizard';
import compactService from './compactService';
import compactMcu from './compactMcu';
import compactMorvik from './compactMorvik';
import workspaceToolsKeys from './workspaceToolsKeys';
import areaErrors from './areaErrors';
import compactKeys from './compactKeys';
import guidedKeys from './guidedKeys';
import core from './core';
import crossoverPlan from './crossoverPlan';
import deviceLabels from './deviceLabels';
import deviceProgress from './deviceProgress';
import displayUpdate from './displayUpdate';
import dravo from './dravo';
import editors from './editors';
import eqStage from './eqStage';
import failures from './failures';
import firmwareUpdate from './firmwareUpdate';
import guidedRules from './guidedRules';
import guidedCapture from './guidedCapture';
import guidedStages from './guidedStages';
import inputTools from './inputTools';
import measurementSpine from './measurementSpine';
import measurementHub from './measurementHub';
import hubStagePanels from './hubStagePanels';
import measurementSuite from './measurementSuite';
import morvik from './morvik';
import phaseTools from './phaseTools';
import qzApp from './qzApp';
import qzFiles from './qzFiles';
import qzModels from './qzModels';
import qzPages from './qzPages';
import qzChainRc from './qzChainRc';
import qzWizard from './qzWizard';
import qzService from './qzService';
import qzLiveTest from './qzLiveTest';
import factoryTest from './factoryTest';
import quella from './quella';
import routingMatrix from './routingMatrix';
import rtaLive from './rtaLive';
import rtaSuite from './rtaSuite';
import serviceTools from './serviceTools';
import sessionNotices from './sessionNotices';
import shell from './shell';
import solverProgress from './solverProgress';
import tuning from './tuning';
import tuningEq from './tuningEq';
import pageWords from './pageWords';
import app from './app';
import suiteKeys from './suiteKeys';
import workspaceChannel from './workspaceChannel';
import sharedKeys from './sharedKeys';
import qzErrors from './qzErrors';
import suiteScreens44 from './suiteScreens44';
import moreErrors from './moreErrors';
import serviceConsoleTexts from './serviceConsoleTexts';
import qzServiceTexts from './qzServiceTexts';
import guidedFlowErrors from './guidedFlowErrors';

export const TEXT_TABLES: readonly TextTable[] = [
  core,
  deviceProgress,
  deviceLabels,
  rtaSuite,
  rtaLive,
  measurementSpine,
  guidedRules,
  guidedCapture,
  guidedStages,
  measurementSuite,
  measurementHub,
  hubStagePanels,
  sessionNotices,
  failures,
  editors,
  routingMatrix,
  shell,
  qzModels,
  qzApp,
  qzFiles,
  qzPages,
  qzChainRc,
  qzWizard,
  qzService,
  tuning,
  tuningEq,
  pageWords,
  app,
  eqStage,
  crossoverPlan,
  quella,
  morvik,
  dravo,
  firmwareUpdate,
  displayUpdate,
  ai,
  inputTools,
  solverProgress,
  serviceTools,
  qzLiveTest,
  factoryTest,
  blockHelp,
  compactShell,
  phaseTools,
  compactPages,
  compactPagesTwo,
  compactEq,
  compactWizard,
  compactService,
  compactMcu,
  compactMorvik,
  suiteKeys,
  compactKeys,
  workspaceChannel,
  workspaceToolsKeys,
  sharedKeys,
  guidedKeys,
  qzErrors,
  areaErrors,
  suiteScreens44,
  moreErrors,
  serviceConsoleTexts,
  qzServiceTexts,
  guidedFlowErrors,
];
