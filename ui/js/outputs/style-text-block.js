// Places and styles one text block (the reference line or the verse text) from its section of
// the styles document. Boxes are per cent of the frame; font sizes are CSS pixels times the
// frame's font scale, so a console pane shows a shrunken copy of the output.
(function () {
  'use strict';

  const MIN_FONT_PX = 8;
  // What a block is drawn with where its key is missing (the settings schema's text-block
  // fallbacks, the same for the reference and the verse text).
  const FALLBACK = window.SettingsSchema.textBlockFallbacks;

  function isUnset(value) {
    return value === null || value === undefined;
  }

  // A number from the block, or the fallback when the key is absent, null or not a number.
  function num(value, fallback) {
    if (isUnset(value) || value === '') return fallback;
    const n = Number(value);
    return Number.isFinite(n) ? n : fallback;
  }

  // Keys whose empty text or 0 also means "use the fallback".
  function orFallback(value, fallback) {
    return isUnset(value) || value === '' || value === 0 ? fallback : value;
  }

  // A family the machine lacks ("Georgia" on most Linux systems) would otherwise fall back to
  // the browser's sans-serif default; a serif keeps the look the styles were made for.
  const GENERIC_FAMILIES = /(^|,)\s*(serif|sans-serif|monospace|cursive|fantasy|system-ui|ui-serif|ui-sans-serif|ui-monospace|ui-rounded|math|emoji|fangsong)\s*$/i;
  function withGenericFamily(family) {
    return GENERIC_FAMILIES.test(family) ? family : `${family}, serif`;
  }

  function colors() {
    return window.ColorUtils;
  }

  function startFontPx(block, fontScale) {
    const size = Number(orFallback(block.fontSize, FALLBACK.fontSize));
    const scale = Number.isFinite(Number(fontScale)) ? Number(fontScale) : 1;
    return Math.max(MIN_FONT_PX, (Number.isFinite(size) ? size : FALLBACK.fontSize) * scale);
  }

  function overflows(element) {
    return element.scrollHeight - element.clientHeight > 1 || element.scrollWidth - element.clientWidth > 1;
  }

  // Shrinks the font 1 px at a time until the text fits its box (never below 8 px).
  function fitTextToBox(element, block, fontScale) {
    if (!element || !block || block.fitToBox !== true) return;
    if (!(element.textContent || '').trim()) return;
    if (!(element.clientWidth > 0 && element.clientHeight > 0)) return;
    let size = startFontPx(block, fontScale);
    element.style.fontSize = `${size}px`;
    while (overflows(element) && size > MIN_FONT_PX) {
      size = Math.max(MIN_FONT_PX, size - 1);
      element.style.fontSize = `${size}px`;
    }
  }

  function applyTextBlockStyles(element, block, fontScale) {
    if (!element || !block) return;
    const s = element.style;
    const scale = isUnset(fontScale) ? 1 : fontScale;

    s.position = 'absolute';
    s.overflow = 'hidden';
    s.margin = '0';
    s.padding = '0';
    s.boxSizing = 'border-box';
    const width = num(block.widthPercent, FALLBACK.widthPercent);
    const height = num(block.heightPercent, FALLBACK.heightPercent);
    s.top = `${num(block.topPercent, FALLBACK.topPercent)}%`;
    s.left = `${num(block.leftPercent, FALLBACK.leftPercent)}%`;
    s.width = `${width}%`;
    s.maxWidth = `${width}%`;
    s.height = `${height}%`;
    s.maxHeight = `${height}%`;
    s.transform = 'translateX(-50%)';

    s.fontFamily = withGenericFamily(String(orFallback(block.fontFamily, FALLBACK.fontFamily)));
    s.fontSize = `${startFontPx(block, scale)}px`;
    s.fontWeight = String(isUnset(block.fontWeight) ? FALLBACK.fontWeight : block.fontWeight);
    s.color = colors().resolveColor(block.color, num(block.colorAlpha, FALLBACK.colorAlpha));
    s.textAlign = String(orFallback(block.textAlign, FALLBACK.textAlign));
    if (!isUnset(block.lineHeight) && block.lineHeight !== 0 && block.lineHeight !== '') {
      s.lineHeight = String(block.lineHeight);
    } else {
      s.lineHeight = '';
    }

    if (block.shadowEnabled === true) {
      const color = colors().resolveColor(orFallback(block.shadowColor, FALLBACK.shadowColor), num(block.shadowColorAlpha, FALLBACK.shadowColorAlpha));
      s.textShadow = `${num(block.shadowOffsetX, FALLBACK.shadowOffsetX)}px ${num(block.shadowOffsetY, FALLBACK.shadowOffsetY)}px ${num(block.shadowBlur, FALLBACK.shadowBlur)}px ${color}`;
    } else {
      s.textShadow = 'none';
    }

    const outline = num(block.outlineWidth, FALLBACK.outlineWidth);
    if (block.outlineEnabled === true && outline > 0) {
      const color = colors().resolveColor(orFallback(block.outlineColor, FALLBACK.outlineColor), num(block.outlineColorAlpha, FALLBACK.outlineColorAlpha));
      s.setProperty('-webkit-text-stroke', `${outline}px ${color}`);
      s.setProperty('paint-order', 'stroke fill');
    } else {
      s.setProperty('-webkit-text-stroke', '0px transparent');
      s.removeProperty('paint-order');
    }

    fitTextToBox(element, block, scale);
  }

  window.StyleTextBlock = { applyTextBlockStyles, fitTextToBox };
})();
