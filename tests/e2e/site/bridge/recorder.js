// Records the bridge requests the page's scripts make and leave unobserved (the drag region's
// refused start_dragging, for one): a refused call reaches the page as an unhandled
// rejection naming its command. A page cannot watch the requests themselves: the bridge's
// transport is its own.
window.addEventListener('unhandledrejection', (event) => {
  const reason = event.reason;
  const named = typeof reason === 'string' && /^Command (\S+) not allowed by ACL$/.exec(reason);
  if (!named) return;
  event.preventDefault();
  e2e.report({ page: 'request', cmd: named[1], reply: JSON.stringify(reason) });
});
