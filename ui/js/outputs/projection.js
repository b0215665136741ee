// The output page of the "live", "virtual" and "ndi" windows: draws what the back end sends,
// at font scale 1 (font sizes are CSS pixels, boxes are per cent of the window). The "ndi"
// window also tells the back end when a new picture is ready to be captured.
(function () {
  'use strict';

  const PAINT_DELAY_MS = 40;

  // The page bridge (js/core/bridge.js, loaded before this script).
  const api = window.api;
  const renderer = window.Renderer;
  const frame = document.getElementById('output-frame');
  const ref = document.getElementById('reference');
  const text = document.getElementById('verse-text');

  // Which window this page is in: the shell says so (?window=<label> serves pages opened by hand).
  const shell = window.__selvane__;
  const label = (shell && shell.label) || new URLSearchParams(window.location.search).get('window') || '';
  const isNdiWindow = label === 'ndi';

  let lastPayload = null;
  let currentStyles = null;
  let stylesSeen = false;  // styles from any event beat the answer of the load-time "get-styles"
  let paintTimer = null;
  let paintTurn = 0;
  let outputTurn = 0;  // advanced by every verse or clear this page is sent

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function waitForPicture(styles) {
    const path = isObject(styles) && isObject(styles.background) ? styles.background.imagePath : '';
    const url = renderer && path ? renderer.fileUrl(path) : '';
    if (!url) return Promise.resolve();
    const img = new Image();
    img.src = url;
    return (img.decode ? img.decode() : Promise.resolve()).catch(() => {});
  }

  // A burst of changes ends in one report, sent once the background picture is decoded.
  function schedulePaint() {
    if (!isNdiWindow || !api) return;
    const turn = ++paintTurn;
    clearTimeout(paintTimer);
    paintTimer = setTimeout(() => {
      waitForPicture(currentStyles).then(() => {
        if (turn === paintTurn && api.ndiPainted) api.ndiPainted();
      });
    }, PAINT_DELAY_MS);
  }

  function applyStyles(styles) {
    if (!isObject(styles) || !renderer) return;
    currentStyles = styles;
    renderer.applyStylesToFrame(frame, styles);
    renderer.applyStylesToText(ref, text, styles, 1);
    if (lastPayload) renderer.renderVerseInstant(ref, text, lastPayload, styles, 1);
    schedulePaint();
  }

  function displayVerse(payload) {
    if (!isObject(payload) || !renderer) return;
    outputTurn += 1;
    lastPayload = payload;
    if (isObject(payload.styles)) {
      currentStyles = payload.styles;
      stylesSeen = true;
    }
    renderer.renderVerseInstant(ref, text, payload, payload.styles, 1);
    schedulePaint();
  }

  // The clear event carries the styles already; asking for them again would let a verse sent
  // right after the clear be wiped when the late answer arrives.
  function clearOutput(payload) {
    outputTurn += 1;
    lastPayload = null;
    if (!renderer) return;
    const styles = isObject(payload) && isObject(payload.styles) ? payload.styles : currentStyles;
    if (isObject(styles)) {
      currentStyles = styles;
      stylesSeen = true;
    }
    renderer.clearVerseInstant(ref, text, styles, 1);
    schedulePaint();
  }

  // A window that was hidden (or is new, or reloaded) missed what went live meanwhile: it asks
  // the back end and draws that, so it is never blank or stale while a verse is live. An event
  // that arrives while the question is out is newer than the answer and wins.
  function askWhatIsLive() {
    if (!api) return;
    const turn = outputTurn;
    api.getLiveVerse().then((live) => {
      if (turn !== outputTurn) return;
      if (isObject(live)) displayVerse(live);
      else if (lastPayload) clearOutput(null);
    }).catch((err) => console.error('Asking for the live verse failed:', err));
  }

  function toggleChroma(on) {
    if (frame) frame.classList.toggle('chroma', on === true);
    schedulePaint();
  }

  if (api) {
    if (api.onDisplayVerse) api.onDisplayVerse(displayVerse);
    if (api.onClearOutput) api.onClearOutput(clearOutput);
    if (api.onClearLiveOutput) api.onClearLiveOutput(clearOutput);
    if (api.onStylesChanged) api.onStylesChanged((styles) => { stylesSeen = true; applyStyles(styles); });
    if (api.onToggleChroma) api.onToggleChroma(toggleChroma);
    if (api.getStyles) {
      api.getStyles().then((styles) => { if (!stylesSeen) applyStyles(styles); }).catch(() => {});
    }
    if (isNdiWindow && api.ndiPainted) api.ndiPainted();
    askWhatIsLive();
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') askWhatIsLive();
    });
  }

  window.Projection = {
    get lastPayload() { return lastPayload; },
    get isNdiWindow() { return isNdiWindow; },
  };
})();
