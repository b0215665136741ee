// Small helpers that several console screens share: reaching another screen's module, the
// status line, plain value checks, the time label of list entries (history, topic searches) and
// the clearing of the preview and live panes.
(function () {
  'use strict';

  // Another screen's module object, or null while it is missing (screens load in any order and
  // a page test may leave some out).
  function mod(name) {
    const value = window[name];
    return value && typeof value === 'object' ? value : null;
  }

  // Calls a member of another screen's module when it is there; what it throws or rejects with
  // reaches the caller.
  function invoke(moduleName, member, ...args) {
    const m = mod(moduleName);
    if (!m || typeof m[member] !== 'function') return undefined;
    return m[member](...args);
  }

  // The same, for calls whose failure must not stop the caller: it is written to the console.
  function call(moduleName, member, ...args) {
    const m = mod(moduleName);
    if (!m || typeof m[member] !== 'function') return undefined;
    try {
      return m[member](...args);
    } catch (err) {
      console.error(`${moduleName}.${member} failed:`, err);
      return undefined;
    }
  }

  function status(text) {
    window.setStatus(text);
  }

  const present = (value) => value !== undefined && value !== null;
  const isObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  // A parser's own report (the page's JSON.parse, the back end's JSON library) says nothing an
  // operator can act on; the caller's sentence is shown instead.
  const PARSER_TEXT = /^\[json\.exception|^(SyntaxError: )?(JSON\.parse|Unexpected (token|end of JSON)|Expected .* in JSON)/i;

  // The reason a call failed in the operator's words, or `fallback` when it gave none.
  function errorText(err, fallback) {
    if (err && err.name === 'SyntaxError') return fallback;
    let text = '';
    if (err && typeof err.message === 'string') text = err.message;
    else if (typeof err === 'string') text = err;
    return text && !PARSER_TEXT.test(text) ? text : fallback;
  }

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

  window.ConsoleHelpers = { mod, invoke, call, status, present, isObject, copy, errorText, formatTime, clearPane };
})();
