// Records every bridge request the page's scripts make over the scheme, with its reply, by
// wrapping fetch (the scheme transport calls the page's fetch at call time).
(() => {
  const realFetch = window.fetch;
  window.fetch = (url, init) => {
    const result = realFetch(url, init);
    if (String(url).startsWith('ipc:')) {
      const cmd = decodeURIComponent(String(url).slice('ipc://localhost/'.length));
      result.then((response) => response.clone().text()).then((reply) => {
        e2e.report({ page: 'request', cmd, body: init && typeof init.body === 'string' ? init.body : null, reply });
      });
    }
    return result;
  };
})();
