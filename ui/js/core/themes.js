// The console's six built-in colour themes. A theme is a whole `ui` section of the styles
// document; a stored `ui` is recognised as a theme when its fourteen theme colours match.
(function () {
  'use strict';

  // The keys compared when recognising a theme, in this order.
  const THEME_COLOR_KEYS = [
    'surfaceBg', 'panelBg', 'cardBg', 'accent', 'listHighlightBg', 'border', 'cardHover', 'text',
    'textMuted', 'inputBg', 'previewBg', 'accentGradientMid', 'accentGradientEnd', 'accentMuted',
  ];

  // Values every theme shares.
  const SHARED = {
    panelBgAlpha: 100,
    cardBgAlpha: 100,
    surfaceBgAlpha: 100,
    accentAlpha: 100,
    listHighlightBgAlpha: 100,
    searchHighlightBgAlpha: 100,
    listHighlightText: '#ffffff',
    searchHighlightBg: '#fde047',
    searchHighlightText: '#1e293b',
    animateHighlightedText: false,
    animateHighlightedTextLineByLine: false,
    showLayoutGuides: false,
  };

  function theme(id, name, tagline, colors) {
    const [surfaceBg, panelBg, cardBg, accent, border, cardHover, text, textMuted, previewBg,
      accentGradientMid, accentGradientEnd, accentMuted] = colors;
    return {
      id,
      name,
      tagline,
      swatches: [surfaceBg, panelBg, accent],
      ui: {
        themeId: id,
        surfaceBg,
        panelBg,
        cardBg,
        accent,
        listHighlightBg: accent,
        border,
        cardHover,
        text,
        textMuted,
        inputBg: panelBg,
        previewBg,
        accentGradientMid,
        accentGradientEnd,
        accentMuted,
        ...SHARED,
      },
    };
  }

  //            surface    panel      card       accent     border     hover      text       muted      preview    mid        end        muted accent
  const THEMES = [
    theme('sanctuary', 'Sanctuary', 'Warm gold on deep slate',
      ['#0f1419', '#1a2332', '#2a3548', '#c9a227', '#3d4a5c', '#354560', '#f1f5f9', '#94a3b8', '#0a0a0a', '#e8c547', '#f0d875', '#e8d48a']),
    theme('harbor', 'Harbor', 'Teal broadcast studio',
      ['#0c1929', '#152238', '#1e3348', '#0d9488', '#2d4a63', '#264058', '#e8f4f8', '#8ba3b8', '#060d14', '#14b8a6', '#5eead4', '#7dd3c7']),
    theme('ember', 'Ember', 'Coral and amber warmth',
      ['#14100e', '#241c18', '#352a24', '#e07a4a', '#4a3d35', '#453830', '#faf0e8', '#b8a090', '#0a0806', '#f59e0b', '#fcd34d', '#f0b88a']),
    theme('forest', 'Forest', 'Deep green and emerald',
      ['#0a1410', '#142820', '#1e3830', '#059669', '#2d4a40', '#284840', '#e8f5ef', '#8faf9f', '#050a08', '#10b981', '#6ee7b7', '#86d9b8']),
    theme('midnight', 'Midnight', 'Steel blue cinematic dark',
      ['#080c14', '#121a28', '#1c2838', '#5b8cba', '#2e3d52', '#283448', '#e8eef5', '#8a9bb0', '#040608', '#7eb0dc', '#a8d4f5', '#9ec5e8']),
    theme('copper', 'Copper', 'Bronze and brass classic',
      ['#120e0a', '#221a14', '#322820', '#b87333', '#4a3c30', '#403428', '#f5ebe0', '#b0a090', '#080604', '#cd7f32', '#daa520', '#d4a574']),
  ];

  const DEFAULT_THEME_ID = 'sanctuary';

  const copy = (value) => JSON.parse(JSON.stringify(value));

  function getThemeList() {
    return THEMES.map(copy);
  }

  function findTheme(id) {
    return THEMES.find((t) => t.id === id) || null;
  }

  function getTheme(id) {
    return copy(findTheme(id) || findTheme(DEFAULT_THEME_ID));
  }

  function getDefaultThemeId() {
    return DEFAULT_THEME_ID;
  }

  function colorText(value) {
    return value === undefined || value === null ? '' : String(value).toLowerCase();
  }

  function matches(ui, t) {
    return THEME_COLOR_KEYS.every((key) => colorText(ui[key]) === colorText(t.ui[key]));
  }

  // The theme a `ui` section shows: its own themeId when it still matches, else the first theme
  // it matches, else "custom". No `ui` at all is the default theme.
  function detectThemeId(ui) {
    if (!ui || typeof ui !== 'object') return DEFAULT_THEME_ID;
    const named = findTheme(ui.themeId);
    if (named && matches(ui, named)) return named.id;
    const first = THEMES.find((t) => matches(ui, t));
    return first ? first.id : 'custom';
  }

  function themeUiForApply(id) {
    return getTheme(id).ui;
  }

  window.AppThemes = {
    THEME_COLOR_KEYS: THEME_COLOR_KEYS.slice(),
    getThemeList,
    getTheme,
    getDefaultThemeId,
    detectThemeId,
    themeUiForApply,
  };
})();
