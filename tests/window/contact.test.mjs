// The Contact tab in the real application against a service played by the local HTTPS server
// (hub.env in the test's config folder): the purposes arrive without a token, each submission
// carries the cached bearer token, and the sent panel shows the service's reference.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startHttpsServer } from '../support/https_server.mjs';
import { startApp, untilQuick as until } from './support/app.mjs';
import { openConsole } from './support/console.mjs';

test('the Contact tab sends to the configured service with one cached token', async (t) => {
  const server = await startHttpsServer();
  t.after(() => server.close());
  // The service's answers, by path under /files/hub.
  await server.put('hub/auth/token', JSON.stringify({ access_token: 'tok-window', expires_in: 3600 }));
  await server.put('hub/contact/purposes', JSON.stringify({ purposes: [
    { value: 'prayer', label: 'Prayer <request>' }, { id: 'support', name: 'Support' }] }));
  await server.put('hub/contact/submit', JSON.stringify({ success: true, message_id: 7 }));
  const apiUrl = server.url('/files/hub');
  const app = await startApp({
    caFile: server.caFile,
    files: { '.config/com.selvane.bible/hub.env': `# test service\nHUB_API_URL="${apiUrl}//"\nHUB_CLIENT_ID=window-test-client\nHUB_CLIENT_SECRET='s3cret'\n` },
  });
  t.after(() => app.stop());
  await openConsole(app);
  assert.deepEqual((await app.ipc('main', 'get-app-info')).hub, { configured: true, apiUrl });

  await app.eval('main', "document.querySelector('#main-tabs [data-bs-target=\"#tab-contact\"]').click(); return null");
  const purposes = await until('the service purposes', () => app.eval('main', `
    const list = [...document.querySelectorAll('#contact-purpose option')].map((o) => [o.value, o.textContent]);
    return list[0]?.[0] === 'prayer' && list`));
  assert.deepEqual(purposes, [['prayer', 'Prayer <request>'], ['support', 'Support']]);

  const send = (title) => app.eval('main', `
    document.getElementById('contact-purpose').value = 'support';
    document.getElementById('contact-title').value = ${JSON.stringify(title)};
    document.getElementById('contact-message').value = 'Sent from the window test.';
    document.getElementById('contact-submit-btn').click();
    return null`);
  const sentMeta = () => until('the sent panel', () => app.eval('main', `
    const panel = document.getElementById('contact-sent-panel');
    return !panel.hidden && document.getElementById('contact-sent-meta').textContent`));
  await send('First');
  assert.equal(await sentMeta(), 'Reference #7 · Confirmation sent to support');
  await app.eval('main', "document.getElementById('contact-send-another-btn').click(); return null");
  await send('Second');
  await sentMeta();

  const requests = server.log.filter((r) => r.path.startsWith('/files/hub/'));
  assert.deepEqual(requests.map((r) => `${r.method} ${r.path}`), [
    'GET /files/hub/contact/purposes',
    'POST /files/hub/auth/token',
    'POST /files/hub/contact/submit',
    'POST /files/hub/contact/submit',
  ]);
  assert.equal(requests[0].headers.authorization, undefined, 'the purposes need no token');
  assert.deepEqual(requests.slice(2).map((r) => r.headers.authorization), ['Bearer tok-window', 'Bearer tok-window']);

  // The connection test forgets the cached token and never shows the secret.
  assert.deepEqual(await app.ipc('main', 'hub-test-auth'),
    { ok: true, status: null, error: null, apiUrl, clientId: 'window-test-…' });
  assert.equal(server.log.filter((r) => r.path === '/files/hub/auth/token').length, 2);
});
