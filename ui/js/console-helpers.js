// Small helpers that several console screens share: the time label of list entries (history,
// topic searches) and the clearing of the preview and live panes.
(function () {
  'use strict';

  // Formatters are costly to build; lists of hundreds of entries reuse these.
  const TIME_FORMAT = new Intl.DateTimeFormat([], { hour: '2-digit', minute: '2-digit' });
  const DAY_FORMAT = new Intl.DateTimeFormat([], { month: 'short', day: 'numeric' });

  // The time of day for today's entries, else the day and the time.
  function formatTime(ts) {
    const date = new Date(Number(ts) || 0);
    const time = TIME_FORMAT.format(date);
    if (date.toDateString() === new Date().toDateString()) return time;
    return `${DAY_FORMAT.format(date)}, ${time}`;
  }

  // Empties a preview or live pane with the renderer (with its transition unless `instant`), or
  // by hand when the renderer is missing or fails, leaving the placeholder text.
  function clearPane(refId, textId, placeholder, instant, styles) {
    const ref = document.getElementById(refId);
    const text = document.getElementById(textId);
    if (!ref && !text) return;
    const renderer = window.Renderer && typeof window.Renderer === 'object' ? window.Renderer : null;
    const member = instant ? 'clearVerseInstant' : 'clearVerse';
    if (renderer && typeof renderer[member] === 'function') {
      try {
        const done = renderer[member](ref, text, styles, undefined, { textPlaceholder: placeholder });
        if (done && typeof done.catch === 'function') done.catch((err) => console.error('Clearing the pane failed:', err));
        return;
      } catch (err) {
        console.error('Clearing the pane failed:', err);
      }
    }
    if (ref) ref.textContent = '';
    if (text) {
      text.textContent = '';
      const span = document.createElement('span');
      span.className = 'placeholder-text';
      span.textContent = placeholder;
      text.appendChild(span);
    }
  }

  window.ConsoleHelpers = { formatTime, clearPane };
})();
