// The pattern, the pattern dispatcher, the callback registry with invoke, and the event
// delivery function.
(function () {
  const internals = window.__SHELL_INTERNALS__;
  // Taken before any page script runs: a page that replaces them later changes nothing here.
  const PromiseConstructor = Promise;
  const getRandomValues = window.crypto.getRandomValues.bind(window.crypto);
  const define = (target, name, value) => Object.defineProperty(target, name, { value });

  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (value !== null && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }

  // Pattern part.
  const pattern = deepFreeze(__TEMPLATE_pattern__);
  define(internals, '__SHELL_PATTERN__', pattern);

  // Pattern dispatcher: the one pattern hands messages to postMessage unchanged.
  define(
    internals,
    'ipc',
    Object.freeze(function ipc(message) {
      internals.postMessage(message);
    }),
  );

  // Callback part.
  const callbacks = new Map();

  function convertFileSrc(filePath, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(filePath);
  }

  // Random ids are drawn from the engine's cryptographic source a batch at a time; each is
  // used once.
  const randomIds = new Uint32Array(256);
  let nextRandom = randomIds.length;

  function randomId() {
    if (nextRandom === randomIds.length) {
      getRandomValues(randomIds);
      nextRandom = 0;
    }
    return randomIds[nextRandom++];
  }

  // Drawn again while in use: with a thousand calls in flight, a repeated id would hand one
  // call's reply to another and leave the first waiting for good.
  function unusedId() {
    let id;
    do {
      id = randomId();
    } while (callbacks.has(id));
    return id;
  }

  function transformCallback(callback, once = false) {
    const id = unusedId();
    callbacks.set(id, (data) => {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        '[Lumora] No callback with id ' + id + '. The page may have been reloaded while the ' +
          'shell was still working on an asynchronous request.',
      );
    }
  }

  const queue = [];
  let poll = null;

  function invoke(cmd, payload = {}, options) {
    return new PromiseConstructor((resolve, reject) => {
      // What transformCallback(..., true) would register, one function per id: each removes
      // itself, settles the promise, then removes the other.
      const callback = unusedId();
      callbacks.set(callback, (data) => {
        unregisterCallback(callback);
        resolve(data);
        unregisterCallback(error);
      });
      const error = unusedId();
      callbacks.set(error, (data) => {
        unregisterCallback(error);
        reject(data);
        unregisterCallback(callback);
      });
      const send = () => internals.ipc({ cmd, callback, error, payload, options });
      if ('ipc' in internals) {
        send();
        return;
      }
      queue.push(send);
      if (poll === null) {
        poll = setInterval(() => {
          if (!('ipc' in internals)) return;
          clearInterval(poll);
          for (const queued of queue.splice(0)) queued();
        }, 50);
      }
    });
  }

  define(internals, 'convertFileSrc', convertFileSrc);
  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'callbacks', callbacks);
  define(internals, 'invoke', invoke);

  // Event part: calls the page callbacks of the listeners named by one delivery.
  define(window, '__internal_unstable_listeners_function_id__', function (eventData, ids) {
    const registry = window['__internal_unstable_listeners_object_id__'];
    const listeners = registry && registry[eventData.event];
    if (!listeners) return;
    for (const id of ids) {
      const listener = listeners[id];
      if (!listener) continue;
      eventData.id = id;
      internals.runCallback(listener.handlerId, eventData);
    }
  });
})();
