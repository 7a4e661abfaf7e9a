// The request encoder and the two transports. The invoke key lives only in this closure:
// an iframe that can reach the message handler still cannot produce an accepted request.
// Only a document of an origin the access table can admit gets the launch's key; any other
// document gets a key whose requests are always refused, so a page that reads its own key
// learns nothing it could use from a frame of a trusted page. The origin is read before any
// of the page's own scripts has run.
(function () {
  const invokeKey = __TEMPLATE_trusted_origins__.includes(window.location.origin)
    ? __TEMPLATE_invoke_key__
    : __TEMPLATE_untrusted_invoke_key__;
  const stringify = JSON.stringify;
  let customProtocolIpcFailed = false;

  function isRawPayload(data) {
    return data instanceof ArrayBuffer || ArrayBuffer.isView(data) || Array.isArray(data);
  }

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && '__SHELL_TO_IPC_KEY__' in value) {
      return value['__SHELL_TO_IPC_KEY__']();
    }
    return value;
  }

  function encode(payload) {
    if (isRawPayload(payload)) return { contentType: 'application/octet-stream', data: payload };
    return { contentType: 'application/json', data: stringify(payload, replacer) };
  }

  function readReply(response, callback, error) {
    const id = response.headers.get('Shell-Response') === 'ok' ? callback : error;
    const type = (response.headers.get('Content-Type') || '').split(',')[0];
    if (type === 'application/json') return response.json().then((value) => [id, value]);
    if (type === 'text/plain') return response.text().then((value) => [id, value]);
    return response.arrayBuffer().then((value) => [id, value]);
  }

  function sendOverMessageHandler(message) {
    const { cmd, callback, error, options, payload } = message;
    const text = stringify(
      {
        cmd,
        callback,
        error,
        options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
        payload,
        __SHELL_INVOKE_KEY__: invokeKey,
      },
      replacer,
    );
    window.ipc.postMessage(text);
  }

  function sendIpcMessage(message) {
    if (customProtocolIpcFailed) {
      sendOverMessageHandler(message);
      return;
    }
    const { cmd, callback, error, payload, options } = message;
    const { contentType, data } = encode(payload);
    const headers = new Headers((options && options.headers) || {});
    headers.set('Content-Type', contentType);
    headers.set('Shell-Callback', callback);
    headers.set('Shell-Error', error);
    headers.set('Shell-Invoke-Key', invokeKey);
    window.fetch(window.__SHELL_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
      method: 'POST',
      body: data,
      headers,
    })
      .then((response) => readReply(response, callback, error))
      .then(
        ([id, value]) => {
          window.__SHELL_INTERNALS__.runCallback(id, value);
        },
        (failure) => {
          console.warn(
            'IPC custom protocol failed, Shell will now use the postMessage interface instead',
            failure,
          );
          customProtocolIpcFailed = true;
          sendOverMessageHandler(message);
        },
      );
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', { value: sendIpcMessage });
})();
