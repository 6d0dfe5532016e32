/**
 * The registered tools against the tool tables: names in listing order, the
 * argument keys of each input schema, the required keys and the tools that
 * run without a connection.
 */
import { describe, expect, it } from 'vitest';
import {
  listMcpTools,
  mcpBackupTools,
  mcpDeviceTools,
  mcpMeasurableTools,
  mcpMeasurementTools,
  mcpSolverTools,
  mcpToolRegistry,
} from '@/mcp/registry';

const crossover = 'channel dir freq slope filterType q bypass';
const sweep = 'startFreq endFreq levelDbfs averages';

/** name → argument keys (required ones marked with !). */
const TABLES: Record<string, Record<string, string>> = {
  device: {
    zuno_get_status: '',
    zuno_get_output_channel: 'channel!',
    zuno_get_input_channel: 'channel!',
    zuno_get_routing: '',
    zuno_get_diagnostics: '',
    zuno_get_all_channels: '',
    zuno_set_master_volume: 'db!',
    zuno_set_mute: 'mute!',
    zuno_set_sub_volume: 'db!',
    zuno_set_group_level: 'group! db!',
    zuno_set_group_mute: 'group! mute!',
    zuno_set_output_level: 'channel! db!',
    zuno_set_output_mute: 'channel! mute!',
    zuno_set_output_phase: 'channel! phase!',
    zuno_set_output_delay: 'channel! ticks!',
    zuno_set_output_eq_band: 'channel! band! freq gain q mode',
    zuno_set_output_crossover: 'channel! dir! freq slope filterType q bypass',
    zuno_set_output_bypass: 'channel! target! bypass!',
    zuno_set_output_speaker_type: 'channel! speakerType!',
    zuno_set_output_bridged: 'channel! mode!',
    zuno_enable_mic: 'enable!',
    zuno_set_rta_routing: 'source! leftChannel! rightChannel!',
    zuno_set_input_eq_band: 'channel! band! freq gain q mode',
    zuno_set_input_level: 'channel! db!',
    zuno_set_input_delay: 'channel! ticks!',
    zuno_set_input_mute: 'channel! mute!',
    zuno_set_input_crossover: crossover.replace('channel dir', 'channel! dir!'),
    zuno_set_routing: 'output! input! weight!',
    zuno_load_preset: 'slot!',
    zuno_save_preset: 'slot!',
    zuno_reset_to_flat: '',
    zuno_reboot: '',
  },
  measurable: {
    zuno_get_audio_config: '',
    zuno_dev_ui: 'action text testId field value exact url',
    zuno_set_audio_config: 'inputDevice outputDevice micChannel loopbackChannel sourceMode useZunoMic',
    zuno_set_mic_calibration: 'micId calText name clear',
    zuno_list_audio_devices: '',
    zuno_get_mic_count: '',
    zuno_play_signal: 'type! levelDbfs freq',
    zuno_stop_signal: '',
    zuno_rta_read: 'seconds',
    zuno_read_spectrum: 'seconds captureChannel pointsPerOctave',
    zuno_read_spl: 'seconds',
    zuno_run_sweep: `${sweep} pointsPerOctave micId channel tags positionLabel`,
    zuno_measure_distortion: `${sweep} micId channel tags positionLabel thresholdPct`,
    zuno_get_measurement: 'id! fields unwrap fmin fmax pointsPerOctave smoothing',
    zuno_get_gated_response: 'measurementId channel tag gateMs fmin fmax pointsPerOctave includePhase',
    zuno_run_sweep_multi: `micIds! channel tags positionLabels ${sweep} pointsPerOctave`,
    zuno_average_measurements: 'ids! channel tags',
  },
  solver: {
    zuno_list_target_curves: '',
    zuno_get_target_curve: 'curveId! fmin fmax pointsPerOctave',
    zuno_auto_eq:
      'measurementId channel tag targetCurveId numBands maxBoostDb maxCutDb fMin fMax anchorLo anchorHi apply applyChannel clearRest crossoverAware',
    zuno_characterize_speaker: 'measurementId channel tag speakerType',
    zuno_solve_time_alignment: 'tag apply',
    zuno_solve_crossovers: 'tag apply',
    zuno_evaluate_crossover: 'lowChannel! highChannel! fc! slope filterType tag autoDelay overlapOctaves',
    zuno_solve_global_eq: 'measurementId channel tag targetCurveId maxBoostDb maxCutDb apply applyChannels',
    zuno_solve_levels: 'tag mode targetCurveId apply',
    zuno_solve_phase_delays: 'tag apply',
    zuno_analyze_impulse: 'measurementId channel tag',
    zuno_align_subwoofer: 'subChannel! mainChannel! fc overlapOctaves tag maxLevelTrimDb apply applyDelay',
  },
  measurement: {
    zuno_list_measurements: 'channel tag type topLevelOnly withPhaseOnly',
    zuno_sum_channels: 'ids channels tag autoAlign fmin fmax pointsPerOctave',
    zuno_compare_measurements: 'aId aChannel bId bChannel tag smoothing fmin fmax pointsPerOctave',
    zuno_analyze_phase: 'ids channels tag atFreq fmin fmax pointsPerOctave',
    zuno_check_polarity: 'aId aChannel bId bChannel tag fmin fmax',
    zuno_score_target: 'measurementId channel tag targetCurveId smoothing fmin fmax anchorLo anchorHi',
    zuno_create_target_curve: 'id label points bassGainDb bassFreqHz lowMidGainDb presenceDb trebleDb',
  },
  backup: {
    zuno_export_tuning: 'unsaved_edits',
    zuno_import_tuning: 'base64! unsaved_edits',
    zuno_snapshot: 'label unsaved_edits',
    zuno_restore: 'id! unsaved_edits',
    zuno_list_snapshots: '',
  },
};

const GROUPS = {
  device: mcpDeviceTools,
  measurable: mcpMeasurableTools,
  solver: mcpSolverTools,
  measurement: mcpMeasurementTools,
  backup: mcpBackupTools,
};

const NO_CONNECTION = [
  'zuno_get_status',
  'zuno_list_snapshots',
  ...Object.keys(TABLES.measurable).filter((n) => n !== 'zuno_rta_read'),
  ...Object.keys(TABLES.solver).filter((n) => !['zuno_solve_crossovers', 'zuno_solve_phase_delays'].includes(n)),
  ...Object.keys(TABLES.measurement),
];

describe('the tool registry', () => {
  it('lists the groups in order: 32 device, 17 measurement, 12 solver, 7 analysis and 5 backup tools', () => {
    expect(Object.values(GROUPS).map((g) => g.length)).toEqual([32, 17, 12, 7, 5]);
    expect(mcpToolRegistry).toHaveLength(73);
    expect(mcpToolRegistry.map((t) => t.name)).toEqual(Object.values(TABLES).flatMap((t) => Object.keys(t)));
    expect(listMcpTools().every((t) => Object.keys(t).join() === 'name,description,inputSchema')).toBe(true);
  });

  it.each(
    Object.entries(TABLES).flatMap(([group, tools]) =>
      Object.entries(tools).map(([name, keys]) => ({ group, name, keys })),
    ),
  )('$name takes $keys', ({ group, name, keys }) => {
    const tool = GROUPS[group as keyof typeof GROUPS].find((t) => t.name === name)!;
    const want = keys.split(' ').filter(Boolean);
    expect(tool.inputSchema.type).toBe('object');
    expect(tool.inputSchema.additionalProperties).toBe(false);
    expect(Object.keys(tool.inputSchema.properties).sort()).toEqual(want.map((k) => k.replace('!', '')).sort());
    expect([...(tool.inputSchema.required ?? [])].sort()).toEqual(
      want
        .filter((k) => k.endsWith('!'))
        .map((k) => k.slice(0, -1))
        .sort(),
    );
    expect(tool.name.startsWith('zuno_') && tool.description.length > 20).toBe(true);
    expect(tool.requiresConnection === false).toBe(NO_CONNECTION.includes(name));
    expect(tool.family === 'measurable').toBe(
      group === 'measurable' && !['zuno_rta_read', 'zuno_dev_ui'].includes(name),
    );
  });
});
