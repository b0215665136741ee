// The console theme picker of the Settings tab: the themes to choose from, the marked theme,
// and the `ui` section a theme or the operator's own colours give.
(function (W) {
  'use strict';

  const { el, mod, normalizeHex, present, STYLE_CONTROLS, showRangeValue } = W;
  const writeThrough = (...args) => W.writeThrough(...args);

  const themes = () => mod('AppThemes');
  let markedTheme = 'sanctuary';
  let fillingTheme = false;

  function themeDescription(id) {
    if (id === 'custom') return 'Custom colours — adjust the fields below';
    const t = themes();
    return t ? t.getTheme(id).tagline : '';
  }

  function markTheme(id) {
    markedTheme = id;
    const picker = el('ui-theme-picker');
    if (picker) {
      picker.querySelectorAll('.ui-theme-option').forEach((button) => {
        const active = button.dataset.themeId === id;
        button.classList.toggle('is-active', active);
        button.setAttribute('aria-checked', active ? 'true' : 'false');
      });
    }
    const line = el('ui-theme-description');
    if (line) line.textContent = themeDescription(id);
  }

  function drawThemePicker() {
    const picker = el('ui-theme-picker');
    const t = themes();
    if (!picker || !t) return;
    picker.textContent = '';
    const option = (id, name, tooltip, swatches) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'ui-theme-option';
      button.dataset.themeId = id;
      button.setAttribute('role', 'radio');
      button.setAttribute('aria-checked', 'false');
      button.title = tooltip;
      const dots = document.createElement('span');
      dots.className = 'ui-theme-swatches';
      for (const colour of swatches) {
        const dot = document.createElement('span');
        dot.className = 'ui-theme-swatch';
        dot.style.background = colour;
        dots.appendChild(dot);
      }
      const label = document.createElement('span');
      label.className = 'ui-theme-name';
      label.textContent = name;
      button.append(dots, label);
      picker.appendChild(button);
    };
    for (const theme of t.getThemeList()) option(theme.id, theme.name, theme.tagline, theme.swatches);
    option('custom', 'Custom', 'Your own colour adjustments', []);
    markTheme(markedTheme);
  }

  function chooseTheme(id) {
    const t = themes();
    if (id === 'custom' || !t) {
      markTheme('custom');
      return;
    }
    const ui = t.themeUiForApply(id);
    fillingTheme = true;
    try {
      const fill = [['ui-panel-bg', 'panelBg'], ['ui-card-bg', 'cardBg'], ['ui-surface-bg', 'surfaceBg'],
        ['ui-accent', 'accent'], ['ui-list-highlight-bg', 'listHighlightBg']];
      for (const [id2, key] of fill) {
        const element = el(id2);
        if (element) element.value = normalizeHex(ui[key]);
        const alpha = el(`${id2}-alpha`);
        if (alpha) {
          alpha.value = '100';
          showRangeValue(STYLE_CONTROLS.find((c) => c.id === `${id2}-alpha`) || {}, alpha);
        }
      }
    } finally {
      fillingTheme = false;
    }
    markTheme(id);
    writeThrough();
  }

  // The `ui` section to send (see the theme rules): a marked theme gives its whole `ui`; custom
  // colours give the current `ui` with the form laid over it, which turns back into a theme
  // when it matches one on every theme colour. The form's own values always win.
  function uiFromForm(current, formUi) {
    const t = themes();
    let ui;
    if (t && markedTheme !== 'custom') {
      ui = t.themeUiForApply(markedTheme);
    } else {
      ui = { ...current, ...formUi };
      const match = t ? t.detectThemeId({ ...ui, themeId: undefined }) : 'custom';
      if (match !== 'custom') {
        ui = t.themeUiForApply(match);
      } else {
        ui.themeId = 'custom';
        ui.accent = normalizeHex(ui.accent);
        for (const key of ['accentGradientMid', 'accentGradientEnd', 'accentMuted']) {
          ui[key] = present(current[key]) ? current[key] : ui.accent;
        }
      }
    }
    return { ...ui, ...formUi };
  }

  Object.assign(W, { themes, isFillingTheme: () => fillingTheme, markTheme, drawThemePicker, chooseTheme,
    uiFromForm });
})(window.Settings.parts);
