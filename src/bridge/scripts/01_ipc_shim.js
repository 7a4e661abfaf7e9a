// Defines window.ipc, the fallback transport: it hands one message to the engine's
// script-message handler. The handler's own postMessage is taken now, before any page script
// runs, so that a page can neither redirect nor watch what the bridge posts.
(function () {
  const handler = window.webkit.messageHandlers.ipc;
  const post = handler.postMessage.bind(handler);
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        post(message);
      },
    }),
  });
})();
