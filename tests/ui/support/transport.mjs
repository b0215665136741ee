// A stand-in for the desktop shell's native object window.__selvane__ (invoke, listen,
// unlisten and the shell's private _emit), installed before any page script.
//
// In the page:
//   window.__ipc.calls            every request as {channel, args}, in order
//   window.__ipc.replies[channel] a fixed reply value, or {__reject: 'text'} to reject
//   window.__ipc.held[channel]    true: the call stays pending until __ipc.settle(channel, ...)
//   window.__ipc.handler          optional (channel, args) => reply | Promise, consulted first
// From the test: ipcCalls(page, channel?), settle(page, channel, value | {__reject}), emit(page, ...).

export async function installTransport(page, replies = {}, held = []) {
  await page.addInitScript(({ replies, held }) => {
    const ipc = {
      calls: [],
      replies: { ...replies },
      held: Object.fromEntries(held.map((c) => [c, true])),
      pending: {},
      handler: null,
      settle(channel, value) {
        const list = ipc.pending[channel] || [];
        const next = list.shift();
        if (!next) return false;
        if (value && typeof value === 'object' && '__reject' in value) next.reject(value.__reject);
        else next.resolve(value === undefined ? null : value);
        return true;
      },
    };
    window.__ipc = ipc;
    const reply = (channel, args) => {
      ipc.calls.push({ channel, args: JSON.parse(JSON.stringify(args)), argCount: args.length });
      if (ipc.held[channel]) {
        return new Promise((resolve, reject) => {
          (ipc.pending[channel] = ipc.pending[channel] || []).push({ resolve, reject });
        });
      }
      if (typeof ipc.handler === 'function') {
        const answer = ipc.handler(channel, args);
        if (answer !== undefined) return Promise.resolve(answer);
      }
      if (Object.prototype.hasOwnProperty.call(ipc.replies, channel)) {
        const fixed = ipc.replies[channel];
        if (fixed && typeof fixed === 'object' && '__reject' in fixed) return Promise.reject(new Error(fixed.__reject));
        return Promise.resolve(JSON.parse(JSON.stringify(fixed)));
      }
      return Promise.resolve(null);
    };
    const listeners = new Map();
    let next = 1;
    const native = {
      label: new URLSearchParams(location.search).get('bootstrap') === '1' ? 'main' : 'splash',
      invoke: (channel, args) => reply(String(channel), Array.isArray(args) ? args : []),
      listen(event, callback) {
        const id = next++;
        listeners.set(id, { event: String(event), callback });
        return Promise.resolve(id);
      },
      unlisten(id) {
        listeners.delete(id);
        return Promise.resolve();
      },
      assetUrl: (path) => `asset://localhost/${encodeURIComponent(String(path))}`,
    };
    Object.defineProperty(native, '_emit', {
      value(event, payload) {
        for (const entry of Array.from(listeners.values())) {
          if (entry.event !== event) continue;
          try { entry.callback(payload); } catch (error) { console.error(error); }
        }
      },
    });
    ipc.listenerCount = () => listeners.size;
    Object.defineProperty(window, '__selvane__', { value: Object.freeze(native), configurable: false });
  }, { replies, held });
}

export async function ipcCalls(page, channel) {
  return page.evaluate((ch) => window.__ipc.calls.filter((c) => !ch || c.channel === ch), channel);
}

export async function settle(page, channel, value) {
  return page.evaluate(([ch, v]) => window.__ipc.settle(ch, v), [channel, value]);
}

export async function emit(page, event, payload) {
  await page.evaluate(([e, p]) => window.__selvane__._emit(e, p), [event, payload]);
}
