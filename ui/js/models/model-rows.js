// What the speech-model and AI-model panels share: byte labels, merging the back end's model
// list into the panel's rows, ending a download, and drawing the rows (anew when the set of
// models changes, otherwise in place, so a button under the pointer stays the same element).
(function () {
  'use strict';

  const KB = 1024;
  const MB = 1048576;
  const GB = 1073741824;

  function formatBytes(value) {
    const n = Number(value);
    if (!Number.isFinite(n) || n <= 0) return '—';
    if (n < MB) return `~${Math.round(n / KB)} KB`;
    if (n < GB) return `~${Math.round(n / MB)} MB`;
    return `~${(n / GB).toFixed(1)} GB`;
  }

  // Sizes on the header button, the tiles and the panel introductions: decimal gigabytes.
  function decimalGb(bytes) {
    const n = Number(bytes);
    return `${(Number.isFinite(n) && n > 0 ? n / 1e9 : 0).toFixed(1)} GB`;
  }

  const isInstalled = (row) => Boolean(row && (row.installed === true || Number(row.sizeOnDisk) > 0));
  const percentOf = (v) => {
    const n = Number(v);
    return Number.isFinite(n) ? Math.max(0, Math.min(100, Math.round(n))) : 0;
  };

  // catalog: the back end's entries as it last listed them; remote: the back end's list entries (or none); previous: the
  // rows drawn before; activeDownloadId: this panel's download; activeId: the chosen model.
  // Where the back end lists an entry, its word on the disk and on running downloads is the
  // truth; the rows drawn before only fill in for a list that did not come.
  function mergeRows(catalog, remote, previous, activeDownloadId, activeId) {
    const remoteList = Array.isArray(remote) ? remote : [];
    const previousList = Array.isArray(previous) ? previous : [];
    return catalog.map((entry) => {
      const r = remoteList.find((m) => m && m.id === entry.id) || null;
      const p = previousList.find((m) => m && m.id === entry.id) || null;
      const mine = activeDownloadId === entry.id;
      let sizeOnDisk;
      let installed;
      let downloading;
      let downloadPercent;
      if (r) {
        sizeOnDisk = Number(r.sizeOnDisk) || 0;
        installed = r.installed === true || sizeOnDisk > 0;
        downloading = Boolean(mine || r.downloading);
        const listed = r.downloading ? percentOf(r.downloadPercent) : 0;
        downloadPercent = mine ? Math.max(percentOf(p && p.downloadPercent), listed) : listed;
      } else {
        sizeOnDisk = Number(p && p.sizeOnDisk) || 0;
        installed = isInstalled(p);
        downloading = Boolean(mine || (p && p.downloading && !installed));
        downloadPercent = percentOf(p && p.downloadPercent);
      }
      const row = { ...entry, ...(p && !r ? { loadError: p.loadError } : {}), ...(r || {}) };
      row.installed = installed;
      row.downloading = downloading;
      row.downloadPercent = downloadPercent;
      row.sizeOnDisk = sizeOnDisk;
      row.sizeLabel = formatBytes(row.sizeBytes);
      row.sizeOnDiskLabel = sizeOnDisk ? formatBytes(sizeOnDisk) : '';
      row.loadError = typeof row.loadError === 'string' && row.loadError ? row.loadError : '';
      row.active = installed && (r && Object.prototype.hasOwnProperty.call(r, 'active') ? r.active === true : entry.id === activeId);
      return row;
    });
  }

  // The row's state, badge and action. followerText: the badge of a row that downloads without
  // being this panel's download ("Downloading…" in the speech panel, null for the percent).
  // A file that did not load, or a model whose voice detector is missing, is offered for
  // download again rather than shown as in use.
  function rowView(row, activeDownloadId, followerText) {
    const mine = row.id === activeDownloadId;
    const p = percentOf(row.downloadPercent);
    if (mine || row.downloading) {
      const badge = !mine && followerText ? followerText : (p > 0 ? `Downloading ${p}%` : 'Downloading…');
      return { state: 'downloading', badge, action: 'Cancel', kind: 'cancel' };
    }
    if (row.loadError) return { state: 'unloadable', badge: 'Could not be loaded', action: 'Download', kind: 'download' };
    if (row.detectorMissing) return { state: 'incomplete', badge: 'Voice detector missing', action: 'Download', kind: 'download' };
    if (row.active) return { state: 'active', badge: 'Active', action: 'Using', kind: '' };
    if (row.installed) return { state: 'downloaded', badge: 'Downloaded', action: 'Use', kind: 'use' };
    return { state: 'available', badge: 'Available', action: 'Download', kind: 'download' };
  }

  function part(tag, className, parent) {
    const node = document.createElement(tag);
    node.className = className;
    if (parent) parent.append(node);
    return node;
  }

  function buildRow(prefix) {
    const item = part('div', `${prefix}-row model-row`);
    const head = part('div', 'model-row-head', item);
    part('span', 'model-row-label', head);
    part('span', 'model-row-size', head);
    part('span', 'model-row-badge badge', head);
    part('div', 'model-row-description settings-hint', item);
    const strip = part('div', 'model-row-progress', item);
    const track = part('div', 'progress', strip);
    part('div', 'progress-bar model-row-bar', track);
    part('span', 'model-row-progress-label', strip);
    part('span', 'model-row-progress-percent', strip);
    const action = part('button', `btn btn-sm ${prefix}-action model-row-action`, item);
    action.type = 'button';
    return item;
  }

  function fillRow(item, row, view) {
    const q = (cls) => item.querySelector(`.${cls}`);
    item.dataset.modelId = row.id;
    item.dataset.state = view.state;
    q('model-row-label').textContent = row.label || row.id;
    q('model-row-size').textContent = row.installed && row.sizeOnDiskLabel ? `${row.sizeOnDiskLabel} on disk` : (row.sizeLabel || '');
    q('model-row-badge').textContent = view.badge;
    // Why the row cannot be used stays in sight, in place of the description, except while it
    // downloads: the download is what is so then.
    const why = view.state === 'downloading' ? '' : (row.loadError || row.detectorError);
    q('model-row-description').textContent = why || row.description || '';
    const strip = q('model-row-progress');
    strip.hidden = view.state !== 'downloading';
    const p = percentOf(row.downloadPercent);
    q('model-row-bar').style.width = `${p}%`;
    q('model-row-progress-label').textContent = p > 0 ? 'Downloading…' : 'Starting download…';
    q('model-row-progress-percent').textContent = `${p}%`;
    const action = q('model-row-action');
    action.textContent = view.action;
    action.disabled = !view.kind;
    action.dataset.modelId = row.id;
    action.dataset.action = view.kind;
  }

  // Draws rows into the list; returns the key of the ids drawn.
  function drawRows(list, rows, { prefix, activeDownloadId, followerText, drawnKey }) {
    if (!list) return drawnKey;
    const key = rows.map((r) => r.id).join('|');
    if (key !== drawnKey || list.children.length !== rows.length) {
      list.textContent = '';
      for (let i = 0; i < rows.length; i += 1) list.append(buildRow(prefix));
    }
    rows.forEach((row, i) => fillRow(list.children[i], row, rowView(row, activeDownloadId, followerText)));
    return key;
  }

  // What a chosen model that cannot be used is, in the words its row uses.
  function unusableState(row) {
    if (row && row.downloading) return 'downloading';
    if (row && row.loadError) return 'could not be loaded';
    return 'not downloaded';
  }

  // The "Using now" select: the downloaded models, or one disabled line for the chosen one.
  function drawSelect(select, rows, chosenId) {
    if (!select) return null;
    select.textContent = '';
    const ready = rows.filter(isInstalled);
    if (!ready.length) {
      const row = rows.find((r) => r.id === chosenId);
      const option = document.createElement('option');
      option.value = chosenId || '';
      option.disabled = true;
      option.selected = true;
      option.textContent = `${(row && row.label) || chosenId || 'Model'} (${unusableState(row)})`;
      select.append(option);
      return null;
    }
    const selected = ready.find((r) => r.id === chosenId) || ready[0];
    for (const row of ready) {
      const option = document.createElement('option');
      option.value = row.id;
      option.textContent = `${row.label || row.id} — ${row.active ? 'active' : 'downloaded'}`;
      option.selected = row === selected;
      select.append(option);
    }
    return selected;
  }

  // A panel's own download has ended: its row stops showing progress, and a failed one also
  // loses the percent it had reached.
  function endDownload(rows, id, { failed = false } = {}) {
    const row = rows.find((m) => m.id === id);
    if (!row) return;
    row.downloading = false;
    if (failed) row.downloadPercent = 0;
  }

  const { errorText } = window.ConsoleHelpers;

  window.ModelRows = { formatBytes, decimalGb, mergeRows, rowView, drawRows, drawSelect, isInstalled, percentOf, endDownload,
    errorText };
})();
