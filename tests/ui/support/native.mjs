// A stand-in for the native object that the desktop shell gives every page
// (window.__selvane__: label, invoke, listen, unlisten, assetUrl), for page tests in Chromium.
//
//   const native = await installNative(page, {
//     label: 'main',
//     handle: async (channel, args, label) => {        // answer like the back end would
//       if (channel === 'get-styles') return { ui: {} };
//       throw new Error(`This feature is not available in this build yet (${channel}).`);
//     },
//   });
//   await page.goto(`${server.url}/index.html`);
//   await native.emit('styles-changed', { ... });      // a back-end event to this page
//   native.calls                                       // [{channel, args}] in call order
//
// As in the application, replies and arguments travel as JSON (so only JSON values survive),
// a rejection is an Error whose message is the thrown error's message, and listen callbacks get
// the payload. Call installNative before the page loads.
export async function installNative(page, { label = 'main', handle = async () => null } = {}) {
  const calls = [];
  await page.exposeBinding('__selvaneStandIn', async (_source, channel, argsText) => {
    const args = JSON.parse(argsText);
    calls.push({ channel, args });
    try {
      const value = await handle(channel, args, label);
      return JSON.stringify({ ok: true, value: value === undefined ? null : value });
    } catch (error) {
      return JSON.stringify({ ok: false, error: error && error.message !== undefined ? error.message : String(error) });
    }
  });
  await page.addInitScript((windowLabel) => {
    const listeners = new Map();
    let next = 1;
    const native = {
      label: windowLabel,
      invoke(channel, args) {
        let text;
        try {
          text = JSON.stringify(Array.isArray(args) ? args : []);
        } catch (error) {
          return Promise.reject(error);
        }
        return window.__selvaneStandIn(String(channel), text).then((answer) => {
          const reply = JSON.parse(answer);
          if (reply.ok) return reply.value;
          throw new Error(reply.error);
        });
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
  }, label);
  return {
    calls,
    emit: (event, payload = null) =>
      page.evaluate(([e, p]) => window.__selvane__._emit(e, p), [event, JSON.parse(JSON.stringify(payload))]),
  };
}
