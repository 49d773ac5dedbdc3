// The quick search's cost of one key at a heavy user's size (10,000 tasks,
// 1,000 connections) beside a new user's (100 tasks, 10 connections), in
// the page's own module under Node: a text typed a key at a time, each key
// asking for the results against the store's lists as the search box does.
// Prints the median milliseconds a key at each size and their ratio.
//   node bench/page/quick_search_bench.mjs
import { searchCandidates, searchResults } from '../../ui/src/components/main/quick_search.js';

const TYPED = ['o', 'or', 'ord', 'orde', 'order', 'orders', 'orders 4', 'orders 42'];
const ROUNDS = 25;

function storeOf(tasks, connections) {
  return {
    connections: Array.from({ length: connections }, (_, i) => ({
      connection_id: `c${String(i).padStart(9, '0')}`,
      extension_id: 'demo',
      title: `Shop connection ${i}`,
      prefix: '',
    })),
    extensions: Array.from({ length: 5 }, (_, i) => ({
      extension_id: `x${i}`, title: `Extension ${i}`, short: 'Orders and customers', long: 'Pulls orders',
    })),
    tasks: Array.from({ length: tasks }, (_, i) => ({
      task_id: `t${String(i).padStart(9, '0')}`,
      title: `Nightly orders ${i}`,
      target_table: `orders_${i}`,
    })),
  };
}

function perKey(store) {
  const times = [];
  let found = 0;
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const text of TYPED) {
      const start = performance.now();
      found += searchResults(text, searchCandidates(store)).length;
      times.push(performance.now() - start);
    }
  }
  times.sort((a, b) => a - b);
  return { ms: times[Math.floor(times.length / 2)], found };
}

const small = storeOf(100, 10);
const large = storeOf(10000, 1000);
perKey(small);
perKey(large); // untimed: the engine's compiling
const a = perKey(small);
const b = perKey(large);
console.log(`quick search, one key (median of ${ROUNDS * TYPED.length}): 10,000 tasks ${b.ms.toFixed(3)} ms, `
  + `100 tasks ${a.ms.toFixed(3)} ms, ratio ${(b.ms / a.ms).toFixed(1)}`);
