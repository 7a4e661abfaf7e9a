// The request encoder and the two transports. The invoke key lives only in this closure:
// an iframe that can reach the message handler still cannot produce an accepted request.
// Only a document whose own origin the access table can admit gets the launch's key; any
// other document (an opaque one too: a sandboxed document's origin is "null", whatever its
// address) gets a key whose requests are always refused.
//
// The key must never pass through anything a page script can replace or hook, so all this
// script uses on the way out is taken now, before the page's first script: the engine's
// fetch, the message handler's postMessage, JSON.stringify, and the methods that read the
// reply. The objects the key travels in have no prototype: the engine reads fetch's options
// and a header record member by member, and JSON.stringify asks every object for toJSON, so
// anything inherited from Object.prototype would be handed the key. A Headers object is not
// used for the request: fetch reads one through its page-visible iterator.
(function () {
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const fetch = window.fetch.bind(window);
  const post = window.ipc.postMessage;
  const stringify = JSON.stringify;
  const HeadersConstructor = Headers;
  const forEachHeader = uncurry(Headers.prototype.forEach);
  const getHeader = uncurry(Headers.prototype.get);
  const responseHeaders = uncurry(
    Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get,
  );
  const readJson = uncurry(Response.prototype.json);
  const readText = uncurry(Response.prototype.text);
  const readBytes = uncurry(Response.prototype.arrayBuffer);
  const then = uncurry(Promise.prototype.then);
  const indexOf = uncurry(String.prototype.indexOf);
  const slice = uncurry(String.prototype.slice);
  const arrayFrom = Array.from;
  const fromEntries = Object.fromEntries;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const encodeComponent = encodeURIComponent;
  const toText = String;
  const MapConstructor = Map;
  const Uint8ArrayConstructor = Uint8Array;
  const ArrayBufferConstructor = ArrayBuffer;
  const internals = window.__SHELL_INTERNALS__;

  const invokeKey = __TEMPLATE_trusted_origins__.includes(self.origin)
    ? __TEMPLATE_invoke_key__
    : __TEMPLATE_untrusted_invoke_key__;
  const keyMember = ',"__SHELL_INVOKE_KEY__":' + stringify(invokeKey) + '}';
  let customProtocolIpcFailed = false;

  function isRawPayload(data) {
    return data instanceof ArrayBufferConstructor || isView(data) || isArray(data);
  }

  function replacer(_key, value) {
    if (value === null || typeof value !== 'object') return value;
    if (value instanceof MapConstructor) return fromEntries(value.entries());
    if (value instanceof Uint8ArrayConstructor) return arrayFrom(value);
    if (value instanceof ArrayBufferConstructor) return arrayFrom(new Uint8ArrayConstructor(value));
    if ('__SHELL_TO_IPC_KEY__' in value) return value['__SHELL_TO_IPC_KEY__']();
    return value;
  }

  // The header record: the caller's headers (as the Headers constructor reads them, names in
  // lower case), then the bridge's own, which replace any the caller gave.
  function requestHeaders(options, contentType, callback, error) {
    const given = options && options.headers;
    if (!given) {
      return {
        __proto__: null,
        'content-type': contentType,
        'shell-callback': toText(callback),
        'shell-error': toText(error),
        'shell-invoke-key': invokeKey,
      };
    }
    const headers = { __proto__: null };
    forEachHeader(new HeadersConstructor(given), (value, name) => {
      headers[name] = value;
    });
    headers['content-type'] = contentType;
    headers['shell-callback'] = toText(callback);
    headers['shell-error'] = toText(error);
    headers['shell-invoke-key'] = invokeKey;
    return headers;
  }

  function sendOverMessageHandler(message) {
    const { cmd, callback, error, options, payload } = message;
    const fields = {
      __proto__: null,
      cmd,
      callback,
      error,
      options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
      payload,
    };
    // The key is written after the page's values have been turned into text.
    const text = stringify(fields, replacer);
    post(text.length > 2 ? slice(text, 0, -1) + keyMember : '{' + slice(keyMember, 1));
  }

  function sendIpcMessage(message) {
    if (customProtocolIpcFailed) {
      sendOverMessageHandler(message);
      return;
    }
    const { cmd, callback, error, payload, options } = message;
    const raw = isRawPayload(payload);
    const contentType = raw ? 'application/octet-stream' : 'application/json';
    const body = raw ? payload : stringify(payload, replacer);
    const headers = requestHeaders(options, contentType, callback, error);
    const failed = (failure) => {
      console.warn(
        'IPC custom protocol failed, Shell will now use the postMessage interface instead',
        failure,
      );
      customProtocolIpcFailed = true;
      sendOverMessageHandler(message);
    };
    const url = 'ipc://localhost/' + encodeComponent(cmd);
    then(
      fetch(url, { __proto__: null, method: 'POST', body, headers }),
      (response) => {
        const replied = responseHeaders(response);
        const id = getHeader(replied, 'Shell-Response') === 'ok' ? callback : error;
        const type = getHeader(replied, 'Content-Type') || '';
        const comma = indexOf(type, ',');
        const essence = comma < 0 ? type : slice(type, 0, comma);
        const read =
          essence === 'application/json'
            ? readJson(response)
            : essence === 'text/plain'
              ? readText(response)
              : readBytes(response);
        then(read, (value) => internals.runCallback(id, value), failed);
      },
      failed,
    );
  }

  Object.defineProperty(internals, 'postMessage', { value: sendIpcMessage });
})();
