// The divider between the console's left column and the preview/live column.
// The width is a percentage of the workspace, kept in AppState.leftPanelWidthPercent.
(function () {
  'use strict';

  const DEFAULT_PERCENT = 58;
  const MIN_PERCENT = 28;
  const MAX_PERCENT = 85;
  const RIGHT_MIN_PX = 320;
  const DIVIDER_PX = 6;
  const KEY_STEP = 2;

  let current = DEFAULT_PERCENT;
  let bound = false;

  function shell() {
    return document.querySelector('.app-workspace') || document.querySelector('.app-shell');
  }

  function shellWidth() {
    const el = shell();
    if (!el) return 0;
    return el.getBoundingClientRect().width || 0;
  }

  // The widest the left column may be while the right column keeps its minimum width.
  function maxPercent() {
    const width = shellWidth();
    if (!(width > 0)) return MAX_PERCENT;
    const percent = ((width - RIGHT_MIN_PX - DIVIDER_PX) / width) * 100;
    return Math.min(MAX_PERCENT, Math.max(MIN_PERCENT, percent));
  }

  function applyLeftPanelWidth(percent) {
    const max = maxPercent();
    let value = Number(percent);
    if (!Number.isFinite(value)) value = DEFAULT_PERCENT;
    value = Math.min(max, Math.max(MIN_PERCENT, value));
    current = value;
    document.documentElement.style.setProperty('--left-panel-width', `${value}%`);
    const divider = document.getElementById('panel-resizer');
    if (divider) {
      divider.setAttribute('aria-valuenow', String(Math.round(value)));
      divider.setAttribute('aria-valuemin', String(MIN_PERCENT));
      divider.setAttribute('aria-valuemax', String(Math.round(max)));
    }
    return value;
  }

  function save(percent) {
    const state = window.AppState;
    if (state) state.leftPanelWidthPercent = percent;
    Promise.resolve(window.saveAppState()).catch((err) => console.error('Saving the panel width failed:', err));
  }

  function applyAndSave(percent) {
    save(applyLeftPanelWidth(percent));
  }

  function percentAtPointer(clientX) {
    const el = shell();
    if (!el) return DEFAULT_PERCENT;
    const rect = el.getBoundingClientRect();
    const usable = rect.width - DIVIDER_PX;
    if (!(usable > 0)) return DEFAULT_PERCENT;
    return ((clientX - rect.left) / usable) * 100;
  }

  function initPanelResizer(appState) {
    const state = appState || window.AppState || {};
    const stored = Number(state.leftPanelWidthPercent);
    // The clamped value is what the page shows; the document keeps its own value until the
    // operator moves the divider.
    const applied = applyLeftPanelWidth(Number.isFinite(stored) && state.leftPanelWidthPercent != null ? stored : DEFAULT_PERCENT);
    state.leftPanelWidthPercent = applied;

    const divider = document.getElementById('panel-resizer');
    if (!divider || bound) return;
    bound = true;

    let dragging = false;

    divider.addEventListener('mousedown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      dragging = true;
      divider.classList.add('is-dragging');
      document.body.classList.add('panel-resize-active');
    });

    document.addEventListener('mousemove', (event) => {
      if (!dragging) return;
      applyLeftPanelWidth(percentAtPointer(event.clientX));
    });

    document.addEventListener('mouseup', () => {
      if (!dragging) return;
      dragging = false;
      divider.classList.remove('is-dragging');
      document.body.classList.remove('panel-resize-active');
      applyAndSave(current);
    });

    divider.addEventListener('dblclick', (event) => {
      event.preventDefault();
      applyAndSave(DEFAULT_PERCENT);
    });

    divider.addEventListener('keydown', (event) => {
      let next = null;
      if (event.key === 'ArrowLeft') next = current - KEY_STEP;
      else if (event.key === 'ArrowRight') next = current + KEY_STEP;
      else if (event.key === 'Home') next = MIN_PERCENT;
      else if (event.key === 'End') next = maxPercent();
      if (next == null) return;
      event.preventDefault();
      applyAndSave(next);
    });

    window.addEventListener('resize', () => {
      applyLeftPanelWidth(window.AppState ? window.AppState.leftPanelWidthPercent : current);
    });
  }

  window.PanelResizer = { initPanelResizer, applyLeftPanelWidth };
})();
