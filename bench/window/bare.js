// The baseline's page (see bare_webview.cpp): a promise per call over the
// "bare" message handler, settled by the program with settle(id, ok, value);
// it runs the timed loop of round_trips.js on load with the counts of its
// address (?calls=N&warmup=W) and posts { done } or { failed } at the end.
(() => {
  const channel = window.webkit.messageHandlers.bare;
  const pending = new Map();
  let nextCall = 1;
  const post = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextCall++;
    pending.set(id, { resolve, reject });
    channel.postMessage(JSON.stringify({ id, cmd, args }));
  });
  window.settle = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(value);
  };
  const params = new URLSearchParams(location.search);
  timeRoundTrips(post, Number(params.get('calls')), Number(params.get('warmup'))).then(
    (done) => channel.postMessage(JSON.stringify({ done })),
    (e) => channel.postMessage(JSON.stringify({ failed: String(e) })));
})();
