// The Output pane of the Settings tab: the display the live window goes to, showing or hiding
// it, its size, the chroma key, network video and the background image.
(function (W) {
  'use strict';

  const { api, call, el, errorText, isObject, present, state, status, displayValue, readControl,
    showBackgroundImage, writeThrough } = W;

  let liveVisible = false;
  // The label of every display seen in this session: one unplugged is still called by its name.
  const knownLabels = new Map();

  function displayLabel(id) {
    if (!present(id) || id === '') return null;
    return knownLabels.get(String(id)) || null;
  }

  // Whether the display is connected now (listed in the box by the last reading of the displays).
  function displayConnected(id) {
    const box = el('display-select');
    if (!box || !present(id) || id === '' || id === 'virtual') return false;
    return Array.from(box.options).some((o) => o.value === String(id) && !o.dataset.missing);
  }

  function selectDisplay(value) {
    const box = el('display-select');
    if (!box) return;
    const wanted = value === null || value === undefined ? '' : String(value);
    const known = Array.from(box.options).some((o) => o.value === wanted);
    if (!known && wanted !== '') {
      // A display remembered from another session, or unplugged since, that is not connected
      // now: keep it chosen, so that writing the form through does not forget it, under the name
      // it had while it was connected.
      const option = document.createElement('option');
      option.value = wanted;
      option.textContent = `${displayLabel(wanted) || `Display ${wanted}`} (not connected)`;
      option.dataset.missing = '1';
      box.appendChild(option);
    }
    box.value = wanted;
  }

  async function loadDisplays(selectId) {
    const box = el('display-select');
    if (!box) return [];
    let displays = [];
    try {
      const reply = await api().getDisplays();
      displays = Array.isArray(reply) ? reply : [];
    } catch (err) {
      console.error('Listing the displays failed:', err);
    }
    const keep = arguments.length ? selectId : readControl({ kind: 'display' }, box);
    box.textContent = '';
    const add = (value, text) => {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = text;
      box.appendChild(option);
    };
    add('', 'None');
    add('virtual', 'Virtual output window (movable/resizable)');
    for (const d of displays) {
      if (!d || !present(d.id)) continue;
      const label = typeof d.label === 'string' && d.label ? d.label : (d.name || 'Display');
      knownLabels.set(String(d.id), label);
      add(String(d.id), label);
    }
    selectDisplay(displayValue(keep));
    displayBack(displays);
    return displays;
  }

  // The sentence under the show button, for what it could not do. One about a display that is
  // not connected (`display`, its id) goes once that display is back.
  let hintDisplay = null;

  function showLiveHint(text, display = null) {
    hintDisplay = text && present(display) && display !== 'virtual' ? String(display) : null;
    const hint = el('live-output-hint');
    if (!hint) return;
    hint.textContent = text || '';
    hint.hidden = !text;
  }

  // The display the hint is about is connected again: the hint goes, and a status line that still
  // says it is not connected says it is back.
  function displayBack(displays) {
    if (hintDisplay === null || !displays.some((d) => d && String(d.id) === hintDisplay)) return;
    const hint = el('live-output-hint');
    const said = hint && !hint.hidden ? hint.textContent : '';
    const name = displayLabel(hintDisplay) || 'The chosen display';
    showLiveHint('');
    const bar = el('status-bar');
    if (said && bar && bar.textContent === said) {
      status(liveVisible ? `${name} is connected again: live output is projecting.`
        : `${name} is connected again. Show live output to project on it.`);
    }
  }

  function outputShown(s) {
    return Boolean(s && (s.projecting || s.previewing || s.visible));
  }

  function liveButtonText(s) {
    if (s && s.projecting) return 'Hide live output';
    if (s && s.virtual) return 'Hide virtual output';
    if (s && s.previewing) return 'Hide preview';
    return 'Show live output';
  }

  function updateLiveOutputButton(liveState) {
    if (isObject(liveState)) liveVisible = outputShown(liveState);
    // Live shown: nothing it could not do a moment ago still holds.
    if (isObject(liveState) && liveState.projecting) {
      showLiveHint('');
      // The window manager laid it over its display only after the answer to Show had come: the
      // status line that said it was not projecting follows.
      const bar = el('status-bar');
      if (bar && bar.textContent === targetSentence({ ...liveState, projecting: false })) status(targetSentence(liveState));
    }
    const button = el('toggle-live-btn');
    if (!button) return;
    button.textContent = liveButtonText(isObject(liveState) ? liveState : null);
    button.classList.toggle('is-live', liveVisible);
    button.setAttribute('aria-pressed', liveVisible ? 'true' : 'false');
  }

  async function syncLiveOutputButton() {
    try {
      updateLiveOutputButton(await api().getLiveOutputState());
    } catch (err) {
      console.error('Reading the live output state failed:', err);
    }
  }

  // Makes the request; when live output would take the display the console is on, the operator
  // is asked first, and without a yes nothing moves (`request(true)` is the request that may move
  // the console). Answers the last reply ({declined: true} added when the operator said no).
  async function askingToMoveConsole(request) {
    let reply = await request(false);
    if (isObject(reply) && reply.ok === false && typeof reply.confirm === 'string' && reply.confirm) {
      const ask = window.appConfirm;
      const yes = await ask(reply.confirm, { ok: 'Move live output and the console', danger: true });
      if (!yes) return { ...reply, declined: true };
      reply = await request(true);
    }
    return reply;
  }

  function chooseDisplay(target) {
    return askingToMoveConsole((mayMove) => (mayMove ? api().setLiveDisplay(target, true) : api().setLiveDisplay(target)));
  }

  function targetSentence(reply) {
    const id = isObject(reply) ? reply.displayId : null;
    if (!present(id)) return 'Output target: None. Live output is off.';
    if (id === 'virtual') return reply.virtual ? 'Output target: the virtual output window, shown.' : 'Output target: the virtual output window.';
    const name = displayLabel(id) || 'the chosen display';
    return reply.projecting ? `Output target: ${name}. Live output is projecting there.`
      : `Output target: ${name}. Show live output to project on it.`;
  }

  async function onDisplayChange() {
    const box = el('display-select');
    if (!box) return;
    const target = readControl({ kind: 'display' }, box);
    let reply;
    try {
      reply = await chooseDisplay(target);
    } catch (err) {
      status(errorText(err, 'The output target could not be changed.'));
      return;
    }
    showLiveHint('');
    if (reply && reply.declined) status('Output target not changed: the console stays where it is.');
    else if (reply && reply.ok === false && reply.error) status(reply.error);
    else if (reply && reply.ok && typeof reply.notSaved === 'string' && reply.notSaved) {
      // Chosen for this session only: the settings refused to keep it.
      status(`${targetSentence(reply)} ${reply.notSaved} The choice holds until the app closes.`);
    } else if (reply && reply.ok) status(targetSentence(reply));
    if (isObject(reply)) {
      updateLiveOutputButton(reply);
      if (isObject(reply.styles)) state().styles = reply.styles;
    }
    // A display that is not connected, or a move not confirmed, leaves the previous target in
    // place: show that one.
    if (reply && reply.ok === false) selectDisplay(displayValue(reply.displayId));
    writeThrough();
  }

  async function onToggleLive() {
    const box = el('display-select');
    if (!liveVisible && box && box.value === '') {
      status('Select an output target first, or choose Virtual output window.');
      return;
    }
    const wish = !liveVisible;
    liveVisible = wish;
    let reply;
    try {
      reply = await askingToMoveConsole((mayMove) => (mayMove ? api().toggleLiveWindow(wish, true)
        : api().toggleLiveWindow(wish)));
    } catch (err) {
      reply = { ok: false, error: errorText(err, 'The live output could not be changed.') };
    }
    if (reply && reply.ok) {
      showLiveHint('');
      updateLiveOutputButton(reply);
      status(targetSentence(reply));
      return;
    }
    liveVisible = false;
    updateLiveOutputButton(isObject(reply) && 'visible' in reply ? reply : null);
    if (reply && reply.declined) {
      status('Live output not shown: the console stays where it is.');
    } else if (reply && reply.error) {
      status(reply.error);
      showLiveHint(reply.error, reply.displayId);
    }
  }

  async function onApplyDimensions() {
    const width = el('output-width');
    const height = el('output-height');
    if (!width || !height) return;
    try {
      const reply = await api().resizeLiveOutput(Number(width.value) || 0, Number(height.value) || 0);
      if (reply && isObject(reply.styles)) state().styles = reply.styles;
      call('Profiles', 'updateCurrentSessionSummary');
    } catch (err) {
      status(errorText(err, 'The output size could not be changed.'));
    }
  }

  function onChromaChange() {
    const box = el('chroma-toggle');
    if (!box) return;
    api().toggleChroma(box.checked);
    writeThrough();
  }

  async function onNdiChange() {
    const box = el('ndi-toggle');
    if (!box) return;
    let reply;
    try {
      reply = await api().toggleNdi(box.checked);
    } catch (err) {
      // Without the runtime the back end refuses the start; show it like a refused reply.
      reply = { ok: false, error: errorText(err, '') };
    }
    if (reply && reply.ok === false) {
      box.checked = false;
      status(reply.error || 'NDI failed');
    } else if (reply && reply.sourceName) {
      status(`NDI streaming Live Output as ${reply.sourceName}`);
    }
    await updateNdiStatus();
    writeThrough();
  }

  function ndiLine(s) {
    if (!s || !s.available) {
      return s && s.loadError ? `NDI: unavailable (${s.loadError})` : 'NDI: unavailable (use chroma key)';
    }
    if (s.active && s.sourceName) return `NDI: Live Output → ${s.sourceName}`;
    if (s.active) return 'NDI: streaming Live Output';
    return 'NDI: available (streams Live Output)';
  }

  async function updateNdiStatus() {
    let s = null;
    try {
      s = await api().getNdiStatus();
    } catch (err) {
      s = { available: false, loadError: errorText(err, '') };
    }
    const line = el('ndi-status');
    if (line) line.textContent = ndiLine(s);
    const box = el('ndi-toggle');
    if (box) box.disabled = !(s && s.available);
    return s;
  }

  // ---------------------------------------------------------------- background image

  async function onPickBackground() {
    let reply;
    try {
      reply = await api().pickBackgroundImage();
    } catch (err) {
      status(errorText(err, 'The image could not be used.'));
      return;
    }
    if (!reply || !reply.ok) return;
    setImagePath(reply.path);
  }

  function setImagePath(path) {
    const styles = isObject(state().styles) ? state().styles : (state().styles = {});
    if (!isObject(styles.background)) styles.background = {};
    styles.background.imagePath = typeof path === 'string' ? path : '';
    showBackgroundImage(styles.background.imagePath);
    writeThrough();
  }

  Object.assign(W, { selectDisplay, loadDisplays, displayLabel, displayConnected, chooseDisplay, updateLiveOutputButton,
    syncLiveOutputButton, onDisplayChange, onToggleLive, onApplyDimensions, onChromaChange, onNdiChange, updateNdiStatus,
    onPickBackground, setImagePath });
})(window.Settings.parts);
