// Helpers for the bridge pages: settle a promise into a plain record for the report.
window.settle = (promise) =>
  promise.then(
    (value) => ({ ok: true, value: value instanceof ArrayBuffer ? { arrayBuffer: Array.from(new Uint8Array(value)) } : value }),
    (error) => ({ ok: false, error: String(error) }),
  );
window.invoke = (cmd, payload, options) =>
  settle(window.__SHELL_INTERNALS__.invoke(cmd, payload, options));
// A promise that never settles within `ms` reports as pending.
window.within = (promise, ms) =>
  Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve({ pending: true }), ms))]);
