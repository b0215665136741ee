// Start of the Settings tab: binding its controls, the first fill of the form, and the members
// of window.Settings. Loaded last.
(function (W) {
  'use strict';

  const { call, el, isObject, state, CUSTOM_MARKING_IDS, STYLE_CONTROLS, loadSystemFonts, sectionOf,
    showRangeValue, syncDependentControls, chooseTheme, drawThemePicker, isFillingTheme, markTheme,
    applyStylesFromForm, populateStyleForm, stylesFromForm, writeStyles, writeThrough, loadDisplays,
    displayLabel, displayConnected, chooseDisplay, onApplyDimensions, onChromaChange, onDisplayChange, onNdiChange,
    onPickBackground, onToggleLive, setImagePath, syncLiveOutputButton, updateLiveOutputButton,
    updateNdiStatus, bindStateSwitches, copyStoredState, syncStateSwitches, onAiPaneKey,
    refreshLlmHealthStatus, refreshSttHealthStatus, setEngineDetailsShown, showAiSystemAdvanced } = W;

  let bound = false;

  function bindStyleControls() {
    for (const field of STYLE_CONTROLS) {
      const element = el(field.id);
      if (!element || field.kind === 'display' || field.id === 'chroma-toggle' || field.id === 'ndi-toggle') continue;
      const onEdit = () => {
        if (field.kind === 'range') showRangeValue(field, element);
        if (CUSTOM_MARKING_IDS.has(field.id) && !isFillingTheme()) markTheme('custom');
        syncDependentControls();
        writeThrough();
      };
      element.addEventListener('change', onEdit);
      if (field.kind === 'range' || field.kind === 'color' || field.kind === 'number') {
        element.addEventListener('input', onEdit);
      }
    }
  }

  function bindEvents() {
    if (bound) return;
    bound = true;
    bindStyleControls();
    bindStateSwitches();
    const on = (id, event, handler) => {
      const element = el(id);
      if (element) element.addEventListener(event, handler);
    };
    on('display-select', 'change', () => { onDisplayChange(); });
    on('toggle-live-btn', 'click', () => { onToggleLive(); });
    on('apply-output-size-btn', 'click', () => { onApplyDimensions(); });
    on('chroma-toggle', 'change', onChromaChange);
    on('ndi-toggle', 'change', () => { onNdiChange(); });
    on('bg-image-pick-btn', 'click', () => { onPickBackground(); });
    on('bg-image-remove-btn', 'click', () => setImagePath(''));
    on('ui-theme-picker', 'click', (event) => {
      const button = event.target.closest('.ui-theme-option');
      if (button) chooseTheme(button.dataset.themeId);
    });
    const aiTab = document.querySelector('#settings-tabs [data-bs-target="#settings-ai-system"]');
    if (aiTab) aiTab.addEventListener('shown.bs.tab', () => setEngineDetailsShown(true));
    document.addEventListener('keydown', onAiPaneKey, true);
    // The AI model failed to load, or loaded after a failure: the engine state follows at once.
    const bridge = window.api;
    if (bridge && typeof bridge.onModelStateChanged === 'function') {
      bridge.onModelStateChanged((change) => {
        if (change && change.kind === 'llm') refreshLlmHealthStatus().catch((err) => console.error('LLM check failed:', err));
      });
    }
  }

  async function initSettings(appState, styles, options) {
    const bootstrap = Boolean(options && options.bootstrap);
    copyStoredState(appState);
    const stylesDoc = isObject(styles) ? styles : (state().styles || {});
    await loadSystemFonts();
    drawThemePicker();
    populateStyleForm(stylesDoc, { force: true });
    syncStateSwitches();
    call('AudioInput', 'syncAudioInputSelect');
    call('Renderer', 'applyUiTheme', sectionOf(stylesDoc, 'ui'));
    if (!bootstrap) {
      refreshSttHealthStatus().catch((err) => console.error('STT check failed:', err));
      refreshLlmHealthStatus().catch((err) => console.error('LLM check failed:', err));
    }
    await loadDisplays(sectionOf(stylesDoc, 'output').displayId);
    await syncLiveOutputButton();
    await updateNdiStatus();
    bindEvents();
    const chips = el('app-taskbar-ai-status');
    if (chips) chips.hidden = true;
    window.dispatchEvent(new Event('app-settings-ready'));
  }

  // The module object replaces the one that carried the parts' table.
  window.Settings = {
    initSettings,
    populateStyleForm,
    applyStylesFromForm,
    stylesFromForm,
    writeStyles,
    loadDisplays,
    displayLabel,
    displayConnected,
    chooseDisplay,
    syncLiveOutputButton,
    updateLiveOutputButton,
    updateNdiStatus,
    refreshSttHealthStatus,
    refreshLlmHealthStatus,
    showAiSystemAdvanced,
  };
})(window.Settings.parts);
