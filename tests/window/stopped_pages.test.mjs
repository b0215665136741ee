// A page whose web process ends is brought back, on two monitors under openbox: with John 3:16
// projected, the web processes of the live output and of the console are killed; the live
// window shows John 3:16 again with the current styles, the console comes back at the position
// it had, and nothing saved is lost. A page that keeps ending is left alone after three reloads
// within a minute, and the console and standard error say so; when it is the console's own
// page, a dialog of the shell says so and loads it again, and the live window stays as it was.
// A live page left stopped is never shown as live: the console says so in its Live pane, also
// after the console itself came back, and loads the live page again from there; a verse sent
// meanwhile reaches neither the live output nor the Live pane.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';

import { startApp, until } from './support/app.mjs';
import { openConsole, realClick, typeChapter, WORKSPACE_READY } from './support/console.mjs';

const monitors = ['1600x900', '1280x720'];

// The WebKitWebProcess processes below the application, found by parent pid in /proc.
async function webProcesses(rootPid) {
  const table = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const [state, parent] = stat.slice(close + 2).split(' ');
      if (state !== 'Z') table.set(Number(entry), { name: stat.slice(stat.indexOf('(') + 1, close), parent: Number(parent) });
    } catch {
      // ended meanwhile
    }
  }
  const below = (pid) => {
    for (let up = table.get(pid)?.parent; up; up = table.get(up)?.parent) if (up === rootPid) return true;
    return false;
  };
  // The kernel keeps 15 characters of a process name.
  return [...table].filter(([pid, p]) => p.name === 'WebKitWebProces' && below(pid)).map(([pid]) => pid).sort();
}

const liveWindow = (app) => app.eval('live', `return {
  mark: window.__mark || null,
  ref: document.getElementById('reference').textContent,
  colour: getComputedStyle(document.getElementById('reference')).color }`);

const consoleState = (app) => app.eval('main', `
  await window.App.ready;
  return {
    mark: window.__mark || null,
    position: [AppState.translationId, AppState.lastBookId, AppState.lastChapter, AppState.lastVerse],
    quick: document.getElementById('book-quick-input').value,
    rows: AppState.verseCache.length,
    live: AppState.livePayload && AppState.livePayload.reference,
  }`);

// Kills the processes and waits until each is gone.
async function kill(pids) {
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  await until('the killed processes gone', async () => {
    const left = await Promise.all(pids.map((pid) => readFile(`/proc/${pid}/stat`, 'utf8').then((s) => !/\) Z /.test(s), () => false)));
    return left.every((alive) => !alive);
  }, 10000);
}

async function mark(app, label) {
  await app.eval(label, 'window.__mark = "before"; return true');
}

// Ends the live page's web process three more times, each time waiting for the page to come
// back, but not after the last.
async function endLiveThreeMoreTimes(app, firstPid) {
  let livePid = firstPid;
  for (let end = 2; end <= 4; end += 1) {
    const others = (await webProcesses(app.process.pid)).filter((p) => p !== livePid);
    await mark(app, 'live');
    await kill([livePid]);
    if (end === 4) return;
    await until(`the live page back after end ${end}`, async () => (await app.eval('live', 'return window.__mark || null')) === null, 60000);
    livePid = await until('the new web process of live', async () => (await webProcesses(app.process.pid)).find((p) => !others.includes(p)), 10000);
  }
}

const sendLive = (app, index) => app.eval('main', `document.querySelector('#verse-list .verse-item[data-index="${index}"] .verse-live-btn').click(); return true`);

// An app on two monitors with the live output over the second and John 3:16 sent live from the
// console's verse list; `ready` waits for the console's workspace.
async function projectJohn316(t) {
  const app = await startApp({ monitors, windowManager: 'openbox' });
  t.after(() => app.stop());
  const ready = () => openConsole(app, { windowMs: 240000, pageMs: 120000, ready: WORKSPACE_READY, readyMs: 120000 });
  await ready();
  await app.waitForPage('live', 60000);
  const [, projector] = await app.ipc('main', 'get-displays');
  assert.equal((await app.ipc('main', 'set-live-display', projector.id)).ok, true);
  assert.equal((await app.ipc('main', 'toggle-live-window', true)).projecting, true);
  await typeChapter(app, { book: 'John', chapter: 3, bookId: 'JHN' });
  await sendLive(app, 15);
  await until('John 3:16 on the live window', async () => (await liveWindow(app)).ref === 'John 3:16');
  return { app, ready };
}

test('the live output and the console come back with their content after their web processes are killed', async (t) => {
  const app = await startApp({ monitors, windowManager: 'openbox' });
  t.after(() => app.stop());
  await openConsole(app, { windowMs: 240000, pageMs: 120000, ready: WORKSPACE_READY, readyMs: 120000 });
  await app.waitForPage('live', 60000);
  const [, projector] = await app.ipc('main', 'get-displays');
  assert.equal((await app.ipc('main', 'set-live-display', projector.id)).ok, true);
  assert.equal((await app.ipc('main', 'toggle-live-window', true)).projecting, true);
  await typeChapter(app, { book: 'John', chapter: 3, bookId: 'JHN' });
  await app.eval('main', `document.querySelector('#verse-list .verse-item[data-index="15"] .verse-live-btn').click(); return true`);
  await until('John 3:16 on the live window', async () => (await liveWindow(app)).ref === 'John 3:16');
  await app.ipc('main', 'set-styles', { reference: { color: '#ff0000', colorAlpha: 100 } });
  await until('the new colour on live', async () => (await liveWindow(app)).colour === 'rgb(255, 0, 0)');
  const before = await consoleState(app);
  assert.deepEqual(before.position.slice(1), ['JHN', 3, 16]);
  await mark(app, 'live');
  await mark(app, 'main');

  const pids = await webProcesses(app.process.pid);
  assert.ok(pids.length >= 2, `one web process per window, got ${pids}`);
  await kill(pids);

  // The shell keeps answering meanwhile, and each page comes back by itself.
  assert.ok((await app.windows()).some((w) => w.label === 'live' && w.visible));
  const live = await until('the live page back with John 3:16', async () => {
    const page = await liveWindow(app);
    return page.mark === null && page.ref === 'John 3:16' ? page : null;
  }, 60000);
  assert.equal(live.colour, 'rgb(255, 0, 0)');
  const after = await until('the console back', async () => {
    const page = await consoleState(app);
    return page.mark === null && page.rows > 0 ? page : null;
  }, 90000);
  assert.deepEqual(after.position, before.position);
  assert.equal(after.quick, 'John');
  assert.equal(after.live, 'John 3:16');
  assert.equal((await app.ipc('main', 'get-live-output-state')).projecting, true);
  assert.equal((await app.ipc('main', 'get-styles')).reference.color, '#ff0000');
  assert.match(app.stderr(), /The page of the live output stopped \(.+\); loading it again\./);
  assert.match(app.stderr(), /The page of the console stopped \(.+\); loading it again\./);
  assert.notEqual((await webProcesses(app.process.pid)).join(), pids.join());
});

test('a live page that keeps stopping is left alone after three reloads a minute, and the console says so', async (t) => {
  const app = await startApp({ monitors, windowManager: 'openbox' });
  t.after(() => app.stop());
  const ready = () => openConsole(app, { windowMs: 240000, pageMs: 120000, ready: WORKSPACE_READY, readyMs: 120000 });
  await ready();
  await app.waitForPage('live', 60000);

  const livePid = await processOf(app, 'live', ready);
  assert.ok(livePid, 'the live window has a web process of its own');

  // Two more ends are reloaded (three in all); the fourth within the minute is not.
  await endLiveThreeMoreTimes(app, livePid);
  const sentence = /The page of the live output stopped again \(.+\) and was not reloaded: it stopped 4 times within a minute\. Load it again from the console's Live pane, or restart the application\./;
  await until('the console told', async () => sentence.test(await app.eval('main', "return document.getElementById('status-bar').textContent")), 15000);
  assert.match(app.stderr(), sentence);
  // The console itself carries on.
  assert.equal((await app.ipc('main', 'get-displays')).length, 2);
});

// The web process of one window's page: the one whose end takes that page's mark with it. Ends
// of the processes tried first count towards their windows' reloads. A live page left stopped
// (`liveStopped`) takes no mark.
async function processOf(app, label, ready, { liveStopped = false } = {}) {
  // The console's page is by far the largest: its process is tried first.
  const size = async (pid) => Number((await readFile(`/proc/${pid}/statm`, 'utf8').catch(() => '0 0')).split(' ')[1]);
  const candidates = await webProcesses(app.process.pid);
  const sizes = new Map(await Promise.all(candidates.map(async (pid) => [pid, await size(pid)])));
  candidates.sort((a, b) => (label === 'main' ? sizes.get(b) - sizes.get(a) : sizes.get(a) - sizes.get(b)));
  for (const pid of candidates) {
    const others = (await webProcesses(app.process.pid)).filter((p) => p !== pid);
    if (!liveStopped) await mark(app, 'live');
    await mark(app, 'main');
    await kill([pid]);
    const gone = await until('a page reloaded', async () => {
      const page = await app.eval('live', 'return window.__mark || null').catch(() => 'away');
      return page === null ? 'live' : (await app.eval('main', 'return window.__mark || null').catch(() => 'away')) === null ? 'main' : null;
    }, 20000).catch(() => 'none');
    if (gone === 'none') continue;
    if (gone === 'live') await app.waitForPage('live', 60000);
    else await ready();
    if (gone === label) return until(`the new web process of ${label}`, async () => (await webProcesses(app.process.pid)).find((p) => !others.includes(p)), 10000);
  }
  return null;
}

test('a console page that keeps stopping is told in a dialog of the shell, which loads it again; the live window stays as it is', async (t) => {
  const { app, ready } = await projectJohn316(t);

  let consolePid = await processOf(app, 'main', ready);
  assert.ok(consolePid, 'the console has a web process of its own');
  await until('John 3:16 on the live window', async () => (await liveWindow(app)).ref === 'John 3:16', 60000);
  await mark(app, 'live');
  const before = await app.window('live');

  // The console's page ends again and again; the shell reloads it three times a minute, then
  // asks. (Ends that came before the minute began are forgotten, so it may take one or two more.)
  let dialogs = [];
  for (let end = 2; end <= 8 && dialogs.length === 0; end += 1) {
    const others = (await webProcesses(app.process.pid)).filter((p) => p !== consolePid);
    await kill([consolePid]);
    // A web process ended before it has started up takes the toolkit down with it: the next end
    // comes only once the reloaded page runs scripts.
    const next = await until(`the console reloaded or a dialog after end ${end}`, async () => {
      const shown = await app.request('message-dialogs');
      if (shown.length) return { shown };
      if ((await app.eval('main', 'return window.__mark || null').catch(() => 'away')) !== null) return null;
      const pid = (await webProcesses(app.process.pid)).find((p) => !others.includes(p));
      return pid ? { pid } : null;
    }, 60000);
    if (next.shown) dialogs = next.shown;
    else consolePid = next.pid;
  }
  const sentence = /The page of the console stopped again \(.+\) and was not reloaded: it stopped 4 times within a minute\. The live output stays as it is\. Load the console again now, or restart the application later\./;
  assert.equal(dialogs.length, 1);
  assert.match(dialogs[0].text, new RegExp(`^${sentence.source}$`));
  assert.deepEqual(dialogs[0].buttons, ['Close', 'Load the console again']);
  assert.equal(dialogs[0].visible, true);
  assert.match(app.stderr(), sentence);
  // The console's page stays stopped until the operator asks.
  await new Promise((ok) => setTimeout(ok, 1000));
  assert.equal((await app.request('message-dialogs')).length, 1);

  // The live window is untouched: the same page (still marked), the same verse, the same place,
  // still projecting, and it keeps answering while the dialog is open.
  const live = await liveWindow(app);
  assert.equal(live.mark, 'before');
  assert.equal(live.ref, 'John 3:16');
  assert.deepEqual(await app.window('live'), before);
  assert.equal((await app.ipc('live', 'get-live-output-state')).projecting, true);

  await app.request('answer-message-dialog', { button: 'Load the console again' });
  assert.deepEqual(await app.request('message-dialogs'), []);
  const back = await until('the console back', async () => {
    const page = await consoleState(app).catch(() => null);
    return page && page.mark === null && page.rows > 0 ? page : null;
  }, 120000);
  assert.equal(back.live, 'John 3:16');
  assert.equal((await liveWindow(app)).mark, 'before');
  await assert.rejects(app.request('answer-message-dialog', { button: 'Close' }), { message: 'No dialog shows a button Close.' });
});

test('a live page left stopped is told in the Live pane, also by a console that came back, and is loaded again from there', async (t) => {
  const { app, ready } = await projectJohn316(t);

  // The live page ends four times within the minute; the fourth end is left alone.
  const livePid = await processOf(app, 'live', ready);
  assert.ok(livePid, 'the live window has a web process of its own');
  await endLiveThreeMoreTimes(app, livePid);
  const sentence = /^The page of the live output stopped again \(.+\) and was not reloaded: it stopped 4 times within a minute\. Load it again from the console's Live pane, or restart the application\.$/;
  const told = () => app.eval('main', `return {
    status: document.getElementById('status-bar').textContent,
    pane: document.getElementById('live-stopped').hidden ? null : document.getElementById('live-stopped-text').textContent,
    live: document.getElementById('live-ref').textContent }`);
  const first = await until('the console told', async () => {
    const now = await told();
    return sentence.test(now.pane || '') ? now : null;
  }, 20000);
  assert.match(first.status, sentence);
  const stopped = await app.ipc('main', 'get-live-output-state');
  assert.equal(stopped.projecting, false);
  assert.equal(stopped.pageStopped, first.pane);

  // The console's own page ends and comes back: it learns of the stopped live page from the state.
  assert.ok(await processOf(app, 'main', ready, { liveStopped: true }), 'the console has a web process of its own');
  const back = await until('the console back and told', async () => {
    const now = await told().catch(() => null);
    return now && sentence.test(now.status) && now.pane === first.pane ? now : null;
  }, 60000);
  assert.equal(back.live, 'John 3:16');

  // A send is not called live, and the Live pane keeps what the live output holds.
  await sendLive(app, 16);
  await until('the send told as not reaching the live output', async () => (await told()).status
    === 'John 3:17 did not reach the live output: its page stopped. Load the live output again in the Live pane.', 15000);
  await until('the Live pane back on John 3:16', async () => (await told()).live === 'John 3:16', 15000);
  assert.equal(await app.eval('main', 'return AppState.livePayload.reference'), 'John 3:16');
  assert.equal((await app.ipc('main', 'get-live-output-state')).projecting, false);

  // The Live pane's button loads the page again, with what the console shows as live.
  await realClick(app, '#live-stopped-load-btn');
  const reloaded = await until('the live page loaded again with John 3:16', async () => {
    const page = await liveWindow(app).catch(() => null);
    return page && page.mark === null && page.ref === 'John 3:16' ? page : null;
  }, 60000);
  assert.equal(reloaded.ref, 'John 3:16');
  assert.equal((await told()).live, 'John 3:16');
  const after = await until('the console told the page is back', async () => {
    const now = await told();
    return now.pane === null ? now : null;
  }, 15000);
  assert.equal(after.status, 'The live output was loaded again and shows what is live.');
  const state = await app.ipc('main', 'get-live-output-state');
  assert.equal(state.projecting, true);
  assert.equal('pageStopped' in state, false);
  await sendLive(app, 17);
  await until('John 3:18 live on both', async () => (await told()).status === 'Live: John 3:18'
    && (await liveWindow(app)).ref === 'John 3:18', 30000);
});
