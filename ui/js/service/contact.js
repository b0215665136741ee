// The Contact us tab: a message (purpose, title, text) to the maker's support through the
// service client. Purposes come from the service once per page load; without it the built-in
// ones stay. Every text from the service goes into the page as text, never as markup.
(function () {
  'use strict';

  const BUILTIN_PURPOSES = [
    { value: 'enquiry', label: 'Enquiry' },
    { value: 'support', label: 'Support' },
    { value: 'billing', label: 'Billing' },
    { value: 'feedback', label: 'Feedback' },
    { value: 'feature_request', label: 'Feature request' },
    { value: 'bug_report', label: 'Bug report' },
  ];
  const SEND_LABEL = 'Send message';
  const FAILED = 'Could not send your message.';
  const SENT_COPY = 'We received your message and our team has been notified. We will get back to you soon.';
  const SAVED_COPY = 'Your message was saved successfully. Email notification could not be sent, but our team can still see it in the hub.';
  const PANEL_DELAY_MS = 320;
  const TONES = ['success', 'danger', 'warning', 'muted'];

  let purposesRequested = false;
  // A build without service settings says so from the start instead of refusing on Send.
  let serviceMissing = false;
  let panelWanted = false;
  let panelTimer = null;
  let bound = false;

  const $ = (id) => document.getElementById(id);

  function hub() {
    return window.hub || null;
  }

  function setContactStatus(text, tone) {
    const line = $('contact-status');
    if (!line) return;
    line.textContent = text || '';
    for (const t of TONES) line.classList.remove(`contact-status-${t}`);
    if (text && tone) line.classList.add(`contact-status-${tone}`);
  }

  // The text of a member: absent or null is empty, anything else its string form.
  function textOf(value) {
    if (value === undefined || value === null) return '';
    return String(value);
  }

  function firstPresent(item, keys) {
    for (const key of keys) {
      if (item[key] !== undefined && item[key] !== null) return item[key];
    }
    return undefined;
  }

  // Service items -> {value, label}; items without a value are dropped.
  function normalizePurposes(items) {
    const out = [];
    for (const item of Array.isArray(items) ? items : []) {
      if (!item || typeof item !== 'object') continue;
      const value = textOf(firstPresent(item, ['value', 'key', 'id'])).trim();
      if (!value) continue;
      const label = textOf(firstPresent(item, ['label', 'name']) ?? value).trim() || value;
      out.push({ value, label });
    }
    return out;
  }

  function fillPurposes(list) {
    const select = $('contact-purpose');
    if (!select) return;
    const chosen = select.value;
    const purposes = list.length ? list : BUILTIN_PURPOSES;
    select.replaceChildren();
    for (const p of purposes) {
      const option = document.createElement('option');
      option.value = p.value;
      option.textContent = p.label;
      select.appendChild(option);
    }
    if (purposes.some((p) => p.value === chosen)) select.value = chosen;
  }

  async function loadPurposes() {
    if (purposesRequested) return;
    purposesRequested = true;
    const h = hub();
    if (!h) return;
    let reply;
    try {
      reply = await h.getContactPurposes();
    } catch (err) {
      console.error('Contact purposes failed:', err);
      return;
    }
    if (!reply || typeof reply !== 'object') return;
    const items = reply.purposes ?? reply.data ?? reply.items;
    if (Array.isArray(items) && items.length) fillPurposes(normalizePurposes(items));
  }

  function panelShowing() {
    const panel = $('contact-sent-panel');
    return !!panel && !panel.hidden;
  }

  function refreshContactState() {
    const card = $('contact-form-card');
    if (!card) return;
    card.hidden = false;
    loadPurposes();
    if (!panelShowing()) setContactStatus('');
  }

  function setSending(sending) {
    const button = $('contact-submit-btn');
    if (!button) return;
    button.disabled = sending || serviceMissing;
    button.classList.toggle('is-sending', sending);
    button.setAttribute('aria-busy', sending ? 'true' : 'false');
    if (sending) {
      const spinner = document.createElement('span');
      spinner.className = 'spinner-border spinner-border-sm';
      spinner.setAttribute('role', 'status');
      spinner.setAttribute('aria-label', 'Sending');
      button.replaceChildren(spinner);
    } else {
      button.textContent = SEND_LABEL;
    }
  }

  function showSentPanel(reply) {
    setContactStatus('');
    const hasReference = reply.message_id !== undefined && reply.message_id !== null && reply.message_id !== '';
    const reference = hasReference ? `#${reply.message_id}` : '';
    const sent = reply.email_sent !== false;
    const copy = $('contact-sent-copy');
    if (copy) copy.textContent = sent ? SENT_COPY : SAVED_COPY;
    const meta = $('contact-sent-meta');
    if (meta) {
      const parts = [];
      if (reference) parts.push(`Reference ${reference}`);
      parts.push(sent ? 'Confirmation sent to support' : 'Saved to Selvane Hub');
      meta.textContent = parts.join(' · ');
    }
    const fields = $('contact-form-fields');
    if (fields) fields.classList.add('is-leaving');
    panelWanted = true;
    clearTimeout(panelTimer);
    panelTimer = setTimeout(() => {
      panelTimer = null;
      if (!panelWanted) return;
      if (fields) fields.hidden = true;
      const panel = $('contact-sent-panel');
      if (!panel) return;
      // A fresh copy of the picture, so its animation plays from the start again.
      const art = panel.querySelector('.contact-sent-art');
      if (art) art.replaceWith(art.cloneNode(true));
      panel.hidden = false;
      panel.classList.remove('is-entering');
      void panel.offsetWidth;
      panel.classList.add('is-entering');
    }, PANEL_DELAY_MS);
  }

  function hideSentPanel() {
    panelWanted = false;
    clearTimeout(panelTimer);
    panelTimer = null;
    const panel = $('contact-sent-panel');
    if (panel) {
      panel.hidden = true;
      panel.classList.remove('is-entering');
    }
    const fields = $('contact-form-fields');
    if (fields) {
      fields.hidden = false;
      fields.classList.remove('is-leaving');
    }
  }

  function clearForm() {
    const title = $('contact-title');
    if (title) title.value = '';
    const message = $('contact-message');
    if (message) message.value = '';
    setContactStatus('');
  }

  async function sendMessage() {
    if (serviceMissing) return;
    const purpose = ($('contact-purpose')?.value || '').trim();
    const title = ($('contact-title')?.value || '').trim();
    const message = ($('contact-message')?.value || '').trim();
    if (!purpose) return setContactStatus('Choose a purpose for your message.', 'warning');
    if (!title) return setContactStatus('Enter a brief title for your message.', 'warning');
    if (!message) return setContactStatus('Enter your message.', 'warning');
    setSending(true);
    setContactStatus('');
    try {
      const h = hub();
      if (!h) throw new Error(FAILED);
      const reply = await h.submitContact({ purpose, title, message });
      if (!reply || reply.success !== true) {
        const text = (reply && (reply.error || reply.message)) || FAILED;
        setContactStatus(String(text), 'danger');
      } else {
        showSentPanel(reply);
      }
    } catch (err) {
      setContactStatus((err && err.message) || FAILED, 'danger');
    } finally {
      setSending(false);
    }
  }

  function onTabShown() {
    hideSentPanel();
    clearForm();
    refreshContactState();
  }

  function bind() {
    if (bound) return;
    bound = true;
    $('contact-submit-btn')?.addEventListener('click', (event) => {
      event.preventDefault();
      if ($('contact-submit-btn').disabled) return;
      sendMessage();
    });
    $('contact-form-fields')?.addEventListener('submit', (event) => event.preventDefault());
    $('contact-send-another-btn')?.addEventListener('click', (event) => {
      event.preventDefault();
      hideSentPanel();
      clearForm();
    });
    document.querySelector('[data-bs-target="#tab-contact"]')?.addEventListener('shown.bs.tab', onTabShown);
  }

  async function checkService() {
    const h = hub();
    if (!h) return;
    let reply;
    try {
      reply = await h.getStatus();
    } catch (err) {
      console.error('Service status failed:', err);
      return;
    }
    if (!reply || reply.configured !== false) return;
    serviceMissing = true;
    const note = $('contact-unavailable');
    if (note) note.hidden = false;
    const button = $('contact-submit-btn');
    if (button) button.disabled = true;
  }

  function initContact() {
    fillPurposes([]);
    bind();
    refreshContactState();
    return checkService();
  }

  window.Contact = { initContact, refreshContactState, normalizePurposes, BUILTIN_PURPOSES };
})();
