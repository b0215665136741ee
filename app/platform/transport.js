// The native object window.__selvane__ of every page (see shell.hpp), injected before any page
// script. The shell embeds this file as it stands and writes the window's label, as JSON text,
// over the one label marker below; the page tests load the same file over a stand-in of
// WebKit's message handler.
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  const listeners = new Map();
  let next = 1;
  const native = {
    label: @LABEL@,
    invoke(channel, args) {
      if (!handler) return Promise.reject(new Error('The native bridge is not available.'));
      // JSON text both ways: WebKit's own value conversion does not keep the order of object keys.
      let message;
      try {
        message = JSON.stringify({ channel: String(channel), args: Array.isArray(args) ? args : [] });
      } catch (error) {
        return Promise.reject(error);
      }
      return handler.postMessage(message).then((text) => JSON.parse(text));
    },
    listen(event, callback) {
      const id = next++;
      listeners.set(id, { event: String(event), callback });
      return Promise.resolve(id);
    },
    unlisten(id) {
      listeners.delete(id);
      return Promise.resolve();
    },
    assetUrl(path) {
      return 'asset://localhost/' + encodeURIComponent(String(path));
    },
  };
  Object.defineProperty(native, '_emit', {
    value(event, payload) {
      for (const entry of Array.from(listeners.values())) {
        if (entry.event !== event) continue;
        try { entry.callback(payload); } catch (error) { console.error(error); }
      }
    },
  });
  Object.defineProperty(window, '__selvane__', { value: Object.freeze(native), configurable: false });
})();
