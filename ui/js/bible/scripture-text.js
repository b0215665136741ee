// Verse text markup: the words of Jesus sit between U+001E and U+001F. Older Bible files use
// the private-use pair U+E000 / U+E001, which is read as the same thing.
(function () {
  'use strict';

  const JESUS_START = '\u001E';
  const JESUS_END = '\u001F';
  const JESUS_START_LEGACY = '\uE000';
  const JESUS_END_LEGACY = '\uE001';

  const LEGACY_PAIR = /\uE000([^\uE000\uE001]*)\uE001/g;
  const PAIR = /\u001E([^\u001E\u001F]*)\u001F/g;
  const ANY_MARKER = /[\u001E\u001F\uE000\uE001]/;
  const ALL_MARKERS = /[\u001E\u001F\uE000\uE001]/g;

  function escapeHtml(text) {
    return String(text)
      .replace(/&/g, '&amp;')
      .replace(/"/g, '&quot;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;');
  }

  function asText(text) {
    return text === null || text === undefined ? '' : String(text);
  }

  function toCurrentPairs(text) {
    return asText(text).replace(LEGACY_PAIR, `${JESUS_START}$1${JESUS_END}`);
  }

  // HTML of a verse: escaped text, the words of Jesus in a span when the style enables them,
  // otherwise with their markers dropped. Unpaired markers are left as they are.
  function formatScriptureHtml(text, scriptureStyle, escape) {
    const esc = typeof escape === 'function' ? escape : escapeHtml;
    const source = toCurrentPairs(text);
    if (!source) return '';
    if (!ANY_MARKER.test(source)) return esc(source);
    const enabled = !!(scriptureStyle && scriptureStyle.jesusWordsEnabled === true);
    let html = '';
    let last = 0;
    for (const match of source.matchAll(PAIR)) {
      html += esc(source.slice(last, match.index));
      const inner = esc(match[1]);
      html += enabled ? `<span class="jesus-words">${inner}</span>` : inner;
      last = match.index + match[0].length;
    }
    return html + esc(source.slice(last));
  }

  function plainScriptureText(text) {
    return toCurrentPairs(text).replace(PAIR, '$1');
  }

  function stripJesusMarkerChars(text) {
    return asText(text).replace(ALL_MARKERS, '');
  }

  window.ScriptureText = {
    JESUS_START, JESUS_END, JESUS_START_LEGACY, JESUS_END_LEGACY,
    plainScriptureText, stripJesusMarkerChars, formatScriptureHtml, escapeHtml,
  };
})();
