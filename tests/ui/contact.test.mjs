// The Contact us tab: purposes from the service (or the built-in ones), the checks before
// sending, the sending state, the success panel and the failure texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { ipcCalls, settle } from './support/transport.mjs';
import { openConsole } from './support/console-page.mjs';

openPerFile();

const BUILTIN = [
  ['enquiry', 'Enquiry'], ['support', 'Support'], ['billing', 'Billing'], ['feedback', 'Feedback'],
  ['feature_request', 'Feature request'], ['bug_report', 'Bug report'],
];

const options = (page) => page.$$eval('#contact-purpose option', (list) => list.map((o) => [o.value, o.textContent]));
const status = (page) => page.$eval('#contact-status', (e) => ({ text: e.textContent, tone: e.className }));

// A service that is set up and lists no purposes of its own, unless `replies` says otherwise.
async function openContact(replies, extra = {}) {
  const service = { 'get-hub-status': { configured: true, apiUrl: 'https://hub.test' }, 'hub-contact-purposes': { success: true, purposes: [] } };
  const opened = await openConsole(browser, server, { query: '', replies: { ...service, ...replies }, ...extra });
  await opened.page.click('#main-tabs [data-bs-target="#tab-contact"]');
  return opened;
}

test('purposes come from the service once per load, as text, else the built-in six', async () => {
  const cases = [
    { name: 'key and name under data, markup kept as text',
      reply: { data: [{ key: ' sales ', name: ' <b>Sales</b> & "more" ' }, { value: 7 }, { label: 'no value' }] },
      want: [['sales', '<b>Sales</b> & "more"'], ['7', '7']] },
    { name: 'an empty list', reply: { success: true, purposes: [] }, want: BUILTIN },
    { name: 'a rejected call', reply: { __reject: 'Connection lost' }, want: BUILTIN },
  ];
  for (const c of cases) {
    const { page, errors } = await openContact({ 'hub-contact-purposes': c.reply });
    await page.waitForFunction(() => window.__ipc.calls.some((x) => x.channel === 'hub-contact-purposes'));
    await page.waitForTimeout(50);
    assert.deepEqual(await options(page), c.want, c.name);
    assert.equal(await page.$$eval('#contact-purpose b', (b) => b.length), 0, c.name);
    // Showing the tab again does not ask again.
    await page.click('#main-tabs [data-bs-target="#tab-home"]');
    await page.click('#main-tabs [data-bs-target="#tab-contact"]');
    assert.equal((await ipcCalls(page, 'hub-contact-purposes')).length, 1, c.name);
    assert.deepEqual(errors, [], c.name);
    if (c === cases[0]) {
      // The member names the service may use, first present wins.
      const normalized = await page.evaluate(() => [
        [{ id: 'x' }, { label: 'Only a label' }],
        [{ value: 'a', key: 'b', id: 'c', label: 'A', name: 'ignored' }],
        [{ value: null, key: 'k' }, { value: '  ' }, 'plain text', null],
      ].map((items) => window.Contact.normalizePurposes(items)));
      assert.deepEqual(normalized, [
        [{ value: 'x', label: 'x' }],
        [{ value: 'a', label: 'A' }],
        [{ value: 'k', label: 'k' }],
      ]);
    }
    await page.close();
  }
});

test('empty fields are refused before anything is sent', async () => {
  const { page } = await openContact({});
  const cases = [
    { purpose: 'support', title: '   ', message: 'Text', text: 'Enter a brief title for your message.' },
    { purpose: 'support', title: 'A title', message: ' \n ', text: 'Enter your message.' },
    { purpose: '', title: 'A title', message: 'Text', text: 'Choose a purpose for your message.' },
  ];
  for (const c of cases) {
    await page.evaluate(({ purpose, title, message }) => {
      const select = document.getElementById('contact-purpose');
      if (!purpose) select.replaceChildren();
      else select.value = purpose;
      document.getElementById('contact-title').value = title;
      document.getElementById('contact-message').value = message;
    }, c);
    await page.click('#contact-submit-btn');
    assert.deepEqual(await status(page), { text: c.text, tone: 'contact-status contact-status-warning' }, c.text);
  }
  assert.deepEqual(await ipcCalls(page, 'hub-contact-submit'), []);
  await page.close();
});

test('sending disables the button, then the success panel tells whether support was e-mailed', async () => {
  const cases = [
    { reply: { success: true, message_id: 42 },
      copy: 'We received your message and our team has been notified. We will get back to you soon.',
      meta: 'Reference #42 · Confirmation sent to support' },
    { reply: { success: true, email_sent: false },
      copy: 'Your message was saved successfully. Email notification could not be sent, but our team can still see it in the hub.',
      meta: 'Saved to Selvane Hub' },
  ];
  for (const c of cases) {
    const { page } = await openContact({}, { held: ['hub-contact-submit'] });
    await page.selectOption('#contact-purpose', 'bug_report');
    await page.fill('#contact-title', '  Freezes on start  ');
    await page.fill('#contact-message', ' It stops at the splash. ');
    await page.click('#contact-submit-btn');
    await page.waitForFunction(() => window.__ipc.calls.some((x) => x.channel === 'hub-contact-submit'));
    assert.equal(await page.isDisabled('#contact-submit-btn'), true);
    assert.equal(await page.$$eval('#contact-submit-btn .spinner-border', (s) => s.length), 1);
    assert.deepEqual((await ipcCalls(page, 'hub-contact-submit')).map((x) => x.args),
      [[{ purpose: 'bug_report', title: 'Freezes on start', message: 'It stops at the splash.' }]]);
    await settle(page, 'hub-contact-submit', c.reply);
    await page.waitForSelector('#contact-sent-panel:not([hidden])');
    assert.equal(await page.textContent('#contact-sent-copy'), c.copy);
    assert.equal(await page.textContent('#contact-sent-meta'), c.meta);
    assert.equal(await page.isVisible('#contact-form-fields'), false);
    assert.equal(await page.textContent('#contact-submit-btn'), 'Send message');
    assert.equal(await page.isDisabled('#contact-submit-btn'), false);

    // "Send another message" returns to an empty form; the purpose stays.
    await page.click('#contact-send-another-btn');
    assert.equal(await page.isVisible('#contact-sent-panel'), false);
    assert.deepEqual(await page.evaluate(() => ['contact-purpose', 'contact-title', 'contact-message']
      .map((id) => document.getElementById(id).value)), ['bug_report', '', '']);
    await page.close();
  }
});

test('a refusal shows the service\'s words, and showing the tab again resets the form', async () => {
  const cases = [
    { reply: { success: false, error: 'Hub API credentials are not configured for this app build.' },
      text: 'Hub API credentials are not configured for this app build.' },
    { reply: { success: false, message: 'Too many messages today.' }, text: 'Too many messages today.' },
    { reply: { success: 'yes' }, text: 'Could not send your message.' },
    { reply: { __reject: 'Could not reach the hub API: timed out' }, text: 'Could not reach the hub API: timed out' },
  ];
  const { page } = await openContact({});
  for (const c of cases) {
    await page.evaluate((reply) => { window.__ipc.replies['hub-contact-submit'] = reply; }, c.reply);
    await page.fill('#contact-title', 'Title');
    await page.fill('#contact-message', 'Message');
    await page.click('#contact-submit-btn');
    await page.waitForFunction(() => document.getElementById('contact-status').textContent !== '');
    assert.deepEqual(await status(page), { text: c.text, tone: 'contact-status contact-status-danger' }, c.text);
    assert.equal(await page.isDisabled('#contact-submit-btn'), false);
  }
  // A success, then leaving and coming back: the panel is gone and the form is empty.
  await page.evaluate(() => { window.__ipc.replies['hub-contact-submit'] = { success: true }; });
  await page.click('#contact-submit-btn');
  await page.waitForSelector('#contact-sent-panel:not([hidden])');
  await page.click('#main-tabs [data-bs-target="#tab-home"]');
  await page.click('#main-tabs [data-bs-target="#tab-contact"]');
  assert.equal(await page.isVisible('#contact-sent-panel'), false);
  assert.equal(await page.isVisible('#contact-form-fields'), true);
  assert.deepEqual([await page.inputValue('#contact-title'), await page.inputValue('#contact-message')], ['', '']);
  assert.equal((await status(page)).text, '');
  await page.close();
});

test('a build without service settings says so above the form and keeps Send off', async () => {
  const cases = [
    { name: 'no settings', hub: { configured: false, apiUrl: null }, note: true },
    { name: 'settings', hub: { configured: true, apiUrl: 'https://hub.test' }, note: false },
  ];
  for (const c of cases) {
    const { page } = await openContact({ 'get-hub-status': c.hub });
    await page.waitForFunction(() => window.__ipc.calls.some((x) => x.channel === 'get-hub-status'));
    if (c.note) await page.waitForSelector('#contact-unavailable:not([hidden])');
    else await page.waitForTimeout(50);
    assert.equal(await page.isVisible('#contact-unavailable'), c.note, c.name);
    assert.equal(await page.isDisabled('#contact-submit-btn'), c.note, c.name);
    if (c.note) {
      assert.equal(await page.textContent('#contact-unavailable'),
        'This build is not set up to send messages to Selvane Hub, so Send message is turned off.');
      // The whole form filled in still sends nothing, and showing the tab again keeps Send off.
      await page.fill('#contact-title', 'Title');
      await page.fill('#contact-message', 'Message');
      await page.click('#contact-submit-btn', { force: true });
      await page.click('#main-tabs [data-bs-target="#tab-home"]');
      await page.click('#main-tabs [data-bs-target="#tab-contact"]');
      assert.equal(await page.isDisabled('#contact-submit-btn'), true, c.name);
      assert.deepEqual(await ipcCalls(page, 'hub-contact-submit'), [], c.name);
    }
    await page.close();
  }
});
