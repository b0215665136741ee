// The Bibles tab: the translations on this computer (built in and installed), the online
// catalogue with its search and downloads, deletion of installed files, and the working
// translation switch.
//
// Everything the catalogue or a Bible file says reaches the page as text only (textContent and
// data attributes), never as markup: both come from outside the application.
//
// Start-up draws the local lists and returns; the catalogue loads in the background, so a slow
// or absent catalogue never holds up the console.
(function () {
  'use strict';

  const CHECKING = 'Checking online catalog…';
  const NO_CATALOG = 'This build has no online Bible catalogue. Bible files copied into your Selvane Bibles folder '
    + 'are picked up and listed under On this computer.';

  let cachedOnlineCatalog = null;
  let cachedInstalledOverview = null;
  const activeDownloads = new Map();
  let bound = false;
  let catalogRequest = 0;

  const el = (id) => document.getElementById(id);
  const api = () => window.api;
  const S = () => window.AppState || {};
  const home = () => window.Home || null;
  const resolver = () => window.TranslationResolver || {};

  function status(text) {
    window.setStatus(text);
  }

  function errorText(err, fallback) {
    return (err && err.message) || fallback;
  }

  function make(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function button(label, action, className = 'btn btn-sm btn-outline-secondary') {
    const b = make('button', className, label);
    b.type = 'button';
    b.dataset.action = action;
    return b;
  }

  function showTab(selector) {
    const b = document.querySelector(selector);
    if (b && window.bootstrap && window.bootstrap.Tab) window.bootstrap.Tab.getOrCreateInstance(b).show();
  }

  const text = (value) => (typeof value === 'string' ? value : '');
  const itemId = (item) => text(item && item.id) || text(item && item.translationId);
  const itemUrl = (item) => text(item && item.downloadUrl) || text(item && item.url);
  const catalogItems = () => (cachedOnlineCatalog && Array.isArray(cachedOnlineCatalog.items)
    ? cachedOnlineCatalog.items.filter((i) => i && typeof i === 'object')
    : []);
  const nameOf = (entry) => text(entry.englishName) || text(entry.name) || itemId(entry) || 'Translation';
  const isLocal = (entry) => entry.source === 'builtin' || entry.source === 'installed' || entry.installed === true;

  function yearOf(entry) {
    if (entry.year) return String(entry.year);
    const m = text(entry.englishName).match(/\((\d{4})(?:\/\d{4})?\)/);
    return m ? m[1] : '';
  }

  // ---------------------------------------------------------------- rows

  function renderTranslationItem(entry) {
    const row = make('div', 'bibles-item');
    row.dataset.translationId = text(entry.id);
    const main = make('div', 'bibles-item-main');
    main.appendChild(make('div', 'bibles-item-name', nameOf(entry)));
    const detail = make('div', 'bibles-item-detail');
    const parts = [text(entry.id), text(entry.shortName) || '—', yearOf(entry)].filter(Boolean);
    detail.textContent = parts.join(' · ');
    const builtin = entry.source === 'builtin';
    const badge = make('span', `bibles-badge ${builtin ? 'bibles-badge--builtin' : 'bibles-badge--installed'}`,
      builtin ? 'Built in' : 'Installed');
    detail.append(' · ', badge);
    main.appendChild(detail);
    row.appendChild(main);

    const actions = make('div', 'bibles-item-actions');
    const current = entry.id === S().translationId;
    const use = button(current ? 'In use' : 'Use', 'use', current ? 'btn btn-sm btn-outline-secondary' : 'btn btn-sm btn-primary');
    use.disabled = current;
    use.dataset.translationId = text(entry.id);
    actions.appendChild(use);
    if (entry.source === 'installed') {
      const del = button('Delete', 'delete', 'btn btn-sm btn-outline-danger');
      del.title = 'Delete Bible file';
      del.dataset.translationId = text(entry.id);
      actions.appendChild(del);
    }
    row.appendChild(actions);
    return row;
  }

  function renderOnlineAction(item) {
    const cell = make('div', 'bibles-item-actions');
    const id = itemId(item);
    const entry = activeDownloads.get(id);
    const url = itemUrl(item);
    if (entry && entry.status === 'downloading') {
      const bar = make('div', 'progress bibles-progress');
      const fill = make('div', 'progress-bar');
      bar.setAttribute('role', 'progressbar');
      if (entry.percent === null || entry.percent === undefined) {
        fill.classList.add('progress-bar-striped', 'progress-bar-animated');
        fill.style.width = '100%';
        fill.textContent = 'Downloading…';
      } else {
        const p = Math.max(0, Math.min(100, Number(entry.percent) || 0));
        fill.style.width = `${p}%`;
        fill.textContent = `${p}%`;
        bar.setAttribute('aria-valuenow', String(p));
      }
      bar.appendChild(fill);
      cell.appendChild(bar);
    } else if (entry && entry.status === 'error') {
      cell.appendChild(make('span', 'bibles-error text-danger', entry.message || 'Download failed'));
      if (url) cell.appendChild(downloadButton('Retry', id, url, item));
    } else if (!url) {
      cell.appendChild(make('span', 'bibles-unavailable', 'Unavailable'));
    } else {
      cell.appendChild(downloadButton('Download Now', id, url, item));
    }
    return cell;
  }

  function downloadButton(label, id, url, item) {
    const b = button(label, 'download', 'btn btn-sm btn-primary');
    b.dataset.translationId = id;
    b.dataset.url = url;
    b.dataset.fileName = text(item.fileName);
    return b;
  }

  function renderOnlineItem(item) {
    const row = make('div', 'bibles-item bibles-online-item');
    const id = itemId(item);
    row.dataset.translationId = id;
    const fields = resolver().translationSearchFields(item);
    row.dataset.search = fields.join(' ').toLowerCase();
    const main = make('div', 'bibles-item-main');
    main.appendChild(make('div', 'bibles-item-name', nameOf(item)));
    main.appendChild(make('div', 'bibles-item-detail', [id, text(item.shortName)].filter(Boolean).join(' · ')));
    row.appendChild(main);
    row.appendChild(renderOnlineAction(item));
    return row;
  }

  // Re-renders the action cell of one online row, from the remembered catalogue item.
  function redrawRow(id) {
    const list = el('bibles-online-list');
    if (!list || !id) return;
    const item = catalogItems().find((i) => itemId(i) === id);
    if (!item) return;
    for (const row of list.querySelectorAll('.bibles-online-item')) {
      if (row.dataset.translationId !== id) continue;
      const old = row.querySelector('.bibles-item-actions');
      const fresh = renderOnlineAction(item);
      if (old) old.replaceWith(fresh);
      else row.appendChild(fresh);
    }
  }

  // ---------------------------------------------------------------- local lists

  function renderLocalLists() {
    const overview = cachedInstalledOverview || {};
    const builtin = Array.isArray(overview.builtin) ? overview.builtin : [];
    const installed = Array.isArray(overview.installed) ? overview.installed : [];
    const builtinList = el('bibles-builtin-list');
    if (builtinList) {
      builtinList.textContent = '';
      if (builtin.length) builtin.forEach((t) => builtinList.appendChild(renderTranslationItem(t)));
      else builtinList.appendChild(make('div', 'bibles-empty', 'No built-in translations found.'));
    }
    const installedList = el('bibles-installed-list');
    const empty = el('bibles-installed-empty');
    if (installedList) {
      installedList.textContent = '';
      installed.forEach((t) => installedList.appendChild(renderTranslationItem(t)));
    }
    if (empty) empty.hidden = installed.length > 0;
    // A second copy of a translation in another file is not used; the operator sees which.
    const leftOut = el('bibles-left-out');
    if (leftOut) {
      const notes = (Array.isArray(overview.leftOut) ? overview.leftOut : []).map((l) => text(l && l.message)).filter(Boolean);
      leftOut.textContent = '';
      notes.forEach((note) => leftOut.appendChild(make('p', '', note)));
      leftOut.hidden = notes.length === 0;
    }
  }

  async function loadLocalLists() {
    cachedInstalledOverview = await api().getBiblesOverview();
    renderLocalLists();
    return cachedInstalledOverview;
  }

  // ---------------------------------------------------------------- catalogue

  function searchPool(items) {
    const overview = cachedInstalledOverview || {};
    const builtin = Array.isArray(overview.builtin) ? overview.builtin : [];
    const installed = Array.isArray(overview.installed) ? overview.installed : [];
    const seen = new Set();
    const pool = items.map((item) => {
      const id = itemId(item);
      seen.add(id);
      const b = builtin.find((t) => t.id === id);
      if (b) return { ...item, source: 'builtin', installed: true, installedSource: 'builtin' };
      const i = installed.find((t) => t.id === id);
      if (i) {
        const merged = { ...item, source: 'installed', installed: true, installedSource: 'installed' };
        if (i.fileName) merged.fileName = i.fileName;
        return merged;
      }
      return item;
    });
    for (const t of [...builtin, ...installed]) {
      if (!seen.has(t.id)) {
        seen.add(t.id);
        pool.push(t);
      }
    }
    return pool;
  }

  function renderOnlineList(reply) {
    cachedOnlineCatalog = reply || null;
    const online = Boolean(reply && reply.online);
    const items = catalogItems();
    const notInstalled = items.filter((i) => i.installed !== true);
    const count = el('bibles-online-count');
    if (count) count.textContent = online ? ` (${notInstalled.length})` : '';
    const wrap = el('bibles-online-search-wrap');
    const empty = el('bibles-online-empty');
    const list = el('bibles-online-list');
    const statusLine = el('bibles-catalog-status');
    const url = reply && typeof reply.url === 'string' && reply.url ? reply.url : '';
    const where = url ? ` (${url})` : '';

    // A build without a catalogue offers the folder instead; nothing to refresh or retry.
    const noCatalog = Boolean(reply && reply.configured === false);
    const refresh = el('refresh-catalog-btn');
    if (refresh) refresh.hidden = noCatalog;
    const folder = el('bibles-catalog-folder-btn');
    if (folder) folder.hidden = !noCatalog;

    if (!online) {
      if (wrap) wrap.hidden = true;
      if (empty) {
        empty.hidden = true;
        empty.textContent = '';
      }
      if (list) list.textContent = '';
      if (statusLine) {
        const why = ((reply && reply.message) || 'Could not load online catalog.').replace(/\.$/, '');
        statusLine.textContent = noCatalog ? NO_CATALOG : `${why}${where}. Click Refresh catalog to try again.`;
      }
      return;
    }

    const field = el('bibles-online-search');
    const search = field ? field.value.trim() : '';
    let listed;
    let pool = notInstalled;
    if (search) {
      pool = searchPool(items);
      const matches = resolver().translationAbbreviationMatches;
      listed = typeof matches === 'function' ? pool.filter((e) => matches(e, search)) : [];
    } else {
      listed = notInstalled;
    }
    if (wrap) wrap.hidden = items.length === 0;

    let line;
    if (!items.length) line = `No translations in the online catalog yet.${where}`;
    else if (search && !listed.length) line = `No Bibles match “${search}”.`;
    else if (search && listed.length < pool.length) line = `${listed.length} of ${pool.length} match “${search}”.`;
    else if (search) line = `${listed.length} match “${search}”.`;
    else if (!notInstalled.length) line = 'All available online Bibles are already installed on this computer.';
    else line = `${notInstalled.length} available to download. Files are saved to your Selvane Bibles folder.`;
    if (statusLine) statusLine.textContent = line;

    if (empty) {
      if (search && !listed.length) {
        empty.textContent = `No Bibles match “${search}”. Try a name or abbreviation like NKJV or NASB.`;
        empty.hidden = false;
      } else {
        empty.textContent = '';
        empty.hidden = true;
      }
    }
    if (list) {
      list.textContent = '';
      listed.forEach((entry) => list.appendChild(isLocal(entry) ? renderTranslationItem(entry) : renderOnlineItem(entry)));
    }
  }

  // Only the newest request draws: an older answer arriving late must not replace it.
  async function fetchRemoteCatalogUi(loadingText = CHECKING) {
    const mine = ++catalogRequest;
    const statusLine = el('bibles-catalog-status');
    const refresh = el('refresh-catalog-btn');
    if (statusLine) statusLine.textContent = loadingText;
    if (refresh) refresh.disabled = true;
    try {
      const reply = await api().getRemoteBibleCatalog();
      if (mine === catalogRequest) renderOnlineList(reply);
      return reply;
    } finally {
      if (refresh && mine === catalogRequest) refresh.disabled = false;
    }
  }

  function catalogInBackground() {
    fetchRemoteCatalogUi(CHECKING).catch((err) => console.error('Loading the online catalog failed:', err));
  }

  async function refreshBiblesPage() {
    await loadLocalLists();
    return fetchRemoteCatalogUi(CHECKING);
  }

  // ---------------------------------------------------------------- working translation

  async function selectTranslation(id) {
    if (!id || id === S().translationId) return;
    const s = S();
    if (s.translationSelect) s.translationSelect.setValue(id, true);
    const list = await api().getTranslations();
    window.setTranslationCatalog(list);
    const record = (Array.isArray(s.translations) ? s.translations : []).find((t) => t && t.id === id);
    window.setCurrentTranslation(id, record ? { translation: record } : {});
    await window.saveAppState();
    renderLocalLists();
    const h = home();
    if (h) await h.loadBooksForTranslation();
    showTab('#main-tabs [data-bs-target="#tab-home"]');
  }

  async function afterBiblesChanged(removedIds = []) {
    const s = S();
    const removed = Array.isArray(removedIds) ? removedIds : [];
    await api().refreshBibles();
    const list = await api().getTranslations();
    window.setTranslationCatalog(list);
    const translations = Array.isArray(s.translations) ? s.translations : [];
    // A file taken away by hand is as gone as a deleted one.
    const needSwitch = removed.includes(s.translationId) || !translations.some((t) => t && t.id === s.translationId);
    if (s.translationSelect) {
      let next = s.translationId;
      if (needSwitch) {
        const builtin = translations.find((t) => t && t.source === 'builtin');
        next = (builtin && builtin.id) || (translations[0] && translations[0].id) || 'eng_kjv';
      }
      s.translationSelect.setOptions(translations.map((t) => ({
        value: t.id,
        text: `${t.englishName || t.id} (${t.shortName || t.id})`,
      })));
      s.translationSelect.setValue(next, true);
      window.setCurrentTranslation(next);
      if (needSwitch) {
        await window.saveAppState();
        const h = home();
        if (h) await h.loadBooksForTranslation();
      }
    }
    const h = home();
    if (h) h.refreshComparisonUi();
    await loadLocalLists();
    catalogInBackground();
  }

  // ---------------------------------------------------------------- delete and download

  async function deleteInstalledBible(id) {
    const overview = cachedInstalledOverview || {};
    const installed = Array.isArray(overview.installed) ? overview.installed : [];
    const entry = installed.find((t) => t.id === id);
    let question = 'Remove this Bible from this computer?';
    if (entry) {
      question = `Remove ${entry.fileName || 'this Bible file'} from this computer? This cannot be undone.`;
      const sameFile = installed.filter((t) => t.dbPath === entry.dbPath);
      if (sameFile.length > 1) {
        question += `\n\nThis file includes ${sameFile.length} translations:\n`
          + sameFile.map((t) => `• ${t.englishName}`).join('\n');
      }
    }
    const confirmed = await window.appConfirm(question, { ok: 'Delete', danger: true });
    if (!confirmed) return;
    let reply;
    try {
      reply = await api().deleteInstalledBible(id);
    } catch (err) {
      status(errorText(err, 'Could not delete Bible'));
      return;
    }
    try {
      await afterBiblesChanged((reply && reply.removedTranslationIds) || []);
    } catch (err) {
      status(errorText(err, 'Could not refresh the Bible list'));
      return;
    }
    status(`Removed ${(reply && reply.fileName) || 'Bible'}`);
  }

  // "Download of World English Bible failed (404)": the Bible named, the reason kept.
  function failureSentence(id, reason) {
    const item = catalogItems().find((i) => itemId(i) === id);
    const name = item ? nameOf(item) : id;
    const coded = /^Download failed( \(\d+\))?\.?$/.exec(reason);
    if (!reason || coded) return `Download of ${name} failed${coded && coded[1] ? coded[1] : ''}`;
    return `Download of ${name} failed: ${reason}`;
  }

  async function startBibleDownload({ id, url, fileName } = {}) {
    if (!id || !url) return;
    const running = activeDownloads.get(id);
    if (running && running.status === 'downloading') return;
    activeDownloads.set(id, { status: 'downloading', percent: 0, received: 0, total: 0 });
    redrawRow(id);
    let reply;
    try {
      reply = await api().downloadBible({ url, fileName: fileName || '', translationId: id });
    } catch (err) {
      // The failure stays in its row, beside Retry, until the operator tries again: with several
      // downloads the status bar shows only the latest.
      const failed = { status: 'error', message: failureSentence(id, errorText(err, '')) };
      activeDownloads.set(id, failed);
      redrawRow(id);
      status(failed.message);
      return;
    }
    activeDownloads.delete(id);
    redrawRow(id);
    try {
      await afterBiblesChanged();
    } catch (err) {
      status(errorText(err, 'Could not refresh the Bible list'));
      return;
    }
    status(`Installed ${(reply && reply.fileName) || id}`);
  }

  async function downloadCatalogItem(item) {
    const id = itemId(item);
    const url = itemUrl(item);
    if (!id || !url) return { ok: false, error: 'This Bible is not available to download.' };
    await startBibleDownload({ id, url, fileName: text(item.fileName) });
    return { ok: true };
  }

  async function downloadCatalogTranslation(id) {
    let catalog = cachedOnlineCatalog;
    if (!catalog || !catalog.online) catalog = await fetchRemoteCatalogUi(CHECKING);
    const items = catalog && Array.isArray(catalog.items) ? catalog.items : [];
    const item = items.find((i) => i && typeof i === 'object' && i.id === id);
    if (!item) return { ok: false, error: 'Translation not found in the online catalog.' };
    return downloadCatalogItem(item);
  }

  function onProgress(event) {
    const id = event && event.translationId;
    if (!id) return;
    const entry = activeDownloads.get(id);
    if (!entry || entry.status !== 'downloading') return;
    if (event.status === 'complete') {
      activeDownloads.delete(id);
      return;
    }
    entry.percent = event.percent === undefined ? null : event.percent;
    entry.received = event.received;
    entry.total = event.total;
    redrawRow(id);
  }

  // ---------------------------------------------------------------- tab

  function openOnlineBiblesTab(search = '') {
    showTab('#main-tabs [data-bs-target="#tab-bibles"]');
    showTab('#bibles-tab-online');
    const wrap = el('bibles-online-search-wrap');
    if (wrap) wrap.hidden = false;
    const field = el('bibles-online-search');
    if (search && field) {
      field.value = String(search);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
  }

  async function onListClick(event) {
    const b = event.target.closest('button[data-action]');
    if (!b || b.disabled) return;
    const id = b.dataset.translationId || '';
    if (b.dataset.action === 'use') {
      try {
        await selectTranslation(id);
      } catch (err) {
        status(errorText(err, 'Switching the translation failed.'));
      }
    } else if (b.dataset.action === 'delete') {
      await deleteInstalledBible(id);
    } else if (b.dataset.action === 'download') {
      await startBibleDownload({ id, url: b.dataset.url, fileName: b.dataset.fileName });
    }
  }

  function bindEvents() {
    if (bound) return;
    bound = true;
    for (const id of ['open-bibles-folder-btn', 'bibles-catalog-folder-btn']) {
      const folder = el(id);
      if (folder) {
        folder.addEventListener('click', () => {
          api().openBiblesFolder().catch((err) => status(errorText(err, 'Could not open the Bibles folder')));
        });
      }
    }
    const field = el('bibles-online-search');
    if (field) field.addEventListener('input', () => renderOnlineList(cachedOnlineCatalog));
    const refreshCatalog = el('refresh-catalog-btn');
    if (refreshCatalog) {
      refreshCatalog.addEventListener('click', async () => {
        const reply = await fetchRemoteCatalogUi(CHECKING);
        if (reply && reply.online) {
          const n = (Array.isArray(reply.items) ? reply.items : []).filter((i) => i && i.installed !== true).length;
          status(`Online catalog: ${n} available to download`);
        } else {
          status((reply && reply.message) || 'Could not reach online catalog');
        }
      });
    }
    const refreshList = el('refresh-bibles-btn');
    if (refreshList) {
      refreshList.addEventListener('click', async () => {
        try {
          await afterBiblesChanged();
          status('Bible list refreshed');
        } catch (err) {
          status(errorText(err, 'Could not refresh the Bible list'));
        }
      });
    }
    for (const id of ['bibles-tab-local', 'bibles-tab-online']) {
      const tab = el(id);
      if (tab) {
        tab.addEventListener('shown.bs.tab', () => {
          refreshBiblesPage().catch((err) => console.error('Reloading the Bibles tab failed:', err));
        });
      }
    }
    // The working translation may have changed elsewhere; "In use" follows it.
    const mainTab = document.querySelector('#main-tabs [data-bs-target="#tab-bibles"]');
    if (mainTab) mainTab.addEventListener('shown.bs.tab', () => renderLocalLists());
    for (const id of ['bibles-builtin-list', 'bibles-installed-list', 'bibles-online-list']) {
      const list = el(id);
      if (list) list.addEventListener('click', (event) => { onListClick(event); });
    }
  }

  let progressRegistered = false;

  async function initBibles() {
    if (!progressRegistered && api()) {
      progressRegistered = true;
      api().onBibleDownloadProgress(onProgress);
    }
    bindEvents();
    await loadLocalLists();
    catalogInBackground();
  }

  window.Bibles = {
    initBibles,
    refreshBiblesPage,
    selectTranslation,
    downloadCatalogTranslation,
    downloadCatalogItem,
    openOnlineBiblesTab,
  };
})();
