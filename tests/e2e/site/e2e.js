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

  // Makes every later scheme request of the document fail at the network level, as a page
  // meets the fallback: a policy lets the document connect over http and https only. The
  // bridge's next call then switches the document to the message transport for good. (The
  // bridge uses the engine's fetch, taken before the page's scripts ran: wrapping the page's
  // fetch does not reach it.)
  blockScheme() {
    if (this.schemeBlocked) return;
    this.schemeBlocked = true;
    const meta = document.createElement('meta');
    meta.httpEquiv = 'Content-Security-Policy';
    meta.content = 'connect-src http: https:';
    document.head.appendChild(meta);
  },
  schemeBlocked: false,
  // Scheme requests the policy above refused: one when a document switches, none after.
  refusedSchemeRequests: 0,

  async switchToMessages(internals) {
    this.blockScheme();
    await internals.invoke('plugin:app|version');
  },
};
document.addEventListener('securitypolicyviolation', (event) => {
  if (String(event.blockedURI).startsWith('ipc:')) window.e2e.refusedSchemeRequests++;
});
