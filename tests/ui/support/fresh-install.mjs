// What the back end answers on a fresh install, for the channels the console calls while it
// starts: no speech or AI model downloaded (the console fetches the speech model and makes it the
// active one), no service settings, no online Bible catalogue, no network-video runtime, no
// profiles, nothing live, one display and no sound input. Each reply has the shape its handler
// gives; every stand-in back end answers these unless it or a test gives an answer of its own.
const STT_MODELS = [
  { id: 'small.en', label: 'Whisper Small (English)', description: 'Best for live use: keeps up with speech on most computers.', sizeBytes: 487614201 },
  { id: 'medium.en-q5_0', label: 'Whisper Medium (English)', description: 'More accurate on clear recordings, but slower to respond live.', sizeBytes: 539225533 },
];

const LLM_ID = 'qwen2.5-7b-instruct';

const STT_STATUS = {
  provider: 'local-whisper', engine: 'whisper-cpp', description: 'Whisper running on this computer, with nothing sent online.',
  bundledSidecar: true, nativeEngine: true, whisperSidecar: false, sttModel: 'small.en',
};
const HUB_STATUS = { configured: false, apiUrl: null };

export const FRESH_INSTALL = {
  // core: the settings store and the console's start report.
  'get-settings-status': { ok: true, message: null },
  'get-app-info': { name: 'Selvane Bible App', version: '2.0.1', lastUpdated: null, poweredBy: 'Selvane Ministries', hub: HUB_STATUS, stt: STT_STATUS },
  'get-system-fonts': ['Arial', 'Courier New', 'Georgia', 'Helvetica', 'Helvetica Neue', 'Times New Roman', 'Verdana'],
  'bootstrap-progress': null,
  'bootstrap-complete': null,
  'bootstrap-failed': null,
  // outputs
  'get-displays': [
    { id: 2814749767106561, name: 'HDMI-1', label: 'Display 1: HDMI-1 \u2014 1920\u00d71080 (Primary)',
      bounds: { x: 0, y: 0, width: 1920, height: 1080 }, isPrimary: true },
  ],
  'get-live-verse': null,
  'get-live-output-state': { visible: false, displayId: null, projecting: false, previewing: false, virtual: false, ndiActive: false },
  'get-ndi-status': {
    available: false, active: false, sourceName: null,
    loadError: 'Could not load /opt/selvane-bible/ndi/libndi.so: /opt/selvane-bible/ndi/libndi.so: cannot open shared object file: No such file or directory',
  },
  // speech and the AI model
  'get-stt-status': STT_STATUS,
  'list-audio-inputs': [],
  'list-stt-models': {
    ok: true, activeModel: 'small.en', defaultModel: 'small.en', engineReady: false,
    models: STT_MODELS.map((m) => ({ ...m, sizeOnDisk: 0, installed: false, downloading: false, active: false, engine: 'whisper-cpp' })),
    engineError: 'The Silero voice detector is not downloaded. Download it in Settings.',
  },
  'check-stt-health': {
    ok: false, status: 'waiting_for_model', model: 'small.en',
    error: 'Whisper Small (English) is not downloaded. Download it in Settings.',
  },
  'download-stt-model': { ok: true, modelId: 'small.en' },
  'set-stt-model': { ok: true, sttModel: 'small.en' },
  'list-llm-models': {
    ok: true, activeModel: LLM_ID, defaultModel: LLM_ID,
    models: [{ id: LLM_ID, label: 'Qwen 2.5 7B Instruct',
      description: 'Writes session notes on this computer. Every note is checked against what was said before it is shown.',
      sizeBytes: 4683073632, sizeOnDisk: 0, installed: false, downloading: false, active: false, engine: 'llama-cpp' }],
  },
  'check-llm-health': {
    ok: false, status: 'not_installed', model: LLM_ID,
    error: 'AI notes are optional. Download the model in Settings to turn them on.',
  },
  // bibles: the online catalogue
  'get-remote-bible-catalog': { configured: false, online: false, url: null, items: [], message: 'This build has no online Bible catalogue.' },
  // profiles
  'list-profile-summaries': [],
  // the maker's service, with no settings for it
  'get-hub-status': HUB_STATUS,
  'hub-contact-purposes': { success: false, error: 'Hub API credentials are not configured for this app build.' },
};
