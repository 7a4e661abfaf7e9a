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
};
