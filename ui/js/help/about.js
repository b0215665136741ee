// The About tab: version and last-updated line from "get-app-info", and the credit line for
// the texts and topical data that ship with the application.
(function () {
  'use strict';

  const DATA_CREDIT = 'Bible texts: King James Version and World English Bible, both in the public domain, '
    + 'from the CrossWire SWORD Project modules. Topical verse data: Nave\'s Topical Bible (public domain), '
    + 'from the CrossWire SWORD Project module.';

  let creditAdded = false;

  function formatLastUpdated(value) {
    if (value == null || value === '') return '—';
    const date = new Date(value);
    if (Number.isNaN(date.getTime())) return '—';
    return date.toLocaleString(undefined, {
      year: 'numeric', month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit',
    });
  }

  function appendCredit() {
    if (creditAdded) return;
    const tab = document.getElementById('tab-about');
    if (!tab) return;
    creditAdded = true;
    const line = document.createElement('p');
    line.className = 'about-data-credit small text-muted';
    line.textContent = DATA_CREDIT;
    (tab.querySelector('.about-content') || tab).appendChild(line);
  }

  async function initAbout() {
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', appendCredit, { once: true });
    } else {
      appendCredit();
    }
    try {
      if (!window.api) throw new Error('The connection to the application is not available.');
      const info = await window.api.getAppInfo();
      const version = document.getElementById('about-version');
      if (version && info && info.version != null && info.version !== '') version.textContent = String(info.version);
      const updated = document.getElementById('about-last-updated');
      if (updated && info && info.lastUpdated != null) updated.textContent = formatLastUpdated(info.lastUpdated);
    } catch (err) {
      console.error('About init failed:', err);
    }
  }

  window.About = { initAbout, formatLastUpdated };
})();
