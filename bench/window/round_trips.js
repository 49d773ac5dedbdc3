// The timed loop of the bridge round-trip benchmark, the same text in the
// application's page and in the bare baseline page: `warmup` untimed calls
// of get_tasks, then `calls` timed ones, each awaited before the next starts.
// Answers { times: [ms per call], redone, answered: length of the last reply }.
//
// performance.now() in WebKitGTK counts whole milliseconds (its step is
// measured first), too coarse for calls of a millisecond or two. So each
// timed call starts right after the clock steps; once it is answered, the
// loop spins until the clock's next step and then through one whole step,
// and the part of the last step the call did not use is the share of the
// first spin count in the second. A time is good to about a tenth of a
// millisecond, their median to a few hundredths. A call whose spins were
// cut off (the clock stepped more than once, the thread was away) is timed
// again.
async function timeRoundTrips(post, calls, warmup) {
  // Spins while the clock reads t; answers the spins and the next reading.
  const spin = (t) => {
    let spins = 0;
    let now;
    while ((now = performance.now()) === t) spins++;
    return [spins, now];
  };
  let step = Infinity;
  for (let i = 0, t = spin(performance.now())[1]; i < 20; i++) {
    const next = spin(t)[1];
    step = Math.min(step, next - t);
    t = next;
  }
  const oneStep = (from, to) => Math.abs(to - from - step) < step / 100;

  let value;
  for (let i = 0; i < warmup; i++) value = await post('get_tasks', {});
  const times = [];
  let redone = 0;
  while (times.length < calls) {
    const start = spin(performance.now())[1];
    value = await post('get_tasks', {});
    const answered = performance.now();
    const [rest, next] = spin(answered);
    const [whole, after] = spin(next);
    if (!oneStep(answered, next) || !oneStep(next, after) || whole === 0) {
      if (++redone > calls) throw new Error('the clock could not be read in whole steps');
      continue;
    }
    times.push(answered - start + step * (1 - rest / whole));
  }
  return { times, redone, answered: Array.isArray(value) ? value.length : null };
}
