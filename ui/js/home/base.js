// The verse workspace of the Home tab: translation box, quick book finder, book modal, verse
// lists and their rows, keyboard and pointer handling, searches and the topic-search panel,
// comparison, the preview / live flow and the recognition log.
//
// Verse text, book names and translation names come from Bible files the operator installed;
// they are always put into the page as text (escaped, or through textContent), never as markup.
//
// Shared by the parts of the verse workspace: small helpers, the status line, formatting,
// the focus rules of the arrow keys and the workspace's style sheet.
(function (W) {
  'use strict';

  const bookName = (...args) => W.bookName(...args);

  const CLICK_DELAY_MS = 250;
  const DRAG_PX = 4;
  const DRAG_IGNORE_MS = 300;
  const MAX_AI_HISTORY = 40;
  const MAX_RECOGNITION = 25;
  const MAX_COMPARE = 3;
  const MAX_TRANSLATION_OPTIONS = 200;
  const PREVIEW_PLACEHOLDER = 'Select a verse to preview';
  const LIVE_PLACEHOLDER = 'Nothing live yet';
  const MARKERS = /[\u001E\u001F\uE000\uE001]/g;

  const S = () => window.AppState;
  const api = () => window.api;
  const el = (id) => document.getElementById(id);


  const { status, present, mod, call } = window.ConsoleHelpers;

  function aiStatus(text) {
    const line = el('ai-system-status');
    if (line) line.textContent = text;
  }

  function escapeHtml(text) {
    return String(text === null || text === undefined ? '' : text)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function plainText(text) {
    return String(text === null || text === undefined ? '' : text).replace(MARKERS, '');
  }

  function fieldNumber(id) {
    const field = el(id);
    if (!field) return null;
    const n = Number(field.value);
    return Number.isFinite(n) && n > 0 ? Math.trunc(n) : null;
  }

  function setField(id, value) {
    const field = el(id);
    if (field) field.value = value === null || value === undefined ? '' : String(value);
  }

  function save() {
    return Promise.resolve(window.saveAppState()).catch((err) => {
      console.error('Saving the application state failed:', err);
    });
  }

  function errorText(err, fallback) {
    return (err && err.message) || (typeof err === 'string' && err) || fallback;
  }

  function plural(n, word) {
    return `${n} ${word}${n === 1 ? '' : 's'}`;
  }

  // Fields that take the arrow keys for themselves. A check box, a switch, a button or a slider
  // the operator touched last does not stop the arrow keys from stepping through the verses.
  const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'number', 'email', 'url', 'tel', 'password',
    'date', 'time', 'datetime-local', 'month', 'week']);

  function isTypingTarget(node) {
    if (!node || node === document.body) return false;
    if (node.isContentEditable) return true;
    const tag = node.tagName;
    if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
    return tag === 'INPUT' && TEXT_INPUT_TYPES.has(String(node.type || '').toLowerCase());
  }

  function isModalOpen() {
    if (document.querySelector('.modal.show')) return true;
    return Boolean(document.querySelector('.app-dialog-backdrop'));
  }

  function isHomeShown() {
    const tab = el('tab-home');
    return Boolean(tab && tab.classList.contains('active'));
  }

  function isPaneShown(id) {
    const pane = el(id);
    return Boolean(pane && pane.classList.contains('active'));
  }

  function showTab(button) {
    if (button && window.bootstrap && window.bootstrap.Tab) window.bootstrap.Tab.getOrCreateInstance(button).show();
  }

  function switchScriptureTab(id) {
    window.switchScriptureTab(id);
  }

  function showHomeTab() {
    showTab(document.querySelector('#main-tabs [data-bs-target="#tab-home"]'));
  }

  function formatReference(bookName, chapter, verse, shortName) {
    return window.formatBibleReference(bookName, chapter, verse, shortName);
  }

  const formatTime = (ts) => window.ConsoleHelpers.formatTime(ts);


  function randomId(prefix) {
    return `${prefix}${Date.now()}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;
  }

  // The console's styles for the workspace come with the page; load them once.
  function ensureStyleSheet() {
    if (document.querySelector('link[data-home-css]')) return;
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = 'css/home.css';
    link.dataset.homeCss = '1';
    document.head.appendChild(link);
  }

  Object.assign(W, { CLICK_DELAY_MS, DRAG_PX, DRAG_IGNORE_MS, MAX_AI_HISTORY, MAX_RECOGNITION,
    MAX_COMPARE, MAX_TRANSLATION_OPTIONS, PREVIEW_PLACEHOLDER, LIVE_PLACEHOLDER, MARKERS, S, api,
    el, status, aiStatus, escapeHtml, plainText, fieldNumber, setField, present, mod, call, save,
    errorText, plural, TEXT_INPUT_TYPES, isTypingTarget, isModalOpen, isHomeShown, isPaneShown,
    showTab, switchScriptureTab, showHomeTab, formatReference, formatTime,
    randomId, ensureStyleSheet });
})((function () {
  // The parts' own table rides on whatever Home already is (screens loaded earlier may have
  // put members of their own there), hidden from its members.
  if (!window.Home || typeof window.Home !== 'object') window.Home = {};
  if (!Object.prototype.hasOwnProperty.call(window.Home, 'parts')) {
    Object.defineProperty(window.Home, 'parts', { value: {} });
  }
  return window.Home.parts;
})());
