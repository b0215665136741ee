// The Settings tab against a stand-in back end: every style control and every application-state
// switch round-trips through the store, fonts and range labels, the dependent controls, and the
// colour themes (choosing, custom colours, detection).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openSettings, calls, STYLES } from './support/settings-backend.mjs';

openPerFile();

// [control, section, key, stored value shown by the form, value the operator sets]
const STYLE_TABLE = [
  ['output-width', 'output', 'width', 1280, 1600],
  ['output-height', 'output', 'height', 720, 900],
  ['chroma-toggle', 'output', 'chroma', true, false],
  ['ref-top', 'reference', 'topPercent', 10, 20],
  ['ref-left', 'reference', 'leftPercent', 40, 45],
  ['ref-width', 'reference', 'widthPercent', 60, 65],
  ['ref-height', 'reference', 'heightPercent', 15, 25],
  ['scr-top', 'scripture', 'topPercent', 30, 35],
  ['scr-left', 'scripture', 'leftPercent', 55, 60],
  ['scr-width', 'scripture', 'widthPercent', 80, 75],
  ['scr-height', 'scripture', 'heightPercent', 50, 45],
  ['scr-fit-to-box', 'scripture', 'fitToBox', true, false],
  ['show-layout-guides', 'ui', 'showLayoutGuides', true, false],
  ['ref-font', 'reference', 'fontFamily', 'Inter', 'Georgia'],
  ['scr-font', 'scripture', 'fontFamily', 'Inter', 'Open Sans'],
  ['ref-size', 'reference', 'fontSize', 36, 44],
  ['scr-size', 'scripture', 'fontSize', 48, 52],
  ['ref-weight', 'reference', 'fontWeight', 600, 700],
  ['scr-weight', 'scripture', 'fontWeight', 300, 500],
  ['ref-align', 'reference', 'textAlign', 'left', 'right'],
  ['scr-align', 'scripture', 'textAlign', 'right', 'center'],
  ['ref-color', 'reference', 'color', '#eeeeee', '#ff0000'],
  ['ref-color-alpha', 'reference', 'colorAlpha', 90, 70],
  ['scr-color', 'scripture', 'color', '#dddddd', '#00ff00'],
  ['scr-color-alpha', 'scripture', 'colorAlpha', 85, 65],
  ['ref-shadow-enabled', 'reference', 'shadowEnabled', true, false],
  ['ref-shadow-color', 'reference', 'shadowColor', '#111111', '#222222'],
  ['ref-shadow-color-alpha', 'reference', 'shadowColorAlpha', 50, 60],
  ['ref-shadow-blur', 'reference', 'shadowBlur', 10, 12],
  ['ref-shadow-offset-x', 'reference', 'shadowOffsetX', -5, 7],
  ['ref-shadow-offset-y', 'reference', 'shadowOffsetY', 6, -8],
  ['scr-shadow-enabled', 'scripture', 'shadowEnabled', true, false],
  ['scr-shadow-color', 'scripture', 'shadowColor', '#333333', '#444444'],
  ['scr-shadow-color-alpha', 'scripture', 'shadowColorAlpha', 40, 30],
  ['scr-shadow-blur', 'scripture', 'shadowBlur', 8, 9],
  ['scr-shadow-offset-x', 'scripture', 'shadowOffsetX', 3, 4],
  ['scr-shadow-offset-y', 'scripture', 'shadowOffsetY', -3, -4],
  ['ref-outline-enabled', 'reference', 'outlineEnabled', true, false],
  ['ref-outline-color', 'reference', 'outlineColor', '#555555', '#666666'],
  ['ref-outline-color-alpha', 'reference', 'outlineColorAlpha', 70, 75],
  ['ref-outline-width', 'reference', 'outlineWidth', 2.5, 3],
  ['scr-outline-enabled', 'scripture', 'outlineEnabled', true, false],
  ['scr-outline-color', 'scripture', 'outlineColor', '#777777', '#888888'],
  ['scr-outline-color-alpha', 'scripture', 'outlineColorAlpha', 20, 25],
  ['scr-outline-width', 'scripture', 'outlineWidth', 1.5, 4],
  ['scr-line-height', 'scripture', 'lineHeight', 1.6, 1.25],
  ['scr-jesus-words-enabled', 'scripture', 'jesusWordsEnabled', true, false],
  ['scr-jesus-words-color', 'scripture', 'jesusWordsColor', '#aa0000', '#bb0000'],
  ['scr-jesus-words-color-alpha', 'scripture', 'jesusWordsColorAlpha', 90, 80],
  ['ui-panel-bg', 'ui', 'panelBg', '#101010', '#121212'],
  ['ui-panel-bg-alpha', 'ui', 'panelBgAlpha', 90, 80],
  ['ui-card-bg', 'ui', 'cardBg', '#202020', '#232323'],
  ['ui-card-bg-alpha', 'ui', 'cardBgAlpha', 85, 75],
  ['ui-surface-bg', 'ui', 'surfaceBg', '#303030', '#343434'],
  ['ui-surface-bg-alpha', 'ui', 'surfaceBgAlpha', 95, 65],
  ['ui-accent', 'ui', 'accent', '#404040', '#454545'],
  ['ui-accent-alpha', 'ui', 'accentAlpha', 80, 70],
  ['ui-list-highlight-bg', 'ui', 'listHighlightBg', '#505050', '#565656'],
  ['ui-list-highlight-bg-alpha', 'ui', 'listHighlightBgAlpha', 60, 50],
  ['ui-list-highlight-text', 'ui', 'listHighlightText', '#606060', '#676767'],
  ['ui-search-highlight-bg', 'ui', 'searchHighlightBg', '#707070', '#787878'],
  ['ui-search-highlight-bg-alpha', 'ui', 'searchHighlightBgAlpha', 40, 30],
  ['ui-search-highlight-text', 'ui', 'searchHighlightText', '#808080', '#898989'],
  ['ui-animate-highlighted-text', 'ui', 'animateHighlightedText', true, false],
  ['ui-animate-highlighted-text-line-by-line', 'ui', 'animateHighlightedTextLineByLine', true, false],
  ['transition-intro-type', 'transitions', 'intro', 'zoom', 'slide-left'],
  ['transition-outro-type', 'transitions', 'outro', 'slide-up', 'none'],
  ['transition-duration', 'transitions', 'durationMs', 600, 900],
  ['bg-color', 'background', 'color', '#121212', '#343434'],
  ['bg-color-alpha', 'background', 'colorAlpha', 70, 60],
  ['bg-image-mode', 'background', 'imageMode', 'contain', 'cover'],
  ['bg-image-scale', 'background', 'imageScale', 120, 150],
  ['bg-image-opacity', 'background', 'imageOpacity', 80, 40],
  ['bg-image-blur', 'background', 'imageBlur', 2.5, 4],
  ['bg-image-hue', 'background', 'imageHue', 90, 180],
  ['bg-image-brightness', 'background', 'imageBrightness', 110, 90],
  ['bg-image-saturate', 'background', 'imageSaturate', 130, 70],
];

function storedStyles() {
  const styles = JSON.parse(JSON.stringify(STYLES));
  for (const [, section, key, shown] of STYLE_TABLE) styles[section][key] = shown;
  styles.ui.themeId = 'custom';
  return styles;
}

const readControl = (id) => {
  const e = document.getElementById(id);
  if (e.type === 'checkbox') return e.checked;
  if (e.type === 'number' || e.type === 'range') return Number(e.value);
  if (e.id.endsWith('-weight')) return Number(e.value);
  return e.value;
};

test('every style control shows the stored value and writes the operator\'s value back', async () => {
  const { page, errors } = await openSettings(browser, server, { styles: storedStyles() });
  for (const [id, , , shown] of STYLE_TABLE) {
    assert.deepEqual(await page.evaluate(readControl, id), shown, `${id} shows the stored value`);
  }
  for (const [id, section, key, , set] of STYLE_TABLE) {
    await page.evaluate(([target, value]) => {
      const e = document.getElementById(target);
      e.disabled = false;
      if (e.type === 'checkbox') e.checked = value;
      else e.value = String(value);
      e.dispatchEvent(new Event(e.type === 'checkbox' || e.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
    }, [id, set]);
    await page.waitForFunction(([s, k, v]) => window.__backend.styles[s][k] === v, [section, key, set], { timeout: 5000 })
      .catch(() => {});
    assert.deepEqual(await page.evaluate(([s, k]) => window.__backend.styles[s][k], [section, key]), set, `${id} stored`);
  }
  // The image path is not a field: it survives every write.
  assert.equal(await page.evaluate(() => window.__backend.styles.background.imagePath), '');
  assert.deepEqual(errors, []);
  await page.close();
});

test('missing keys show their fallbacks; fonts, units and the dependent controls', async () => {
  const styles = {
    reference: { fontFamily: "'Open Sans', sans-serif" },
    scripture: { fontFamily: 'Georgia', jesusWordsEnabled: false },
    background: { colorAlpha: 55 },
    output: { width: 1920, height: 1080 },
    transitions: { type: 'zoom' },
    ui: { accent: '#123456', animateHighlightedText: false },
  };
  const { page } = await openSettings(browser, server, { styles, fonts: ['Georgia', 'Inter'] });
  const seen = await page.evaluate(() => {
    const v = (id) => document.getElementById(id).value;
    const t = (id) => document.getElementById(`${id}-value`).textContent;
    return {
      fonts: Array.from(document.getElementById('ref-font').options).map((o) => o.value),
      font: v('ref-font'),
      weight: v('ref-weight'),
      shadowAlpha: v('ref-shadow-color-alpha'),
      jesusColor: v('scr-jesus-words-color'),
      intro: v('transition-intro-type'),
      outro: v('transition-outro-type'),
      opacity: v('bg-image-opacity'),
      listHighlight: v('ui-list-highlight-bg'),
      units: [t('ref-top'), t('ref-shadow-blur'), t('bg-image-hue'), t('transition-duration'), t('ref-outline-width'), t('bg-image-blur')],
      jesusDisabled: document.getElementById('scr-jesus-words-color').disabled,
      lineByLineDisabled: document.getElementById('ui-animate-highlighted-text-line-by-line').disabled,
      image: document.getElementById('bg-image-name').textContent,
      removeDisabled: document.getElementById('bg-image-remove-btn').disabled,
    };
  });
  assert.deepEqual(seen.fonts, ['Open Sans', 'Georgia', 'Inter']);
  assert.equal(seen.font, 'Open Sans');
  assert.equal(seen.weight, '400');
  assert.equal(seen.shadowAlpha, '80');
  assert.equal(seen.jesusColor, '#c0392b');
  assert.deepEqual([seen.intro, seen.outro], ['zoom', 'zoom']);
  assert.equal(seen.opacity, '55');
  assert.equal(seen.listHighlight, '#123456');
  assert.deepEqual(seen.units, ['12%', '4px', '0deg', '450ms', '1px', '0px']);
  assert.equal(seen.jesusDisabled, true);
  assert.equal(seen.lineByLineDisabled, true);
  assert.deepEqual([seen.image, seen.removeDisabled], ['No image', true]);

  await page.click('#main-tabs [data-bs-target="#tab-settings"]');
  await page.click('#settings-tabs [data-bs-target="#settings-scripture"]');
  await page.click('#scr-jesus-words-enabled');
  assert.equal(await page.evaluate(() => document.getElementById('scr-jesus-words-color').disabled), false);
  await page.close();
});

test('the background image: chosen through the back end, shown by its file name, removed again', async () => {
  const { page } = await openSettings(browser, server);
  await page.evaluate(() => {
    const inner = window.__ipc.handler;
    window.__ipc.handler = (channel, args) => (channel === 'pick-background-image'
      ? { ok: true, path: '/home/x/Documents/SelvaneBibleProfiles/assets/1_<img src=x onerror=alert(1)>.png' } : inner(channel, args));
  });
  await page.click('#main-tabs [data-bs-target="#tab-settings"]');
  await page.click('#settings-tabs [data-bs-target="#settings-background"]');
  await page.click('#bg-image-pick-btn');
  await page.waitForFunction(() => window.__backend.styles.background.imagePath.endsWith('.png'));
  assert.equal(await page.textContent('#bg-image-name'), '1_<img src=x onerror=alert(1)>.png');
  assert.equal(await page.evaluate(() => document.querySelector('#bg-image-name img')), null);
  await page.click('#bg-image-remove-btn');
  await page.waitForFunction(() => window.__backend.styles.background.imagePath === '');
  assert.equal(await page.textContent('#bg-image-name'), 'No image');
  await page.close();
});

// [control, state key, stored value, value the operator sets]
const STATE_TABLE = [
  ['show-translation-short-name', 'showTranslationShortNameInReference', true, false],
  ['comparison-enabled', 'comparisonEnabled', true, false],
  ['comparison-auto-resize-fonts', 'comparisonAutoResizeFonts', false, true],
  ['audio-input-enabled', 'audioInputEnabled', false, true],
  ['audio-input-sensitivity', 'audioInputSensitivity', 150, 200],
  ['audio-read-scripture-enabled', 'audioReadScriptureEnabled', true, false],
  ['audio-voice-search-enabled', 'audioVoiceSearchEnabled', false, true],
  ['ai-auto-projection', 'aiAutoProjection', false, true],
  ['audio-show-recognition-panel', 'audioShowRecognitionPanel', true, false],
  ['ai-follow-reading', 'aiFollowReading', true, false],
  ['ai-conversational', 'aiConversational', false, true],
  ['ai-notes-panel-enabled', 'aiNotesPanelEnabled', false, true],
  ['ai-session-summary-enabled', 'aiSessionSummaryEnabled', true, false],
  ['ai-transcription-strictness', 'aiTranscriptionStrictness', 0, 35],
];

test('every application-state switch shows the stored value and saves the operator\'s change', async () => {
  const stored = { translationId: 'eng_kjv', bookmarks: [], history: [], comparisonLayout: 'vertical' };
  for (const [, key, value] of STATE_TABLE) stored[key] = value;
  // Turning the audio input on starts the speech engine.
  const engine = () => { window.__ipc.replies['speech-start'] = { ok: true }; window.__ipc.replies['speech-stop'] = { ok: true }; };
  const { page } = await openSettings(browser, server, { state: stored, init: engine });
  for (const [id, , value] of STATE_TABLE) {
    assert.deepEqual(await page.evaluate(readControl, id), value, `${id} shows the stored value`);
  }
  assert.equal(await page.evaluate(() => document.getElementById('comparison-layout-vertical').checked), true);
  assert.equal(await page.evaluate(() => document.getElementById('ai-transcription-strictness-value').textContent), '0%');

  for (const [id, key, , set] of STATE_TABLE) {
    await page.evaluate(([target, value]) => {
      const e = document.getElementById(target);
      if (e.type === 'checkbox') e.checked = value;
      else e.value = String(value);
      e.dispatchEvent(new Event(e.type === 'range' ? 'input' : 'change', { bubbles: true }));
    }, [id, set]);
    await page.waitForFunction(([k, v]) => window.__backend.state[k] === v, [key, set], { timeout: 5000 }).catch(() => {});
    assert.deepEqual(await page.evaluate((k) => window.__backend.state[k], key), set, `${id} saved`);
  }
  await page.click('#main-tabs [data-bs-target="#tab-settings"]');
  await page.click('#settings-tabs [data-bs-target="#settings-comparison"]');
  await page.check('#comparison-layout-horizontal');
  await page.waitForFunction(() => window.__backend.state.comparisonLayout === 'horizontal');
  // The older combined switch follows the two voice switches.
  assert.equal(await page.evaluate(() => window.__backend.state.audioReadSearchEnabled), true);
  await page.close();
});

test('older settings: the combined voice switch fills both new switches; missing values take their defaults', async () => {
  const { page } = await openSettings(browser, server, {
    state: { translationId: 'eng_kjv', bookmarks: [], history: [], audioReadSearchEnabled: true },
  });
  const seen = await page.evaluate(() => ({
    read: document.getElementById('audio-read-scripture-enabled').checked,
    search: document.getElementById('audio-voice-search-enabled').checked,
    sensitivity: document.getElementById('audio-input-sensitivity').value,
    strictness: document.getElementById('ai-transcription-strictness').value,
    notes: document.getElementById('ai-notes-panel-enabled').checked,
    auto: document.getElementById('ai-auto-projection').checked,
    resize: document.getElementById('comparison-auto-resize-fonts').checked,
  }));
  assert.deepEqual(seen, { read: true, search: true, sensitivity: '100', strictness: '50', notes: true, auto: true, resize: true });
  await page.close();
});

const HARBOR = {
  themeId: 'harbor', surfaceBg: '#0c1929', panelBg: '#152238', cardBg: '#1e3348', accent: '#0d9488',
  listHighlightBg: '#0d9488', border: '#2d4a63', cardHover: '#264058', text: '#e8f4f8', textMuted: '#8ba3b8',
  inputBg: '#152238', previewBg: '#060d14', accentGradientMid: '#14b8a6', accentGradientEnd: '#5eead4',
  accentMuted: '#7dd3c7', panelBgAlpha: 100, cardBgAlpha: 100, surfaceBgAlpha: 100, accentAlpha: 100,
  listHighlightBgAlpha: 100, searchHighlightBgAlpha: 100, listHighlightText: '#ffffff', searchHighlightBg: '#fde047',
  searchHighlightText: '#1e293b', animateHighlightedText: false, animateHighlightedTextLineByLine: false,
  showLayoutGuides: false,
};

const SANCTUARY_UI = {
  themeId: 'sanctuary', panelBg: '#1a2332', panelBgAlpha: 100, cardBg: '#2a3548', cardBgAlpha: 100,
  accent: '#c9a227', accentAlpha: 100, surfaceBg: '#0f1419', surfaceBgAlpha: 100, listHighlightBg: '#c9a227',
  listHighlightBgAlpha: 100, listHighlightText: '#ffffff', searchHighlightBg: '#fde047', searchHighlightBgAlpha: 100,
  searchHighlightText: '#1e293b', border: '#3d4a5c', cardHover: '#354560', text: '#f1f5f9', textMuted: '#94a3b8',
  inputBg: '#1a2332', previewBg: '#0a0a0a', accentGradientMid: '#e8c547', accentGradientEnd: '#f0d875',
  accentMuted: '#e8d48a', animateHighlightedText: false, animateHighlightedTextLineByLine: false, showLayoutGuides: false,
};

const picker = (page) => page.evaluate(() => ({
  active: Array.from(document.querySelectorAll('.ui-theme-option.is-active')).map((b) => b.dataset.themeId),
  checked: Array.from(document.querySelectorAll('.ui-theme-option[aria-checked="true"]')).map((b) => b.dataset.themeId),
  text: document.getElementById('ui-theme-description').textContent,
}));

async function setColor(page, id, value) {
  await page.evaluate(([target, v]) => {
    const e = document.getElementById(target);
    e.value = v;
    e.dispatchEvent(new Event('input', { bubbles: true }));
  }, [id, value]);
}

test('themes: Harbor with the highlight pane laid over, a custom accent keeps its gradients, Sanctuary found again', async () => {
  const styles = { ...STYLES, ui: { ...SANCTUARY_UI, searchHighlightBg: '#ff00ff' } };
  const { page } = await openSettings(browser, server, { styles });
  const names = await page.evaluate(() => Array.from(document.querySelectorAll('.ui-theme-option')).map((b) => [b.dataset.themeId, b.textContent, b.title]));
  assert.deepEqual(names.map((n) => n[0]), ['sanctuary', 'harbor', 'ember', 'forest', 'midnight', 'copper', 'custom']);
  assert.deepEqual(names.at(-1).slice(1), ['Custom', 'Your own colour adjustments']);
  assert.deepEqual(await picker(page), { active: ['sanctuary'], checked: ['sanctuary'], text: 'Warm gold on deep slate' });

  await page.click('#main-tabs [data-bs-target="#tab-settings"]');
  await page.click('#settings-tabs [data-bs-target="#settings-appearance"]');
  await page.click('.ui-theme-option[data-theme-id="harbor"]');
  await page.waitForFunction(() => window.__backend.styles.ui.themeId === 'harbor');
  assert.deepEqual(await page.evaluate(() => window.__backend.styles.ui), { ...SANCTUARY_UI, ...HARBOR, searchHighlightBg: '#ff00ff' });
  assert.equal(await page.inputValue('#ui-accent'), '#0d9488');
  assert.deepEqual((await picker(page)).active, ['harbor']);

  await setColor(page, 'ui-accent', '#ABCDEF');
  await page.waitForFunction(() => window.__backend.styles.ui.themeId === 'custom');
  const custom = await page.evaluate(() => window.__backend.styles.ui);
  assert.equal(custom.accent, '#abcdef');
  assert.deepEqual([custom.accentGradientMid, custom.accentGradientEnd, custom.accentMuted], ['#14b8a6', '#5eead4', '#7dd3c7']);
  assert.deepEqual(await picker(page), { active: ['custom'], checked: ['custom'], text: 'Custom colours — adjust the fields below' });

  // Back to Sanctuary, then one colour away and back again by hand.
  await page.click('.ui-theme-option[data-theme-id="sanctuary"]');
  await page.waitForFunction(() => window.__backend.styles.ui.themeId === 'sanctuary');
  await setColor(page, 'ui-panel-bg', '#000001');
  await page.waitForFunction(() => window.__backend.styles.ui.themeId === 'custom');
  await setColor(page, 'ui-panel-bg', '#1a2332');
  await page.waitForFunction(() => window.__backend.styles.ui.themeId === 'sanctuary');
  assert.deepEqual((await picker(page)).active, ['sanctuary']);
  // "Custom" only marks itself.
  const writes = await page.evaluate(() => window.__backend.setStylesCount);
  await page.click('.ui-theme-option[data-theme-id="custom"]');
  assert.deepEqual((await picker(page)).active, ['custom']);
  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => window.__backend.setStylesCount), writes);
  await page.close();
});

test('theme detection cases', async () => {
  const { page } = await openSettings(browser, server);
  const results = await page.evaluate(([sanctuary, harbor]) => {
    const t = window.AppThemes;
    const upper = Object.fromEntries(Object.entries(harbor).map(([k, v]) => [k, typeof v === 'string' ? v.toUpperCase() : v]));
    return {
      none: t.detectThemeId(undefined),
      named: t.detectThemeId(harbor),
      wrongName: t.detectThemeId({ ...sanctuary, themeId: 'harbor' }),
      upper: t.detectThemeId({ ...upper, themeId: 'custom' }),
      missing: t.detectThemeId({ ...sanctuary, previewBg: undefined }),
      other: t.detectThemeId({ ...sanctuary, border: '#000000' }),
      list: t.getThemeList().map((x) => [x.id, x.name, x.swatches.length]),
      unknown: t.getTheme('nope').id,
      apply: t.themeUiForApply('copper').themeId,
      sanctuaryUi: t.themeUiForApply('sanctuary'),
    };
  }, [SANCTUARY_UI, HARBOR]);
  assert.equal(results.none, 'sanctuary');
  assert.equal(results.named, 'harbor');
  assert.equal(results.wrongName, 'sanctuary');
  assert.equal(results.upper, 'harbor');
  assert.equal(results.missing, 'custom');
  assert.equal(results.other, 'custom');
  assert.deepEqual(results.list.map((x) => x[1]), ['Sanctuary', 'Harbor', 'Ember', 'Forest', 'Midnight', 'Copper']);
  assert.equal(results.unknown, 'sanctuary');
  assert.equal(results.apply, 'copper');
  // The default theme is the defaults document's ui section.
  assert.deepEqual(results.sanctuaryUi, { ...SANCTUARY_UI, ...results.sanctuaryUi });
  assert.deepEqual(Object.keys(results.sanctuaryUi).sort(), Object.keys(SANCTUARY_UI).sort());
  for (const [k, v] of Object.entries(SANCTUARY_UI)) assert.deepEqual(results.sanctuaryUi[k], v, k);
  await page.close();
});

test('the local AI check: busy answers retry after 2.5 s until ready; a failed check says why', async () => {
  const { page, errors } = await openSettings(browser, server, {
    init: () => {
      window.__llmAnswers = [];
      window.__progress = [];
      const base = window.__ipc.handler;
      window.__ipc.handler = (channel, args) => {
        if (channel !== 'check-llm-health') return base(channel, args);
        const next = window.__llmAnswers.shift();
        return next instanceof Error ? Promise.reject(next) : next;
      };
    },
  });
  await page.evaluate(() => {
    // The speech monitor's own 3 s poll (started on the real clock) would write the same status
    // line and report speech progress in the middle of this test: it is about the AI check.
    if (window.SttLocalMonitor) window.SttLocalMonitor.stop();
    // Watch the taskbar progress reports, passing them on to the real chips when there are any.
    const real = window.AiModelsSummary;
    window.AiModelsSummary = {
      ...real,
      setEngineProgress: (kind, report) => {
        window.__progress.push([kind, report.status]);
        if (real && typeof real.setEngineProgress === 'function') real.setEngineProgress(kind, report);
      },
    };
  });
  await page.clock.install();
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  const line = () => page.textContent('#ai-system-status');
  const checks = async () => (await calls(page, 'check-llm-health')).length;
  const progress = () => page.evaluate(() => window.__progress.splice(0));

  await page.evaluate(() => {
    window.__llmAnswers.push({ ok: false, status: 'loading' }, { ok: true, status: 'ready', model: 'qwen', message: null });
    window.__progress.length = 0;
    return window.Settings.refreshLlmHealthStatus();
  });
  const before = await checks();
  assert.equal(await line(), 'Local LLM not ready.');
  assert.deepEqual(await progress(), [['llm', 'loading'], ['llm', 'loading']]);
  await page.clock.runFor(2400);
  assert.equal(await checks(), before);
  await page.clock.runFor(200);
  await page.waitForFunction(() => document.querySelector('#ai-system-status').textContent === 'Local LLM ready.');
  assert.equal(await checks(), before + 1);
  assert.deepEqual(await progress(), [['llm', 'loading'], ['llm', 'ready']]);
  await page.clock.runFor(5000);
  assert.equal(await checks(), before + 1);  // ready: no more checks

  await page.evaluate(() => {
    window.__llmAnswers.push(new Error('The AI helper could not start.'));
    return window.Settings.refreshLlmHealthStatus();
  });
  assert.equal(await line(), 'The AI helper could not start.');
  assert.deepEqual(await progress(), [['llm', 'error']]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the AI model the console asks about is the one the back end named, and none of its own', async () => {
  // The model list names no model here, so get-app-state is the only answer that can.
  const unnamedList = () => {
    const base = window.__ipc.handler;
    window.__ipc.handler = (channel, args) => (channel === 'list-llm-models' ? { ok: true, models: [] } : base(channel, args));
  };
  for (const [named, asked] of [['test-llm-instruct', 'test-llm-instruct'], [undefined, '']]) {
    const state = { translationId: 'eng_kjv', bookmarks: [], history: [], ...(named ? { llmModel: named } : {}) };
    const { page, errors } = await openSettings(browser, server, { state, init: unnamedList });
    await page.evaluate(() => window.Settings.refreshLlmHealthStatus());
    const models = (await calls(page, 'check-llm-health')).map((c) => c.args[0].model);
    assert.ok(models.length > 0);
    assert.deepEqual(models, models.map(() => asked), `get-app-state naming ${named}`);
    assert.equal(await page.evaluate(() => window.AppState.llmModel), asked);
    assert.deepEqual(errors, []);
    await page.close();
  }
});
