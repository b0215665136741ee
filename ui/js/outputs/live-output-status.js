// Tells the operator when the live output stops or starts projecting without being asked: the
// output display unplugged or plugged back in, or the window manager minimising, moving or hiding
// the live window. The back end sends "live-output-changed" with the live state and a sentence
// (`message`, or null when there is nothing to say); the sentence goes to the status line and
// the state to the output settings' show button. On every change of the monitors the back end
// sends "displays-changed" and the display box is read again: a projector plugged in is named at
// once, one unplugged is marked so. Live taken off the only display left, for the console's sake,
// is also asked about: brought back with a display, or kept off. The shell sends "page-stopped"
// {label, message} when the page of a window kept stopping and was left alone: that sentence goes
// to the status line too.
//
// A live output whose page was left stopped shows nothing of what is sent, so the Live pane says
// so and offers to load it again, and every send says it did not reach it. The live state
// carries the shell's sentence (`pageStopped`) while it lasts, so a console that was down when
// the page stopped learns it when it comes back.
(function () {
  'use strict';

  const LIVE_LABELS = ['live', 'virtual'];
  let stopped = null;  // the sentence of the live output's stopped page, else null

  const el = (id) => document.getElementById(id);

  function showStopped(sentence) {
    stopped = typeof sentence === 'string' && sentence ? sentence : null;
    const box = el('live-stopped');
    if (box) box.hidden = !stopped;
    const text = el('live-stopped-text');
    if (text) text.textContent = stopped || '';
    const load = el('live-stopped-load-btn');
    if (load) load.disabled = false;
  }

  // The status of a verse sent live: `sentence` ("Live: John 3:16") while the live page runs.
  function sentLive(reference, sentence) {
    const text = sentence || `Live: ${reference}`;
    if (!stopped) return text;
    return `${reference || 'The verse'} did not reach the live output: its page stopped. ` +
      'Load the live output again in the Live pane.';
  }

  function updateButton(state) {
    const settings = window.Settings;
    if (settings) {
      try {
        settings.updateLiveOutputButton(state);
      } catch (err) {
        console.error('Updating the live output button failed:', err);
      }
    }
  }

  // Live was taken off the only display left so that this console stays within reach (`heldBack`):
  // the operator answers whether it comes back once another display is connected, or stays off.
  async function askAboutHeldBack(message) {
    if (typeof window.appConfirm !== 'function') return;
    const later = await window.appConfirm(message, { ok: 'Bring it back with a display', cancel: 'Keep live output off' });
    if (later || !window.api) return;
    try {
      updateButton(await window.api.toggleLiveWindow(false));
      window.setStatus('Live output is off: the console stays where it is.');
    } catch (err) {
      window.setStatus(err && err.message ? err.message : 'The live output could not be changed.');
    }
  }

  function onLiveOutputChanged(state) {
    if (!state || typeof state !== 'object') return;
    if (typeof state.message === 'string' && state.message) {
      window.setStatus(state.message);
    }
    if (typeof state.projecting === 'boolean') showStopped(state.pageStopped);
    updateButton(state);
    if (state.heldBack === true && typeof state.message === 'string' && state.message) {
      askAboutHeldBack(state.message).catch((err) => console.error('Asking about live output failed:', err));
    }
  }

  function onDisplaysChanged() {
    const settings = window.Settings;
    if (settings) {
      Promise.resolve(settings.loadDisplays()).catch((err) => console.error('Reading the displays failed:', err));
    }
  }

  function onPageStopped(payload) {
    if (!payload || typeof payload.message !== 'string' || !payload.message) return;
    window.setStatus(payload.message);
    if (LIVE_LABELS.includes(payload.label)) showStopped(payload.message);
  }

  // Asked when the console starts: a live page left stopped meanwhile shows in the Live pane,
  // and the status line says it once the start-up has said its last word.
  async function checkLivePage() {
    if (!window.api) return;
    try {
      onLiveOutputChanged(await window.api.getLiveOutputState());
    } catch (err) {
      console.error('Reading the live output state failed:', err);
    }
  }

  // Called once the console's start-up has said its last word, so that a live page left stopped
  // meanwhile is what the status line says after it.
  function afterStart() {
    if (stopped) window.setStatus(stopped);
  }

  async function loadLivePageAgain() {
    const load = el('live-stopped-load-btn');
    if (load) load.disabled = true;
    try {
      onLiveOutputChanged(await window.api.loadLivePageAgain());
      window.setStatus(stopped || 'The live output was loaded again and shows what is live.');
    } catch (err) {
      window.setStatus((err && err.message) || 'The live output could not be loaded again.');
    } finally {
      if (load) load.disabled = false;
    }
  }

  const loadButton = el('live-stopped-load-btn');
  if (loadButton) loadButton.addEventListener('click', () => { loadLivePageAgain(); });

  if (window.api) {
    window.api.listen('live-output-changed', onLiveOutputChanged)
      .catch((err) => console.error('Listening to live-output-changed failed:', err));
    window.api.listen('displays-changed', onDisplaysChanged)
      .catch((err) => console.error('Listening to displays-changed failed:', err));
    window.api.listen('page-stopped', onPageStopped)
      .catch((err) => console.error('Listening to page-stopped failed:', err));
  }

  window.LiveOutputStatus = {
    onLiveOutputChanged, onDisplaysChanged, onPageStopped, checkLivePage, loadLivePageAgain, sentLive, afterStart,
    isLivePageStopped: () => Boolean(stopped),
  };
})();
