// Tells the operator when the live output stops or starts projecting without being asked: the
// output display unplugged or plugged back in, or the window manager minimising, moving or hiding
// the live window. The back end sends "live-output-changed" with the live state and a sentence
// (`message`, or null when there is nothing to say); the sentence goes to the status line and
// the state to the output settings' show button. On every change of the monitors the back end
// sends "displays-changed" and the display box is read again: a projector plugged in is named at
// once, one unplugged is marked so. Live taken off the only display left, for the console's sake,
// is also asked about: brought back with a display, or kept off. The shell sends "page-stopped" {message} when the page of a
// window kept stopping and was left alone: that sentence goes to the status line too.
(function () {
  'use strict';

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
    if (payload && typeof payload.message === 'string' && payload.message) {
      window.setStatus(payload.message);
    }
  }

  if (window.api) {
    window.api.listen('live-output-changed', onLiveOutputChanged)
      .catch((err) => console.error('Listening to live-output-changed failed:', err));
    window.api.listen('displays-changed', onDisplaysChanged)
      .catch((err) => console.error('Listening to displays-changed failed:', err));
    window.api.listen('page-stopped', onPageStopped)
      .catch((err) => console.error('Listening to page-stopped failed:', err));
  }

  window.LiveOutputStatus = { onLiveOutputChanged, onDisplaysChanged, onPageStopped };
})();
