// Defines window.ipc, the fallback transport: it hands one message to the engine's
// script-message handler. The handler is captured now so that a page cannot redirect it.
(function () {
  const handler = window.webkit.messageHandlers.ipc;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        handler.postMessage(message);
      },
    }),
  });
})();
