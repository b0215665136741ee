// Focus never moves the console: no element of Home or the taskbar changes its box when a
// control of Home takes the focus or gives it up, at a narrow and a wide window. A box that
// grew on focus would shrink under the press of the next button, moving that button away
// before the release, and the click would be lost.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole } from './support/workspace-backend.mjs';

openPerFile();

// For each focusable control of Home (the verse rows' buttons of the first row only), the
// elements whose box differs between before its focus, while focused, and after its blur. The
// insides of a select-with-autocomplete box (its chosen name and search field, its list) may lay
// themselves out anew; the box itself may not.
const movedOnFocus = (page) => page.evaluate(() => {
  const shown = (e) => e.getClientRects().length > 0;
  const inside = (e) => e.closest('.ts-control > *, .ts-dropdown');
  const all = [...document.querySelectorAll('#tab-home *, .app-taskbar *')].filter((e) => !inside(e));
  const name = (e) => e.id ? `#${e.id}` : `${e.tagName.toLowerCase()}.${[...e.classList].join('.')}`
    + (e.closest('[id]') ? ` in #${e.closest('[id]').id}` : '');
  const boxes = () => all.map((e) => {
    if (!shown(e)) return '';
    const r = e.getBoundingClientRect();
    return [r.x, r.y, r.width, r.height].map((v) => Math.round(v)).join(',');
  });
  const controls = [...document.querySelectorAll('#tab-home button, #tab-home input, #tab-home select, #tab-home textarea, #tab-home [tabindex]')]
    .filter((c) => shown(c) && !c.disabled && !c.closest('#verse-list .verse-item:not(:first-child)'));
  const moved = [];
  for (const control of controls) {
    document.activeElement.blur();
    const before = boxes();
    control.focus({ preventScroll: true });
    if (document.activeElement !== control) continue;
    const focused = boxes();
    control.blur();
    const after = boxes();
    all.forEach((e, i) => {
      if (before[i] !== focused[i] || before[i] !== after[i]) {
        moved.push(`${name(control)}: ${name(e)} ${before[i]} -> ${focused[i]} -> ${after[i]}`);
      }
    });
  }
  return { tried: controls.length, moved: moved.slice(0, 12) };
});

test('no element of the console changes its box when a control of Home takes or gives up the focus', async () => {
  for (const width of [1000, 1500]) {
    const { page, errors } = await openConsole(browser, server);
    await page.setViewportSize({ width, height: 800 });
    await page.waitForFunction((w) => window.innerWidth === w, width);
    const { tried, moved } = await movedOnFocus(page);
    assert.ok(tried > 20, `${width}: only ${tried} controls found`);
    assert.deepEqual(moved, [], `${width} px wide`);
    assert.deepEqual(errors, []);
    await page.close();
  }
});
