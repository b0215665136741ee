// The compiled-notes tab's own "Write notes from voice" switch: a mirror of the AI System switch
// of the same name. Changing it changes that switch (and runs its handler); it follows that
// switch, the settings being applied, and is set once more shortly after load, when the stored
// settings have surely reached the form.
(function () {
  'use strict';

  const RESYNC_MS = 1500;
  const el = (id) => document.getElementById(id);

  function sync() {
    const source = el('ai-session-summary-enabled');
    const mirror = el('compiled-notes-voice-switch');
    if (source && mirror) mirror.checked = source.checked;
  }

  function bind() {
    const source = el('ai-session-summary-enabled');
    const mirror = el('compiled-notes-voice-switch');
    if (!source || !mirror) return;
    mirror.addEventListener('change', () => {
      if (source.checked === mirror.checked) return;
      source.checked = mirror.checked;
      source.dispatchEvent(new Event('change', { bubbles: true }));
    });
    source.addEventListener('change', sync);
    window.addEventListener('app-settings-ready', sync);
    sync();
    setTimeout(sync, RESYNC_MS);
  }

  window.CompiledNotesLayout = { sync };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bind, { once: true });
  else bind();
})();
