// Reports what a test page saw back to the test (POST /report on the page's own server).
// Every report carries the page's location and whether it runs in the top frame.
window.e2e = {
  report(fields) {
    const body = JSON.stringify(
        Object.assign({href: location.href, top: window === window.top}, fields));
    return fetch("/report", {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body,
      // keepalive lets a report outlive a navigation, but engines refuse such requests past
      // 64 KiB of body; a long report goes without it.
      keepalive: body.length < 60000,
    });
  },

  // Switches the document to the message transport the way a page meets the fallback: one
  // scheme request fails at the network level, and the call is sent again by message.
  async switchToMessages(internals) {
    const realFetch = window.fetch;
    let failed = false;
    window.fetch = (url, init) => {
      if (!failed && String(url).startsWith('ipc:')) {
        failed = true;
        return Promise.reject(new TypeError('forced failure of the scheme transport'));
      }
      return realFetch(url, init);
    };
    try {
      await internals.invoke('plugin:app|version');
    } finally {
      window.fetch = realFetch;
    }
  },
};
