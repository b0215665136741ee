// Colour helpers shared by the renderer, the console theme and the Settings tab. Every function
// turns what it cannot read into black rather than throwing, so a bad stored colour never
// breaks a drawing.
(function () {
  'use strict';

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  // "#rrggbb" from a "#..." text (its first seven characters) or an rgb()/rgba() form.
  function normalizeHex(color) {
    if (color === null || color === undefined) return '#000000';
    const text = String(color).trim();
    if (text.startsWith('#')) return text.length >= 7 ? text.slice(0, 7) : '#000000';
    const rgb = /rgba?\(\s*([+-]?\d*\.?\d+)\s*,\s*([+-]?\d*\.?\d+)\s*,\s*([+-]?\d*\.?\d+)/i.exec(text);
    if (rgb) {
      const hex = [rgb[1], rgb[2], rgb[3]].map((n) => {
        const value = clamp(Math.round(Number(n)), 0, 255);
        return value.toString(16).padStart(2, '0');
      });
      return `#${hex.join('')}`.toLowerCase();
    }
    return '#000000';
  }

  function hexToRgb(color) {
    const hex = normalizeHex(color);
    const part = (i) => {
      const value = parseInt(hex.slice(i, i + 2), 16);
      return Number.isFinite(value) ? value : 0;
    };
    return { r: part(1), g: part(3), b: part(5) };
  }

  function hexToRgbString(color) {
    const { r, g, b } = hexToRgb(color);
    return `${r}, ${g}, ${b}`;
  }

  // rgba(r, g, b, a) with the alpha given in per cent (100 when missing or unreadable).
  function resolveColor(color, alphaPercent) {
    const { r, g, b } = hexToRgb(color);
    let alpha = alphaPercent === null || alphaPercent === undefined || alphaPercent === ''
      ? 100 : Number(alphaPercent);
    if (!Number.isFinite(alpha)) alpha = 100;
    return `rgba(${r}, ${g}, ${b}, ${clamp(alpha, 0, 100) / 100})`;
  }

  window.ColorUtils = { normalizeHex, resolveColor, hexToRgb, hexToRgbString };
})();
