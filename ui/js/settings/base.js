// The Settings tab: the editor of the styles document and of the application-state switches
// that are not on Home, and the Output pane that drives the output windows (target, show or
// hide, size, chroma key, network video).
//
// Every style control writes through: the whole form becomes a styles document that goes to
// the back end with "set-styles". Sliders and colour pickers fire many input events a second,
// so at most one "set-styles" is in flight from this page and only the newest document waits
// behind it; an older document can therefore never be the last one stored.
//
// Shared by the parts of the Settings tab: the small helpers every part uses.
(function (W) {
  'use strict';

  const el = (id) => document.getElementById(id);
  const state = () => window.AppState || {};
  const api = () => window.api || {};
  const { mod, invoke: call, status, isObject, copy, present, errorText } = window.ConsoleHelpers;

  function normalizeHex(color) {
    const utils = mod('ColorUtils');
    if (utils) return utils.normalizeHex(color);
    return typeof color === 'string' && /^#[0-9a-f]{6}/i.test(color) ? color.slice(0, 7) : '#000000';
  }

  Object.assign(W, { el, state, api, mod, call, status, isObject, copy, present, errorText,
    normalizeHex });
})((function () {
  // The parts' own table rides on window.Settings, hidden from its members.
  if (!window.Settings || typeof window.Settings !== 'object') window.Settings = {};
  if (!Object.prototype.hasOwnProperty.call(window.Settings, 'parts')) {
    Object.defineProperty(window.Settings, 'parts', { value: {} });
  }
  return window.Settings.parts;
})());
