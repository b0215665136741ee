// The settings notice: when the settings file could not be read, or settings could not be
// saved, the console says so above the tabs (and in its status bar) until the problem is gone,
// so that no operator loses settings without being told.
(function () {
  'use strict';

  function show(message) {
    const text = typeof message === 'string' ? message : '';
    const box = document.getElementById('settings-notice');
    if (box) {
      box.textContent = text;
      box.hidden = !text;
    }
    if (text) window.setStatus(text);
  }

  // Listens for changes first, then asks for the standing problem.
  async function initSettingsNotice() {
    const api = window.api;
    if (!api) return;
    api.onSettingsProblem((payload) => show(payload && payload.message));
    try {
      const status = await api.getSettingsStatus();
      show(status && status.message);
    } catch (err) {
      console.error('Reading the settings status failed:', err);
    }
  }

  window.SettingsNotice = { initSettingsNotice, show };
})();
