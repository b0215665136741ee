// The splash page: animates the product name in, asks the back end to start the console
// ("run-bootstrap"), shows the console's progress, and says "splash-finished" when done.
(function () {
  'use strict';

  const STAGGER_MS = 120;
  const SLIDE_MS = 520;
  const INTRO_HOLD_MS = 900;
  const READY_HOLD_MS = 380;
  const NO_BOOTSTRAP_HOLD_MS = 600;
  const FAILURE_HOLD_MS = 500;
  const LOADER_REVEAL_MS = 30;

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const byId = (id) => document.getElementById(id);

  function setProgress(percent, label) {
    let value = Number(percent);
    if (!Number.isFinite(value)) value = 0;
    value = Math.min(100, Math.max(0, value));
    const bar = byId('splash-loader-bar');
    if (bar) bar.style.width = `${value}%`;
    const track = byId('splash-loader-track');
    if (track) track.setAttribute('aria-valuenow', String(Math.round(value)));
    const text = byId('splash-loader-label');
    if (text && label != null && String(label) !== '') text.textContent = String(label);
  }

  function isShown(el) {
    return !el.hidden && window.getComputedStyle(el).display !== 'none';
  }

  async function loadAppInfo() {
    try {
      const info = await window.api.getAppInfo();
      if (!info || typeof info !== 'object') return;
      if (info.name) byId('splash-name').textContent = String(info.name);
      if (info.version) byId('splash-version').textContent = `v${info.version}`;
      if (info.poweredBy) byId('splash-powered-name').textContent = String(info.poweredBy);
    } catch (err) {
      console.error('Splash init failed:', err);
    }
  }

  // Whether the bootstrap phase has put anything on the bar yet: the console loads while the
  // intro plays and may be done before the loader comes in, which must then not cover its
  // "Ready" with "Preparing…".
  let phaseShown = false;
  const showPhase = (percent, label) => {
    phaseShown = true;
    setProgress(percent, label);
  };

  async function runBootstrapPhase() {
    phaseShown = false;
    const api = window.api;
    if (!api) {
      showPhase(100, 'Ready');
      await sleep(NO_BOOTSTRAP_HOLD_MS);
      return;
    }
    // Listen before asking, so no report from the console is missed.
    const stop = api.onBootstrapProgress((report) => {
      // A report without a body carries nothing to show; keep the bar where it is.
      if (!report || typeof report !== 'object') return;
      showPhase(report.percent, report.label);
    });
    try {
      await api.runBootstrap();
      showPhase(100, 'Ready');
    } catch (err) {
      console.error('Bootstrap failed:', err);
      const message = err && err.message ? String(err.message) : '';
      showPhase(100, message ? `Starting (${message})…` : 'Starting…');
      await sleep(FAILURE_HOLD_MS);
    } finally {
      if (typeof stop === 'function') stop();
    }
  }

  async function showLoader(loader) {
    if (!loader) return;
    loader.setAttribute('aria-hidden', 'false');
    await sleep(LOADER_REVEAL_MS);
    loader.classList.add('is-visible');
    if (!phaseShown) setProgress(0, 'Preparing…');
    await sleep(SLIDE_MS);
  }

  function finish() {
    if (window.api) window.api.notifySplashFinished();
  }

  async function runSplashSequence() {
    if (window.api) await loadAppInfo();
    else console.error('Splash init failed:', new Error('The connection to the application is not available.'));

    const items = [...document.querySelectorAll('.splash-item')].filter(isShown);
    const loader = byId('splash-loader');

    if (items.length === 0) {
      // Nothing to animate, but the console must still be started: without it the
      // application would be left with no window at all.
      await runBootstrapPhase();
      finish();
      return;
    }

    for (let i = 0; i < items.length; i += 1) {
      if (i > 0) await sleep(STAGGER_MS);
      items[i].classList.add('is-visible');
    }
    await sleep(SLIDE_MS);
    await sleep(INTRO_HOLD_MS);

    const phase = runBootstrapPhase();
    await showLoader(loader);
    await phase;

    await sleep(READY_HOLD_MS);

    const leaving = loader && loader.classList.contains('is-visible') ? [...items, loader] : items;
    for (const el of leaving) {
      el.classList.remove('is-visible');
      el.classList.add('is-leaving');
    }
    await sleep(SLIDE_MS);
    finish();
  }

  window.Splash = { runSplashSequence, runBootstrapPhase, setProgress };
  window.runSplashSequence = runSplashSequence;
  window.runBootstrapPhase = runBootstrapPhase;

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', () => { runSplashSequence(); }, { once: true });
  } else {
    runSplashSequence();
  }
})();
