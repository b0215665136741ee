// In-page message, confirm and prompt dialogs. The browser's own confirm() and prompt() block the page
// (and with it every event from the back end), so the console uses these instead.
// Dialogs open one at a time: a call made while one is open waits for it to be answered.
(function () {
  'use strict';

  let queue = Promise.resolve();

  function enqueue(open) {
    const result = queue.then(open, open);
    // A dialog that failed must not hold up the next one.
    queue = result.catch(() => {});
    return result;
  }

  function openDialog(kind, message, value, options) {
    return new Promise((resolve) => {
      const opts = options || {};
      const okLabel = opts.ok != null ? String(opts.ok) : 'OK';
      const cancelLabel = opts.cancel != null ? String(opts.cancel) : 'Cancel';
      const danger = Boolean(opts.danger);
      const previousFocus = document.activeElement;

      const backdrop = document.createElement('div');
      backdrop.className = 'app-dialog-backdrop';
      backdrop.setAttribute('data-app-dialog', kind);

      const box = document.createElement('div');
      box.className = 'app-dialog';
      box.setAttribute('role', kind === 'prompt' ? 'dialog' : 'alertdialog');
      box.setAttribute('aria-modal', 'true');

      const text = document.createElement('div');
      text.className = 'app-dialog-message';
      text.textContent = message == null ? '' : String(message);
      box.appendChild(text);

      let field = null;
      if (kind === 'prompt') {
        field = document.createElement('input');
        field.type = 'text';
        field.className = 'form-control app-dialog-input';
        field.value = value == null ? '' : String(value);
        box.appendChild(field);
      }

      const buttons = document.createElement('div');
      buttons.className = 'app-dialog-buttons';
      const cancelBtn = document.createElement('button');
      cancelBtn.type = 'button';
      cancelBtn.className = 'btn btn-secondary app-dialog-cancel';
      cancelBtn.textContent = cancelLabel;
      const okBtn = document.createElement('button');
      okBtn.type = 'button';
      okBtn.className = `btn ${danger ? 'btn-danger' : 'btn-primary'} app-dialog-ok`;
      okBtn.textContent = okLabel;
      // A message asks nothing: it has only its OK button.
      if (kind === 'alert') buttons.append(okBtn);
      else buttons.append(cancelBtn, okBtn);
      box.appendChild(buttons);
      backdrop.appendChild(box);

      const focusables = field ? [field, cancelBtn, okBtn] : (kind === 'alert' ? [okBtn] : [cancelBtn, okBtn]);
      let settled = false;

      function finish(accepted) {
        if (settled) return;
        settled = true;
        document.removeEventListener('keydown', onKey, true);
        backdrop.remove();
        if (previousFocus && typeof previousFocus.focus === 'function' && previousFocus.isConnected) {
          try { previousFocus.focus(); } catch (_) { /* focus is a courtesy */ }
        }
        if (kind === 'alert') resolve(undefined);
        else if (kind === 'confirm') resolve(Boolean(accepted));
        else resolve(accepted ? field.value : null);
      }

      function onKey(event) {
        const key = event.key;
        if (key === 'Escape') {
          finish(false);
        } else if (key === 'Enter') {
          if (kind === 'confirm' && document.activeElement === cancelBtn) finish(false);
          else finish(true);
        } else if (key === 'Tab') {
          const index = focusables.indexOf(document.activeElement);
          const step = event.shiftKey ? -1 : 1;
          const next = index < 0 ? 0 : (index + step + focusables.length) % focusables.length;
          focusables[next].focus();
        } else {
          return;
        }
        event.preventDefault();
        event.stopPropagation();
        event.stopImmediatePropagation();
      }

      okBtn.addEventListener('click', () => finish(true));
      cancelBtn.addEventListener('click', () => finish(false));
      backdrop.addEventListener('click', (event) => {
        if (event.target === backdrop) finish(false);
      });

      try {
        document.addEventListener('keydown', onKey, true);
        document.body.appendChild(backdrop);
        if (field) {
          field.focus();
          field.select();
        } else if (danger) {
          cancelBtn.focus();
        } else {
          okBtn.focus();
        }
      } catch (err) {
        console.error('Dialog failed:', err);
        finish(false);
      }
    });
  }

  function appConfirm(message, options) {
    return enqueue(() => openDialog('confirm', message, '', options));
  }

  // A message the operator only acknowledges (a failure, not a question).
  function appAlert(message, options) {
    return enqueue(() => openDialog('alert', message, '', options));
  }

  function appPrompt(message, value = '', options) {
    return enqueue(() => openDialog('prompt', message, value, options));
  }

  function isDialogOpen() {
    return Boolean(document.querySelector('.app-dialog-backdrop'));
  }

  window.appConfirm = appConfirm;
  window.appAlert = appAlert;
  window.appPrompt = appPrompt;
  window.isAppDialogOpen = isDialogOpen;
})();
