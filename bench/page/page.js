// The bridge benchmark page. It runs the same rows against the shell and against the bare
// baseline program (bench/baseline), measures in the page with performance.now() and posts
// the results to the bench server (bench/run.py):
//   GET  /bench/plan.json    which rows, how many calls
//   POST /bench/mark         {mark: "loaded"} once, {phase, edge: "start"|"end"} around the
//                            phases the server takes CPU figures of; answered after it read them
//   POST /bench/results      {results: {row: {...}}, errors: {row: text}}
// Where the shell's bridge object exists (the shell, the baseline's protocol mode) calls go
// through its invoke; elsewhere the page fetches ipc://localhost/<cmd> itself.
(async () => {
  const now = () => performance.now();
  const MiB = 1024 * 1024;

  async function post(path, body) {
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    return response.json();
  }

  const plan = await (await fetch('/bench/plan.json', { cache: 'no-store' })).json();
  if (document.readyState !== 'complete') {
    await new Promise((resolve) => window.addEventListener('load', resolve, { once: true }));
  }

  const internals = window.__SHELL_INTERNALS__;
  const bridged = !!(internals && typeof internals.invoke === 'function');

  // The bare page's own invoke: a POST with the arguments and nothing else. The "headers"
  // variant adds the protocol's other three headers, in a Headers object, as a page without
  // the bridge scripts would.
  const withHeaders = plan.target === 'headers';
  let headerIds = 1;
  function plainInvoke(cmd, payload = {}) {
    const raw = payload instanceof ArrayBuffer || ArrayBuffer.isView(payload);
    const type = raw ? 'application/octet-stream' : 'application/json';
    const headers = withHeaders
      ? new Headers([['Content-Type', type], ['Shell-Callback', String(headerIds++)],
                     ['Shell-Error', String(headerIds++)],
                     ['Shell-Invoke-Key', '00000000000000000000']])
      : { 'Content-Type': type };
    return fetch('ipc://localhost/' + encodeURIComponent(cmd), {
      method: 'POST',
      body: raw ? payload : JSON.stringify(payload),
      headers,
    }).then((response) => {
      const type = response.headers.get('Content-Type') || '';
      return type.startsWith('application/json') ? response.json() : response.arrayBuffer();
    });
  }

  // The bare page's fallback: a message with a callback id, answered by script.
  const plainCallbacks = new Map();
  let plainNextId = 1;
  window.__benchRunCallback = (id, value) => {
    const resolve = plainCallbacks.get(id);
    plainCallbacks.delete(id);
    if (resolve) resolve(value);
  };
  let plainOverMessages = false;
  function plainMessageInvoke(cmd, payload = {}) {
    return new Promise((resolve) => {
      const callback = plainNextId++;
      plainCallbacks.set(callback, resolve);
      window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, callback, payload }));
    });
  }

  const invoke = bridged
    ? internals.invoke
    : (cmd, payload) => (plainOverMessages ? plainMessageInvoke : plainInvoke)(cmd, payload);

  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  };

  function check(condition, what) {
    if (!condition) throw new Error('unexpected reply: ' + what);
  }

  // A phase the server takes CPU figures of: schedstat of the UI and web main threads at
  // its start and end.
  async function phase(name, calls, body) {
    await post('/bench/mark', { phase: name, edge: 'start' });
    const start = now();
    await body();
    const ms = now() - start;
    await post('/bench/mark', { phase: name, edge: 'end', calls });
    return ms;
  }

  async function lanes(width, count, call) {
    let next = 0;
    const lane = async () => {
      while (next < count) {
        next++;
        await call();
      }
    };
    await Promise.all(Array.from({ length: width }, lane));
  }

  async function smallCalls(name, width, cmd, count, validate) {
    validate(await invoke(cmd));  // warm-up, and a reply of the right kind
    const ms = await phase(name, count, () =>
      width === 1 ? (async () => { for (let i = 0; i < count; i++) await invoke(cmd); })()
        : lanes(width, count, () => invoke(cmd)));
    return { value: (count * 1000) / ms, unit: 'calls/s', ms, calls: count };
  }

  // Times `reps` calls one at a time after one warm-up; the row's value is their median.
  async function timed(reps, call, validate) {
    validate(await call());
    const times = [];
    for (let i = 0; i < reps; i++) {
      const start = now();
      await call();
      times.push(now() - start);
    }
    return { value: median(times), unit: 'ms', times };
  }

  // The baselines answer every small call with the same fixed text.
  const baseline = plan.target !== 'shell';
  const isVersion = (v) => check(typeof v === 'string' && v.length > 0, JSON.stringify(v));
  const isBool = (v) => check(typeof v === 'boolean' || (baseline && v === '0.1.2'),
                              JSON.stringify(v));
  const sizes = plan.sizes;
  const bigPath = (bytes) => '/' + 'a'.repeat(bytes - 1);
  const byteLength = (v) =>
    (v instanceof ArrayBuffer ? v.byteLength : Array.isArray(v) ? v.length : -1);

  // An image of width × height zero pixels; returns its resource id.
  async function makeImage(width, height) {
    const rgba = new Array(width * height * 4).fill(0);
    return invoke('plugin:image|new', { rgba, width, height });
  }

  // Event delivery: the page's own listener of "bench".
  let delivered = 0;
  let waiting = null;
  const onEvent = () => {
    delivered++;
    if (waiting && delivered >= waiting.until) {
      const w = waiting;
      waiting = null;
      w.resolve();
    }
  };
  window.__benchEvent = onEvent;
  const until = (count) => new Promise((resolve) => {
    if (delivered >= count) resolve();
    else waiting = { until: count, resolve };
  });
  let listening = false;
  async function listen() {
    if (listening) return;
    listening = true;
    const handler = bridged ? internals.transformCallback(onEvent) : 0;
    await invoke('plugin:event|listen', { event: 'bench', target: { kind: 'Any' }, handler });
  }
  const withTimeout = (promise, ms, what) => Promise.race([promise, new Promise((_, reject) =>
    setTimeout(() => reject(new Error(what + ': no delivery within ' + ms + ' ms')), ms))]);

  const images = {};
  const rows = {
    // A second with nothing to do: what the main threads spend on their own.
    idle: async () => {
      const ms = await phase('idle', 1, () => new Promise((resolve) => setTimeout(resolve, 1000)));
      return { value: ms, unit: 'ms' };
    },
    seq: () => smallCalls('seq', 1, 'plugin:app|version', sizes.calls, isVersion),
    par16: () => smallCalls('par16', 16, 'plugin:app|version', sizes.calls, isVersion),
    par256: () => smallCalls('par256', 256, 'plugin:app|version', sizes.calls256, isVersion),
    async: () => smallCalls('async', 1, 'plugin:window|inner_size', sizes.asyncCalls,
                            (v) => check(v && typeof v.width === 'number', JSON.stringify(v))),
    arg1m: () => {
      const path = bigPath(MiB);
      return timed(sizes.reps1m, () => invoke('plugin:path|is_absolute', { path }), isBool);
    },
    join1m: () => {
      const path = bigPath(MiB);
      // The shell joins one path into itself; the baseline echoes the arguments.
      return timed(sizes.reps1m, () => invoke('plugin:path|join', { paths: [path] }),
                   (v) => check(typeof v === 'string' ? v.length === MiB
                                : v && v.paths && v.paths[0].length === MiB, 'join'));
    },
    join10m: () => {
      const path = bigPath(10 * MiB);
      return timed(sizes.reps10m, () => invoke('plugin:path|join', { paths: [path] }),
                   (v) => check(typeof v === 'string' ? v.length === 10 * MiB
                                : v && v.paths && v.paths[0].length === 10 * MiB, 'join'));
    },
    arg10m: () => {
      const path = bigPath(10 * MiB);
      return timed(sizes.reps10m, () => invoke('plugin:path|is_absolute', { path }), isBool);
    },
    raw10: async () => {
      // No granted command reads raw bytes: 10 MiB go up as the raw body of
      // plugin:app|version (which ignores it) and come down as an image's pixels.
      images.raw = images.raw ?? await makeImage(2048, 1280);
      const up = new Uint8Array(10 * MiB);
      const upTimes = [], downTimes = [], rates = [];
      const down = () => invoke('plugin:image|rgba', { rid: images.raw });
      isVersion(await invoke('plugin:app|version', up));
      check(byteLength(await down()) === 10 * MiB, 'rgba of 2048x1280');
      for (let i = 0; i < sizes.reps10m; i++) {
        let start = now();
        await invoke('plugin:app|version', up);
        upTimes.push(now() - start);
        start = now();
        await down();
        downTimes.push(now() - start);
        rates.push((20 * MiB) / 1e6 / ((upTimes[i] + downTimes[i]) / 1000));
      }
      return {
        value: median(rates), unit: 'MB/s', rates,
        parts: { raw10_up: { value: median(upTimes), unit: 'ms', times: upTimes },
                 raw10_down: { value: median(downTimes), unit: 'ms', times: downTimes } },
      };
    },
    rgba1k: async () => {
      images.k = images.k ?? await makeImage(1024, 1024);
      return timed(sizes.reps1m, () => invoke('plugin:image|rgba', { rid: images.k }),
                   (v) => check(byteLength(v) === 4 * MiB, 'rgba of 1024x1024'));
    },
    events: async () => {
      await listen();
      const count = sizes.events;
      const emit = (i) => invoke('plugin:event|emit', { event: 'bench', payload: i });
      await withTimeout((async () => { const d = until(delivered + 1); await emit(0); await d; })(),
                        10000, 'event');
      const ms = await phase('events', count, async () => {
        for (let i = 0; i < count; i++) {
          const done = until(delivered + 1);
          await emit(i);
          await done;
        }
      });
      return { value: (count * 1000) / ms, unit: 'events/s', ms };
    },
    events16: async () => {
      await listen();
      const count = sizes.events;
      const target = delivered + count;
      const ms = await phase('events16', count, async () => {
        let i = 0;
        await lanes(16, count, () => invoke('plugin:event|emit', { event: 'bench', payload: i++ }));
        await withTimeout(until(target), 10000, 'events');
      });
      return { value: (count * 1000) / ms, unit: 'events/s', ms };
    },
    // The server reads the UI process's peak resident memory around this one call.
    body64m: async () => {
      const path = bigPath(64 * MiB);
      let reply;
      const ms = await phase('body64m', 1, async () => {
        reply = await invoke('plugin:path|is_absolute', { path });
      });
      isBool(reply);
      return { value: ms, unit: 'ms' };
    },
    // Last: a page that fell back stays on the message transport.
    message: async () => {
      if (bridged) {
        // As a page meets it: one failed scheme request, after which the bridge sends every
        // call over the message handler.
        const realFetch = window.fetch;
        window.fetch = (url, init) => {
          if (String(url).startsWith('ipc:')) {
            window.fetch = realFetch;
            return Promise.reject(new TypeError('forced failure of the scheme transport'));
          }
          return realFetch(url, init);
        };
      } else {
        plainOverMessages = true;
      }
      return smallCalls('message', 1, 'plugin:app|version', sizes.messageCalls, isVersion);
    },
  };

  const times = window.__benchTimes;
  await post('/bench/mark', {
    mark: 'loaded', bridged, isolated: window.crossOriginIsolated,
    firstScript: times.firstScript, load: times.load,
  });
  const results = {};
  const errors = {};
  const rowSeconds = {};  // each row's whole time, set-up included, for keeping runs short
  for (const name of plan.rows) {
    await post('/bench/mark', { row: name });
    const rowStart = now();
    try {
      const row = rows[name];
      if (!row) throw new Error('no such row');
      const result = await row();
      for (const [part, value] of Object.entries(result.parts || {})) results[part] = value;
      delete result.parts;
      results[name] = result;
    } catch (e) {
      errors[name] = String(e) + (e && e.stack ? '\n' + e.stack : '');
    }
    rowSeconds[name] = (now() - rowStart) / 1000;
  }
  await post('/bench/results', {
    bridged, isolated: window.crossOriginIsolated, results, errors, rowSeconds,
  });
})().catch((e) => {
  fetch('/bench/results', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ fatal: String(e) + (e && e.stack ? '\n' + e.stack : '') }),
  });
});
