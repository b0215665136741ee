// Scripture history: every verse previewed or sent live, newest first, in the Scriptures card's
// "History" tab. Saved whole in the application state after every change.
(function () {
  'use strict';

  const MAX_ENTRIES = 250;
  const CLICK_DELAY_MS = 250;
  const SNIPPET_CHARS = 90;
  const EMPTY_TEXT = 'No scriptures opened yet. Verses you preview or send live will appear here.';

  let list = [];
  let bound = false;
  let pendingClick = null;

  const state = () => window.AppState || {};
  const el = (id) => document.getElementById(id);

  function status(text) {
    window.setStatus(text);
  }

  function toNumber(value) {
    const n = Number(value);
    return Number.isFinite(n) ? n : 0;
  }

  // Goes with the position of the same step, in one write; a refusal is told by the saver.
  function save() {
    if (typeof window.saveAppState !== 'function') return;
    publish();
    Promise.resolve(window.saveAppState(['history'])).catch((err) => console.error('Saving history failed:', err));
  }

  function publish() {
    state().history = list;
  }

  function sameVerse(a, b) {
    return a.translationId === b.translationId && a.bookId === b.bookId
      && toNumber(a.chapter) === toNumber(b.chapter) && toNumber(a.verse) === toNumber(b.verse);
  }

  function record(payload, kind) {
    if (!payload || typeof payload !== 'object' || !payload.reference) return;
    const entryKind = kind === 'live' ? 'live' : 'preview';
    const entry = {
      translationId: payload.translationId,
      translationShortName: payload.translationShortName || payload.translationId,
      bookId: payload.bookId,
      bookName: payload.bookName,
      chapter: payload.chapter,
      verse: payload.verse,
      reference: payload.reference,
      text: payload.text || '',
      ts: Date.now(),
      kind: entryKind,
    };
    const newest = list[0];
    if (newest && sameVerse(newest, entry)) {
      newest.ts = entry.ts;
      // Once a verse was live it stays marked live.
      if (entryKind === 'live') newest.kind = 'live';
    } else {
      list.unshift(entry);
      if (list.length > MAX_ENTRIES) list.length = MAX_ENTRIES;
    }
    publish();
    save();
    render();
  }

  const formatTime = (ts) => window.ConsoleHelpers.formatTime(ts);


  function snippet(text) {
    const raw = String(text || '');
    const cut = raw.slice(0, SNIPPET_CHARS).trim();
    const withEllipsis = raw.length > SNIPPET_CHARS ? `${cut}…` : cut;
    return withEllipsis.replace(/[\u001E\u001F\uE000\uE001]/g, '');
  }

  function render() {
    const box = el('history-list');
    const count = el('history-count');
    if (count) count.textContent = `${list.length} opened`;
    if (!box) return;
    box.textContent = '';
    if (!list.length) {
      const empty = document.createElement('div');
      empty.className = 'history-empty small text-muted';
      empty.textContent = EMPTY_TEXT;
      box.appendChild(empty);
      return;
    }
    const fragment = document.createDocumentFragment();
    list.forEach((entry, index) => {
      const item = document.createElement('div');
      item.className = 'history-item';
      item.dataset.index = String(index);
      const head = document.createElement('div');
      head.className = 'history-item-head';
      const ref = document.createElement('span');
      ref.className = 'history-item-ref';
      ref.textContent = entry.reference || '';
      const badge = document.createElement('span');
      const live = entry.kind === 'live';
      badge.className = `history-kind ${live ? 'history-kind-live' : 'history-kind-preview'}`;
      badge.textContent = live ? 'Live' : 'Preview';
      const time = document.createElement('span');
      time.className = 'history-item-time';
      time.textContent = formatTime(entry.ts);
      head.append(ref, badge, time);
      const snip = document.createElement('div');
      snip.className = 'history-item-snippet';
      snip.textContent = snippet(entry.text);
      item.append(head, snip);
      fragment.appendChild(item);
    });
    box.appendChild(fragment);
  }

  function cancelPending() {
    if (pendingClick) clearTimeout(pendingClick);
    pendingClick = null;
  }

  function markActive(index) {
    document.querySelectorAll('#history-list .history-item').forEach((item) => {
      item.classList.toggle('active', item.dataset.index === String(index));
    });
  }

  async function open(index, live) {
    const entry = list[index];
    const home = window.Home;
    if (!entry || !home) return;
    markActive(index);
    await home.openStoredVerse(entry, { live, payloadMode: 'built' });
  }

  async function clearHistory() {
    if (!list.length) {
      status('No history to clear');
      return;
    }
    const confirm = window.appConfirm;
    const yes = await confirm('Clear the scripture history? This cannot be undone.', { ok: 'Clear', danger: true });
    if (!yes) return;
    list = [];
    publish();
    save();
    render();
    status('Scripture history cleared');
  }

  function bind() {
    if (bound) return;
    bound = true;
    const box = el('history-list');
    if (box) {
      box.addEventListener('click', (event) => {
        const item = event.target.closest('.history-item');
        if (!item) return;
        const index = Number(item.dataset.index);
        cancelPending();
        pendingClick = setTimeout(() => {
          pendingClick = null;
          open(index, false);
        }, CLICK_DELAY_MS);
      });
      box.addEventListener('dblclick', (event) => {
        const item = event.target.closest('.history-item');
        if (!item) return;
        cancelPending();
        open(Number(item.dataset.index), true);
      });
    }
    const clear = el('clear-history-btn');
    if (clear) clear.addEventListener('click', () => { clearHistory(); });
  }

  function init(saved) {
    list = Array.isArray(saved) ? saved.filter((e) => e && typeof e === 'object') : [];
    if (list.length > MAX_ENTRIES) list.length = MAX_ENTRIES;
    publish();
    render();
    bind();
  }

  window.ScriptureHistory = {
    init, record, render, clearHistory,
    getEntries: () => list.slice(),
  };
})();
